// An exchange's page ("all-exchanges/:exchangeName"): header with the name
// and "Отправить сообщение", tabs overview, bindings and settings.
import { SendOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Tabs } from 'antd';
import { useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { getRabbitExchangeConfig, getRabbitExchangeReview } from '../../api/gen/operations';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { SendDrawer } from '../../templates';
import { rabbitmqKeys } from '../keys';
import { EXCHANGE_TABS, rabbitPaths, type ExchangeTab } from '../paths';
import { ExchangeBindings } from '../queue/Bindings';
import { rabbitmqTexts } from '../texts';
import { NameValueTable, ReadState, Review, YesNo } from '../ui';

function Overview({ broker, exchange }: { broker: string; exchange: string }) {
  const t = useTexts(rabbitmqTexts);
  const q = useQuery({ queryKey: rabbitmqKeys.exchangePart(broker, exchange, 'review'), queryFn: () => getRabbitExchangeReview({ brokerName: broker, exchangeName: exchange }) });
  const r = q.data;
  return (
    <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
      <Review
        screen="rabbitmq-exchange-overview"
        items={[
          { key: 'name', label: t('exchanges.name'), value: r?.name },
          { key: 'type', label: t('exchanges.type'), value: r?.type },
          { key: 'user', label: t('exchanges.user'), value: r?.user },
          { key: 'autoDelete', label: t('exchanges.autoDelete'), value: <YesNo value={r?.autoDelete} /> },
          { key: 'isDefault', label: t('exchanges.isDefault'), value: <YesNo value={r?.defaultExchange} /> },
          { key: 'durable', label: t('exchanges.durable'), value: <YesNo value={r?.durable} /> },
          { key: 'internal', label: t('exchanges.internal'), value: <YesNo value={r?.internal} /> },
        ]}
      />
    </ReadState>
  );
}

function Settings({ broker, exchange }: { broker: string; exchange: string }) {
  const q = useQuery({ queryKey: rabbitmqKeys.exchangePart(broker, exchange, 'config'), queryFn: () => getRabbitExchangeConfig({ brokerName: broker, exchangeName: exchange }) });
  return (
    <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
      <NameValueTable data={q.data} screen="rabbitmq-exchange-settings" />
    </ReadState>
  );
}

function Exchange() {
  const t = useTexts(rabbitmqTexts);
  const { name: broker } = useBrokerPage();
  const navigate = useNavigate();
  const params = useParams();
  const exchange = params.exchangeName ?? '';
  const rest = params['*'] ?? '';
  const tab: ExchangeTab = (EXCHANGE_TABS as readonly string[]).includes(rest) ? (rest as ExchangeTab) : 'overview';
  const [sending, setSending] = useState(false);
  const body = (k: ExchangeTab) =>
    k === 'overview' ? <Overview broker={broker} exchange={exchange} /> : k === 'bindings' ? <ExchangeBindings broker={broker} exchange={exchange} /> : <Settings broker={broker} exchange={exchange} />;
  return (
    <div data-screen="rabbitmq-exchange">
      <div className="zevu-rabbit-header">
        <h4>
          {t('exchanges.title')} {exchange}
        </h4>
        <Button icon={<SendOutlined />} onClick={() => setSending(true)} className="zevu-rabbit-send">
          {t('common.send')}
        </Button>
      </div>
      <Tabs
        activeKey={tab}
        onChange={(k) => navigate(rabbitPaths.exchange(broker, exchange, k as ExchangeTab))}
        destroyOnHidden
        items={EXCHANGE_TABS.map((k) => ({ key: k, label: t(`exchanges.tabs.${k}`), children: tab === k ? body(k) : null }))}
      />
      <SendDrawer open={sending} onClose={() => setSending(false)} target={{ variant: 'rabbitmq-exchange', broker, name: exchange }} />
    </div>
  );
}

export default function ExchangePage() {
  return (
    <BrokerSection>
      <Exchange />
    </BrokerSection>
  );
}
