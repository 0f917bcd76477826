import { Empty } from 'antd';
import { useTranslation } from 'react-i18next';
import { PageTitle } from '../frame/PageTitle';

/** A screen whose own pages come with later builds: its title and an empty content area. */
export default function Placeholder({ title, id }: { title: string; id: string }) {
  const { t } = useTranslation();
  return (
    <div className="zevu-screen" data-screen={id}>
      <PageTitle>
        <h2 className="zevu-page-title">{title.startsWith('menu.') ? t(title) : title}</h2>
      </PageTitle>
      <Empty description={false} />
    </div>
  );
}
