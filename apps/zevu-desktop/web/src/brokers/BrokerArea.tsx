// The broker area: the sidebar beside the family page that the route picks.
import { useTexts } from '../i18n';
import { brokersTexts } from './texts';
import { Empty, Spin } from 'antd';
import { Suspense } from 'react';
import { Group, Panel, Separator, useDefaultLayout } from 'react-resizable-panels';
import { Outlet, useOutlet } from 'react-router';
import { PageTitle } from '../shared/PageTitle';
import { Sidebar } from './Sidebar';

/** Pane sizes kept between visits (a display choice, in the page's storage). */
function layoutStorage() {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

export default function BrokerArea() {
  const t = useTexts(brokersTexts);
  const outlet = useOutlet();
  const storage = layoutStorage();
  const layout = useDefaultLayout({ id: 'zevu-broker-area', storage: storage ?? undefined });
  return (
    <div className="zevu-screen zevu-broker-area" data-screen="brokers">
      {outlet ? null : (
        <PageTitle>
          <h2 className="zevu-page-title">{t('title')}</h2>
        </PageTitle>
      )}
      <Group orientation="horizontal" className="zevu-broker-panes" defaultLayout={layout.defaultLayout} onLayoutChanged={layout.onLayoutChanged}>
        <Panel id="sidebar" defaultSize="15" minSize="10" maxSize="50" collapsible className="zevu-broker-sidebar-pane">
          <Sidebar />
        </Panel>
        <Separator className="zevu-pane-separator" />
        <Panel id="content" className="zevu-broker-content-pane" data-guide-id="broker-content">
          {outlet ? (
            <Suspense fallback={<Spin />}>
              <Outlet />
            </Suspense>
          ) : <Empty className="zevu-broker-choose" description={t('brokerArea.choose')} />}
        </Panel>
      </Group>
    </div>
  );
}
