// A resource's page of tabs (an Artemis or RabbitMQ queue): the header with
// its title, the star and "Отправить сообщение", the tabs the address's last
// part chooses, and what the page opens from its header (the send drawer).
import { SendOutlined } from '@ant-design/icons';
import { Button, Tabs } from 'antd';
import type { ReactNode } from 'react';
import { useParams } from 'react-router';

/** The tab the address's last part names (the page's route ends in "/*"); the first tab otherwise. */
export function useTabOfAddress<T extends string>(tabs: readonly T[]): T {
  const rest = useParams()['*'] ?? '';
  return (tabs as readonly string[]).includes(rest) ? (rest as T) : tabs[0];
}

export interface TabbedPageProps<T extends string> {
  /** the page's data-screen */
  screen: string;
  /** the header's class */
  headerClass: string;
  title: ReactNode;
  /** the star */
  favorite: ReactNode;
  send: { label: string; className?: string; onClick: () => void };
  tabs: readonly T[];
  tab: T;
  tabLabel: (tab: T) => string;
  onTab: (tab: T) => void;
  /** the shown tab's content */
  body: (tab: T) => ReactNode;
  /** what the header opens (the send drawer) */
  children?: ReactNode;
}

export function TabbedPage<T extends string>({ screen, headerClass, title, favorite, send, tabs, tab, tabLabel, onTab, body, children }: TabbedPageProps<T>) {
  return (
    <div data-screen={screen}>
      <div className={headerClass}>
        <h4>{title}</h4>
        {favorite}
        <Button icon={<SendOutlined />} onClick={send.onClick} className={send.className}>
          {send.label}
        </Button>
      </div>
      <Tabs
        activeKey={tab}
        onChange={(k) => onTab(k as T)}
        destroyOnHidden
        items={tabs.map((k) => ({ key: k, label: tabLabel(k), children: tab === k ? body(k) : null }))}
      />
      {children}
    </div>
  );
}
