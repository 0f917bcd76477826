// A family's page in the broker area until the family's own pages are in
// place: the broker's title and the section the route names.
import { Empty } from 'antd';
import { useTranslation } from 'react-i18next';
import { useParams } from 'react-router';
import { BrokerTitle } from './BrokerTitle';
import { FAMILY_MENUS, type BrokerFamily, type MenuEntry } from './families';
import { NatsStreams } from './NatsStreams';

const PARAM: Record<BrokerFamily, string> = {
  KAFKA: 'clusterName',
  RABBITMQ: 'rabbitMQBrokerName',
  ARTEMIS: 'artemisBrokerName',
  REDIS: 'redisBrokerName',
  NATS: 'natsBrokerName',
  ETCD: 'etcdBrokerName',
  TARANTOOL: 'tarantoolBrokerName',
};

const flat = (entries: MenuEntry[]): MenuEntry[] => entries.flatMap((e) => (e.children ? flat(e.children) : [e]));

export default function FamilyPage({ family }: { family: BrokerFamily }) {
  const { t } = useTranslation();
  const params = useParams();
  const name = params[PARAM[family]] ?? '';
  const rest = params['*'] ?? '';
  const section = flat(FAMILY_MENUS[family]).find((m) => m.path && (rest === m.path || rest.startsWith(`${m.path}/`)));
  return (
    <div className="zevu-family-page" data-family={family} data-broker={name} data-section={section?.path ?? ''}>
      <BrokerTitle name={name} />
      {section ? <h3 className="zevu-family-section">{t(section.label)}</h3> : null}
      {family === 'NATS' && rest === 'all-streams' ? <NatsStreams broker={name} /> : <Empty description={t('brokerArea.pageLater')} />}
    </div>
  );
}
