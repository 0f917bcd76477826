// Small pieces the RabbitMQ pages share: the list and review parts of
// every family, and the "|"-separated texts of the overview as tags.
import { Tag } from 'antd';
import './rabbitmq.css';

export { NameValueTable, Pager, ReadState, Review, SearchBox, YesNo, shown, useChained, useListParams } from '../shared/listParts';

export const splitList = (text: string | undefined | null) => (text ?? '').split('|').map((s) => s.trim()).filter(Boolean);

/** A text split at "|", one tag each. */
export function SplitTags({ text }: { text: string | undefined | null }) {
  return (
    <span className="zevu-rabbit-tags">
      {splitList(text).map((p) => (
        <Tag key={p}>{p}</Tag>
      ))}
    </span>
  );
}
