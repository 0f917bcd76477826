// The actions of one connector, in the list's rows and on its page:
// offsets reset, pause or resume (by its status), stop, restart, and
// delete after a question. The worker answers a change before it has made
// it: the pages are read again once it shows (or a while has passed).
import { DownOutlined, MoreOutlined } from '@ant-design/icons';
import { useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../../live/stale';
import { Button, Dropdown } from 'antd';
import { deleteActiveConnector, getActiveConnector, getActiveConnectors, resetActiveConnectorOffsets, setActiveConnectorState } from '../../../api/gen/operations';
import { showSuccess } from '../../../shared/toast';
import { useFailure } from '../../../shared/useFailure';
import { useTexts } from '../../../i18n';
import { componentKeys } from '../keys';
import { componentTexts } from '../texts';
import { useQuestion } from '../ui';
import { ACTION_OUTCOME, ACTION_STATE, awaitRead, connectorActions, type ConnectorAction, type ConnectorStatus } from './connect';

const LABEL = { reset: 'connect.reset', pause: 'connect.pause', resume: 'connect.resume', stop: 'connect.stop', restart: 'connect.restart', delete: 'connect.delete' } as const;

/**
 * `onDeleted` runs once the worker has deleted the connector, before the
 * lists are read again: a page of the connector stops reading it there.
 */
export function ConnectorMenu({ cluster, name, status, onDeleted, big }: { cluster: string; name: string; status: ConnectorStatus | undefined; onDeleted?: () => void; big?: boolean }) {
  const t = useTexts(componentTexts);
  const qc = useQueryClient();
  const fail = useFailure();
  const [ask, question] = useQuestion();
  const refresh = () => readAnew(qc, componentKeys.connect(cluster));

  const run = async (action: ConnectorAction) => {
    try {
      if (action === 'reset') {
        await resetActiveConnectorOffsets({ brokerName: cluster, connectorName: name });
        showSuccess(t('connect.resetDone'));
      } else {
        await setActiveConnectorState({ brokerName: cluster, connectorName: name, setActiveConnectorStateJSONRequestBody: { state: ACTION_STATE[action] } });
        showSuccess(t('connect.stateChanged'));
        const want = ACTION_OUTCOME[action];
        if (want) await awaitRead(() => getActiveConnector({ brokerName: cluster, connectorName: name }), (c) => c.status === want);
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
        await awaitRead(() => getActiveConnectors({ brokerName: cluster, search: name }), (p) => !(p.connectors ?? []).some((c) => c.name === name));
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
