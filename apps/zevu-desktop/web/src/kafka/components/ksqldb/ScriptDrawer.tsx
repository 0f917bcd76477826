// "Запуск скрипта": KSQL statements separated by ";", run by the backend one
// after another; the results that carry an error are listed under "Ошибки:".
import { Alert, Button, Drawer } from 'antd';
import { useEffect, useState } from 'react';
import { executeStatement } from '../../../api/gen/operations';
import { CodeEditor } from '../../../editor';
import { showSuccess } from '../../../shared/toast';
import { useFailure } from '../../../shared/useFailure';
import { useTexts } from '../../../i18n';
import { componentTexts } from '../texts';
import { scriptErrors } from './ksql';
import './format';

export function ScriptDrawer({ open, onClose, cluster, onRan }: { open: boolean; onClose: () => void; cluster: string; onRan: () => void }) {
  const t = useTexts(componentTexts);
  const fail = useFailure();
  const [ksql, setKsql] = useState('');
  const [busy, setBusy] = useState(false);
  const [errors, setErrors] = useState<{ error: string; queryId?: string }[]>([]);
  useEffect(() => {
    if (!open) return;
    setKsql('');
    setErrors([]);
  }, [open]);
  const run = async () => {
    setBusy(true);
    setErrors([]);
    try {
      const results = await executeStatement({ brokerName: cluster, ksqlRequestDto: { ksql } });
      const failed = scriptErrors(results);
      setErrors(failed);
      if (failed.length === 0) showSuccess(t('ksql.scriptDone'));
      onRan();
    } catch (e) {
      fail(e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={t('ksql.script')}
      width={760}
      className="zevu-kafka-ksql-script"
      destroyOnHidden
      footer={
        <Button type="primary" disabled={!ksql.trim()} loading={busy} onClick={() => void run()}>
          {t('ksql.run')}
        </Button>
      }
    >
      <p className="zevu-field-label">{t('ksql.scriptHint')}</p>
      <CodeEditor value={ksql} onChange={setKsql} language="sql" resizable minHeight={280} maxHeight={500} ariaLabel={t('ksql.scriptEditor')} />
      {errors.length ? (
        <Alert
          type="error"
          className="zevu-kafka-ksql-errors"
          data-screen="kafka-ksql-script-errors"
          message={t('ksql.scriptErrors')}
          description={
            <ul>
              {errors.map((e, i) => (
                <li key={i}>
                  <span className="zevu-kafka-ksql-pre">{e.error}</span>
                  {e.queryId ? (
                    <div>
                      {t('ksql.queryId')}
                      {e.queryId}
                    </div>
                  ) : null}
                </li>
              ))}
            </ul>
          }
        />
      ) : null}
    </Drawer>
  );
}
