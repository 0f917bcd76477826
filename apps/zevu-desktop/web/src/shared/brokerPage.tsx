// What every broker family's page shares: the broker the address names, the
// section of its menu the address is on, the "Брокер <name>" title and the
// frame of a section (title, section heading, content).
import { Empty } from 'antd';
import { createContext, useContext, type ReactNode } from 'react';
import type { BrokerFamily } from '../api/models';
import { PageTitle } from './PageTitle';
import { useTexts } from '../i18n';
import { sharedTexts } from './texts';

export interface BrokerPage {
  type: BrokerFamily;
  /** the broker's name, from the address */
  name: string;
  /** the menu entry the address is on, with its label in the current language */
  section?: { path: string; label: string };
}

/** Set by the frame around every page of a broker family. */
export const BrokerPageContext = createContext<BrokerPage | null>(null);

/** The broker page the current address is on. */
export function useBrokerPage(): BrokerPage {
  const v = useContext(BrokerPageContext);
  if (!v) throw new Error('useBrokerPage outside a broker family page');
  return v;
}

/** The title of a broker page: "Брокер " and the broker's name. */
export function BrokerTitle({ name }: { name: string }) {
  const t = useTexts(sharedTexts);
  return (
    <PageTitle>
      <h2 className="zevu-page-title zevu-broker-title">{t('broker.title', { brokerName: name })}</h2>
    </PageTitle>
  );
}

/** A section of a broker's pages: the broker's title, the section's heading and the content. */
export function BrokerSection({ children }: { children: ReactNode }) {
  const { type, name, section } = useBrokerPage();
  return (
    <div className="zevu-family-page" data-family={type} data-broker={name} data-section={section?.path ?? ''}>
      <BrokerTitle name={name} />
      {section ? <h3 className="zevu-family-section">{section.label}</h3> : null}
      {children}
    </div>
  );
}

/** A section whose page comes with a later build. */
export function BrokerPagePlaceholder() {
  const t = useTexts(sharedTexts);
  return (
    <BrokerSection>
      <Empty description={t('broker.pageLater')} />
    </BrokerSection>
  );
}
