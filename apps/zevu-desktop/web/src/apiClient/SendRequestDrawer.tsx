// The request-send drawer other areas ask the frame for ("requestSendDrawer",
// the dashboard's "Отправить запрос"): a stored HTTP request in the request
// panel, its request tabs kept in the drawer rather than in the address.
import { Drawer, Space, Spin, Typography } from 'antd';
import { lazy, Suspense, useMemo } from 'react';
import type { RequestSendDrawerProps } from '../frame/manifest';
import { useFocusReturn } from '../shared/focus';
import type { WorkspaceTab } from '../shared/workspaceTabs';
import type { Selection } from './state';

const HttpPanel = lazy(() => import('./http/HttpPanel'));

export default function SendRequestDrawer({ open, onClose, title, requestId, collectionId, name, returnFocus }: RequestSendDrawerProps) {
  useFocusReturn(open, returnFocus);
  // Its own tab id: the panel's memory and response are the drawer's, never an API client tab's.
  const tab = useMemo<WorkspaceTab>(
    () => ({ id: `send-drawer:${requestId}`, kind: 'request', title: name, requestId, entityId: null, protocol: 'HTTP', parentCollectionId: collectionId, isDraft: false, isPreview: false, isDirty: false }),
    [requestId, collectionId, name],
  );
  const selection = useMemo<Selection>(
    () => ({ id: requestId, type: 'REQUEST', protocol: 'HTTP', collectionId, parentFolderId: null, parentRequestId: null, title: name, tabId: tab.id }),
    [requestId, collectionId, name, tab.id],
  );
  return (
    <Drawer
      open={open}
      onClose={onClose}
      width="min(1100px, 90vw)"
      destroyOnHidden
      rootClassName="zevu-send-request-drawer"
      title={
        <Space size={8}>
          <span>{title}</span>
          <Typography.Text type="secondary" ellipsis>{name}</Typography.Text>
        </Space>
      }
    >
      <Suspense fallback={<Spin />}>
        <HttpPanel tab={tab} selection={selection} embedded assistantContext="dashboard-send" />
      </Suspense>
    </Drawer>
  );
}
