import { Empty } from 'antd';
import { PageTitle } from '../frame/PageTitle';

/** A screen whose own pages come with later builds: its title and an empty content area. */
export default function Placeholder({ title, id }: { title: string; id: string }) {
  return (
    <div className="zevu-screen" data-screen={id}>
      <PageTitle>
        <h2 className="zevu-page-title">{title}</h2>
      </PageTitle>
      <Empty description={false} />
    </div>
  );
}
