import { Empty } from 'antd';
import { useTextOf, type AnyTexts } from '../i18n';
import { PageTitle } from '../shared/PageTitle';

/** A screen whose own page comes with a later build: its title and an empty content area. */
export function Placeholder({ texts, title, id }: { texts: AnyTexts; title?: string; id: string }) {
  const text = useTextOf();
  return (
    <div className="zevu-screen" data-screen={id}>
      {title ? (
        <PageTitle>
          <h2 className="zevu-page-title">{text(texts, title)}</h2>
        </PageTitle>
      ) : null}
      <Empty description={false} />
    </div>
  );
}
