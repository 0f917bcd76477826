// The request panels by protocol: the frame shows the panel of the selected
// request's protocol, loaded when first shown. A protocol's panel module
// default-exports a component taking `RequestPanelProps`; a protocol whose
// panel is not built yet shows the placeholder. Each panel reports its form
// to the frame through `useFormTracking` (tabs.ts), so dirty marks, tab
// titles and per-tab memory work the same for every protocol.
import { Empty, Spin } from 'antd';
import { lazy, Suspense, type ComponentType, type LazyExoticComponent } from 'react';
import type { Model } from '../api/models';
import { useTexts } from '../i18n';
import type { WorkspaceTab } from '../shared/workspaceTabs';
import { defaultGqlRequest, gqlRecord } from './graphql/model';
import { defaultGrpcRequest, grpcRecord } from './grpc/model';
import { defaultHttpRequest, type Protocol } from './model';
import { defaultSioRequest } from './socketio/model';
import { defaultWsRequest } from './websocket/model';
import type { Selection } from './state';
import { apiClientTexts } from './texts';

export interface RequestPanelProps {
  /** the tab the panel fills (its id keys the tab's memory) */
  tab: WorkspaceTab;
  selection: Selection;
}

interface PanelEntry {
  panel: LazyExoticComponent<ComponentType<RequestPanelProps>> | null;
  /** the protocol's default request, as "Добавить запрос" stores it */
  defaultRequest: () => Model<'RequestDto'>;
}

const PANELS: Record<Protocol, PanelEntry> = {
  HTTP: { panel: lazy(() => import('./http/HttpPanel')), defaultRequest: defaultHttpRequest },
  GRAPHQL: { panel: lazy(() => import('./graphql/GraphQlPanel')), defaultRequest: () => gqlRecord(defaultGqlRequest(), []) },
  GRPC: { panel: lazy(() => import('./grpc/GrpcPanel')), defaultRequest: () => grpcRecord(defaultGrpcRequest(), []) },
  WEBSOCKET: { panel: lazy(() => import('./websocket/WebSocketPanel')), defaultRequest: defaultWsRequest },
  SOCKETIO: { panel: lazy(() => import('./socketio/SocketIoPanel')), defaultRequest: defaultSioRequest },
};

export const defaultRequestOf = (protocol: Protocol): Model<'RequestDto'> => PANELS[protocol].defaultRequest();

export function RequestPanel(props: RequestPanelProps) {
  const t = useTexts(apiClientTexts);
  const Panel = PANELS[props.selection.protocol].panel;
  if (!Panel) return <Empty className="zevu-panel-placeholder" description={t(`createRequest.${props.selection.protocol}`)} />;
  return (
    <Suspense fallback={<Spin className="zevu-panel-loading" aria-label={t('loading')} />}>
      <Panel key={props.tab.id} {...props} />
    </Suspense>
  );
}
