// The actions of one connector, in the list's rows and on its page:
// offsets reset, pause or resume (by its status), restart, and delete
// after a question.
import { DownOutlined, MoreOutlined } from '@ant-design/icons';
import { useQueryClient } from '@tanstack/react-query';
import { Button, Dropdown } from 'antd';
import { deleteActiveConnector, resetActiveConnectorOffsets, setActiveConnectorState } from '../../../api/gen/operations';
import { showSuccess } from '../../../shared/toast';
import { useFailure } from '../../../shared/useFailure';
import { useTexts } from '../../../i18n';
import { componentKeys } from '../keys';
import { componentTexts } from '../texts';
import { useQuestion } from '../ui';
import { ACTION_STATE, connectorActions, type ConnectorAction, type ConnectorStatus } from './connect';

const LABEL = { reset: 'connect.reset', pause: 'connect.pause', resume: 'connect.resume', restart: 'connect.restart', delete: 'connect.delete' } as const;

export function ConnectorMenu({ cluster, name, status, onDeleted, big }: { cluster: string; name: string; status: ConnectorStatus | undefined; onDeleted?: () => void; big?: boolean }) {
  const t = useTexts(componentTexts);
  const qc = useQueryClient();
  const fail = useFailure();
  const [ask, question] = useQuestion();
  const refresh = () => qc.invalidateQueries({ queryKey: componentKeys.connect(cluster) });

  const run = async (action: ConnectorAction) => {
    try {
      if (action === 'reset') {
        await resetActiveConnectorOffsets({ brokerName: cluster, connectorName: name });
        showSuccess(t('connect.resetDone'));
      } else {
        await setActiveConnectorState({ brokerName: cluster, connectorName: name, setActiveConnectorStateJSONRequestBody: { state: ACTION_STATE[action] } });
        showSuccess(t('connect.stateChanged'));
      }
    } catch (e) {
      fail(e);
    }
    void refresh();
  };

  const onAction = (action: ConnectorAction) => {
    if (action !== 'delete') {
      void run(action);
      return;
    }
    ask({
      text: t('connect.deleteAsk', { name }),
      run: async () => {
        await deleteActiveConnector({ brokerName: cluster, connectorName: name });
        showSuccess(t('connect.deleted'));
        onDeleted?.();
        void refresh();
      },
    });
  };

  return (
    <span onClick={(e) => e.stopPropagation()} className="zevu-kafka-connect-menu">
      <Dropdown
        trigger={['click']}
        menu={{
          items: connectorActions(status).map((a) => ({ key: a, label: t(LABEL[a]), danger: a === 'delete' })),
          onClick: ({ key, domEvent }) => {
            domEvent.stopPropagation();
            const action = connectorActions(status).find((a) => a === key);
            if (action) onAction(action);
          },
        }}
      >
        {big ? (
          <Button>
            {t('actions')} <DownOutlined />
          </Button>
        ) : (
          <Button type="text" size="small" icon={<MoreOutlined />} aria-label={t('rowActions', { name })} className="zevu-kafka-row-menu" />
        )}
      </Dropdown>
      {question}
    </span>
  );
}
