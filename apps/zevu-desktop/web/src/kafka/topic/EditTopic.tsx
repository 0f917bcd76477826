// A topic's settings form ("edit"), started from its details and settings,
// with the danger zone under it.
import { useNavigate } from 'react-router';
import { updateTopic } from '../../api/gen/operations';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { kafkaPaths } from '../paths';
import { kafkaTexts } from '../texts';
import { useRefreshTopics } from '../topics/actions';
import { DangerZone, TopicForm } from '../topics/TopicForm';
import { editForm, updateBody } from '../topics/topicForm';
import { ReadState } from '../ui';
import { useTopicConfigs, useTopicDetails } from './queries';

export function EditTopic({ cluster, topic }: { cluster: string; topic: string }) {
  const t = useTexts(kafkaTexts);
  const navigate = useNavigate();
  const fail = useFailure();
  const refresh = useRefreshTopics(cluster);
  const details = useTopicDetails(cluster, topic);
  const configs = useTopicConfigs(cluster, topic);
  const back = () => navigate(kafkaPaths.topic(cluster, topic, 'settings'));
  const pending = details.isPending || configs.isPending;
  return (
    <div className="zevu-kafka-edit-topic" data-screen="kafka-edit-topic">
      <h4>{t('form.editTitle', { name: topic })}</h4>
      <ReadState
        pending={pending}
        error={details.error ?? configs.error}
        onRetry={() => {
          void details.refetch();
          void configs.refetch();
        }}
      >
        {details.data && configs.data ? (
          <>
            <TopicForm
              mode="edit"
              initial={editForm(details.data, configs.data)}
              configs={configs.data}
              onCancel={back}
              onSubmit={async (v) => {
                try {
                  await updateTopic({ clusterName: cluster, topicName: topic, topicUpdate: updateBody(v) });
                  showSuccess(t('form.updated'));
                  refresh(topic);
                  back();
                } catch (e) {
                  fail(e);
                }
              }}
            />
            <DangerZone cluster={cluster} topic={topic} partitions={details.data.partitionCount ?? details.data.partitions?.length ?? 0} />
          </>
        ) : null}
      </ReadState>
    </div>
  );
}
