import { useTranslation } from 'react-i18next';
import { PageTitle } from '../frame/PageTitle';

/** The title of a broker page: "Брокер " and the broker's name. */
export function BrokerTitle({ name }: { name: string }) {
  const { t } = useTranslation();
  return (
    <PageTitle>
      <h2 className="zevu-page-title zevu-broker-title">{t('brokerArea.brokerTitle', { brokerName: name })}</h2>
    </PageTitle>
  );
}
