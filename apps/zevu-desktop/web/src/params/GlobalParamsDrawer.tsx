// The drawer "Глобальные параметры": the user's global parameters, read
// with GetUserParameters and saved whole with SetUserParameters.
import { useTexts } from '../i18n';
import { PlusOutlined } from '@ant-design/icons';
import { Alert, Button, Drawer, Spin } from 'antd';
import { useEffect, useState } from 'react';
import { DrawerFooter } from '../shared/DrawerFooter';
import { useErrorText, useGlobalParams, useSaveGlobalParams } from './api';
import { paramsForForm } from './dates';
import { listProblems, nextFreeKey, type Param } from './kinds';
import { ParamRows } from './ParamRows';
import './params.css';
import { paramsTexts } from './texts';

export function GlobalParamsDrawer({ open, onClose }: { open: boolean; onClose: () => void }) {
  const tp = useTexts(paramsTexts);
  const read = useGlobalParams(open);
  const save = useSaveGlobalParams();
  const [rows, setRows] = useState<Param[] | null>(null);
  const [start, setStart] = useState('');

  useEffect(() => {
    if (!open) {
      setRows(null);
      return;
    }
    if (read.data && rows === null) {
      const copy = paramsForForm(read.data);
      setRows(copy);
      setStart(JSON.stringify(copy));
    }
  }, [open, read.data, rows]);

  const list = rows ?? [];
  const problems = listProblems(list);
  const valid = problems.blankRows.length === 0 && problems.duplicates.length === 0 && problems.valueRows.length === 0;
  const changed = rows !== null && JSON.stringify(rows) !== start;
  const message = useErrorText(read.error);

  let body;
  if (read.isPending) body = <Spin tip={tp('global.loading')}><div style={{ height: 80 }} /></Spin>;
  else if (read.error) {
    body = (
      <Alert
        type="error"
        showIcon
        message={tp('global.loadFailed')}
        description={message ?? undefined}
        action={<Button size="small" onClick={() => void read.refetch()}>{tp('global.retry')}</Button>}
      />
    );
  } else {
    body = (
      <>
        {problems.duplicates.length > 0 && (
          <Alert type="error" showIcon style={{ marginBottom: 12 }} message={tp('checks.duplicates', { duplicateArray: problems.duplicates.join(', ') })} />
        )}
        <ParamRows rows={list} onChange={setRows} global duplicates={problems.duplicates} emptyText={tp('global.empty')} />
        <Button
          icon={<PlusOutlined />}
          style={{ marginTop: 12 }}
          onClick={() => setRows([...list, { key: nextFreeKey(list), value: { type: 'STRING', value: '' } as Param['value'] }])}
        >
          {tp('global.add')}
        </Button>
      </>
    );
  }

  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={tp('global.title')}
      width={560}
      destroyOnHidden
      className="zevu-global-params-drawer"
      footer={
        <DrawerFooter
          end
          cancel={tp('global.close')}
          onCancel={onClose}
          submit={tp('global.save')}
          onSubmit={() => save.mutate(list.map((p) => ({ ...p, key: p.key ?? '' })), { onSuccess: () => onClose() })}
          disabled={!changed || !valid}
          busy={save.isPending}
        />
      }
    >
      {body}
    </Drawer>
  );
}
