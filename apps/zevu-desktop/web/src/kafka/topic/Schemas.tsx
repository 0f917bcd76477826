// A topic's schemas in the Schema Registry: the key's and the value's
// subject ("<topic>-key", "<topic>-value") with version, type, id and text.
import { Button, Empty, Tabs } from 'antd';
import { Link, useNavigate } from 'react-router';
import type { Model } from '../../api/models';
import { PayloadViewer } from '../../editor';
import { useTexts } from '../../i18n';
import { kafkaPaths } from '../paths';
import { kafkaTexts } from '../texts';
import { ReadState, Stat, StatGroup } from '../ui';
import { useTopicSchemas } from './queries';

function SchemaView({ cluster, topic, part, schema }: { cluster: string; topic: string; part: 'key' | 'value'; schema: Model<'KafkaSrSchema'> }) {
  const t = useTexts(kafkaTexts);
  const navigate = useNavigate();
  const subject = `${topic}-${part}`;
  return (
    <div className="zevu-kafka-schema" data-part={part}>
      <StatGroup>
        <Stat label={t('schemas.version')}>{schema.version ?? ''}</Stat>
        <Stat label={t('schemas.type')}>{schema.schemaType ?? ''}</Stat>
        <Stat label={t('schemas.name')}>
          <Link to={kafkaPaths.subject(cluster, subject)}>{`${topic}${part === 'key' ? t('schemas.keySuffix') : t('schemas.valueSuffix')}`}</Link>
        </Stat>
        <Stat label={t('schemas.id')}>{schema.schemaId ?? ''}</Stat>
      </StatGroup>
      {/* The schema update sidebar belongs to the Schema Registry pages; until they land it opens the subject's page. */}
      <Button style={{ marginBottom: 8 }} onClick={() => navigate(kafkaPaths.subject(cluster, subject))}>
        {t('schemas.update')}
      </Button>
      <PayloadViewer text={schema.schema ?? ''} schemaType={schema.schemaType ?? 'AVRO'} height={360} ariaLabel={t('schemas.schemaLabel', { subject })} />
    </div>
  );
}

export function Schemas({ cluster, topic }: { cluster: string; topic: string }) {
  const t = useTexts(kafkaTexts);
  const q = useTopicSchemas(cluster, topic);
  const key = q.data?.schemaKey;
  const value = q.data?.schemaValue;
  const none = !q.isPending && !q.error && !key?.schema && !value?.schema;
  return (
    <div className="zevu-kafka-schemas" data-screen="kafka-topic-schemas">
      <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
        {none ? (
          <Empty description={t('schemas.none')} />
        ) : (
          <Tabs
            defaultActiveKey={key?.schema ? 'key' : 'value'}
            items={[
              { key: 'key', label: t('schemas.key'), disabled: !key?.schema, children: key?.schema ? <SchemaView cluster={cluster} topic={topic} part="key" schema={key} /> : null },
              { key: 'value', label: t('schemas.value'), disabled: !value?.schema, children: value?.schema ? <SchemaView cluster={cluster} topic={topic} part="value" schema={value} /> : null },
            ]}
          />
        )}
      </ReadState>
    </div>
  );
}
