// One icon per step kind, for the palette, the cards and the gateways.
import {
  ApiOutlined, CloseOutlined, CodeOutlined, ConsoleSqlOutlined, FieldTimeOutlined, GroupOutlined, NodeIndexOutlined,
  NotificationOutlined, PlusOutlined, ReadOutlined, SendOutlined,
} from '@ant-design/icons';
import type { ReactNode } from 'react';
import type { NodeKind } from './model';

function Circle() {
  return (
    <span role="img" aria-hidden="true" className="anticon">
      <svg viewBox="0 0 16 16" width="1em" height="1em" fill="none" stroke="currentColor" strokeWidth="2">
        <circle cx="8" cy="8" r="5.5" />
      </svg>
    </span>
  );
}

export const KIND_ICONS: Record<NodeKind, ReactNode> = {
  SEND_MESSAGE: <SendOutlined />,
  READ_MESSAGE: <NotificationOutlined />,
  READ_ALL_MESSAGES: <ReadOutlined />,
  SEND_SQL: <ConsoleSqlOutlined />,
  TIMER: <FieldTimeOutlined />,
  SCRIPT: <CodeOutlined />,
  REST: <ApiOutlined />,
  SUB_PROCESS: <GroupOutlined />,
  SUB_SCENARIO: <NodeIndexOutlined />,
  INCLUSIVE_GATEWAY: <Circle />,
  EXCLUSIVE_GATEWAY: <CloseOutlined />,
  PARALLEL_GATEWAY: <PlusOutlined />,
};
