// The topic creation form ("all-topics/create-new-topic").
import { useNavigate } from 'react-router';
import { createTopic } from '../../api/gen/operations';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { BrokerSection } from '../../shared/brokerPage';
import { useCluster } from '../cluster';
import { kafkaPaths } from '../paths';
import { kafkaTexts } from '../texts';
import { useRefreshTopics } from './actions';
import { TopicForm } from './TopicForm';
import { createBody, emptyForm } from './topicForm';

function CreateTopic() {
  const t = useTexts(kafkaTexts);
  const cluster = useCluster();
  const navigate = useNavigate();
  const fail = useFailure();
  const refresh = useRefreshTopics(cluster.name);
  return (
    <div className="zevu-kafka-create-topic" data-screen="kafka-create-topic">
      <div className="zevu-kafka-topic-head">
        <h3>{t('form.createTitle')}</h3>
      </div>
      <TopicForm
        mode="create"
        initial={emptyForm()}
        onCancel={() => navigate(kafkaPaths.topics(cluster.name))}
        onSubmit={async (v) => {
          try {
            await createTopic({ clusterName: cluster.name, topicCreation: createBody(v) });
            showSuccess(t('form.created'));
            refresh();
            navigate(kafkaPaths.topics(cluster.name));
          } catch (e) {
            fail(e);
          }
        }}
      />
    </div>
  );
}

export default function CreateTopicPage() {
  return (
    <BrokerSection>
      <CreateTopic />
    </BrokerSection>
  );
}
