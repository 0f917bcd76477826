// Small pieces the NATS pages share: the list and review parts of every
// family, and the subjects as tags.
import { Tag } from 'antd';
import './nats.css';

export { NameValueTable, Pager, ReadState, Review, SearchBox, shown, useListParams } from '../shared/listParts';

export function SubjectTags({ subjects }: { subjects: readonly string[] | undefined }) {
  return (
    <span className="zevu-nats-tags">
      {(subjects ?? []).map((s) => (
        <Tag key={s}>{s}</Tag>
      ))}
    </span>
  );
}
