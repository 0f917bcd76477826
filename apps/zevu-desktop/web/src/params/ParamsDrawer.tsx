// The drawer "Параметры" of a page list (request, template or message
// parameters). It edits a copy; "Сохранить" checks it, hands the keys
// changed at the same row position to the panel as renames (so the panel
// renames their placeholders), and replaces the page's list.
import { useTexts } from '../i18n';
import { Alert, Drawer } from 'antd';
import { useEffect, useMemo, useState } from 'react';
import { DrawerFooter } from '../shared/DrawerFooter';
import { useGlobalParams } from './api';
import { paramsForForm } from './dates';
import { listProblems, type Param } from './kinds';
import { paramLists, type ListName, type ParamListsStore } from './lists';
import { ParamRows } from './ParamRows';
import { renamesByRow } from './tracker';
import './params.css';
import { paramsTexts } from './texts';

export interface ParamsDrawerProps {
  open: boolean;
  onClose: () => void;
  list?: ListName;
  store?: ParamListsStore;
  /** after a save: the new list (as stored) and the renames to apply to the tracked fields */
  onSaved?: (list: Param[], renames: Map<string, string>) => void;
}

export function ParamsDrawer({ open, onClose, list = 'request', store = paramLists, onSaved }: ParamsDrawerProps) {
  const tp = useTexts(paramsTexts);
  const [rows, setRows] = useState<Param[]>([]);
  const [start, setStart] = useState<Param[]>([]);
  const globals = useGlobalParams(open);
  const globalKeys = useMemo(() => new Set((globals.data ?? []).map((g) => g.key ?? '')), [globals.data]);

  useEffect(() => {
    if (!open) return;
    const copy = paramsForForm(store.get()[list].list);
    setRows(copy);
    setStart(copy);
  }, [open, list, store]);

  const problems = listProblems(rows);
  const valid = problems.blankRows.length === 0 && problems.duplicates.length === 0 && problems.valueRows.length === 0;

  const save = () => {
    if (!valid) return;
    const renames = renamesByRow(start, rows);
    store.set(list, rows);
    onSaved?.(store.get()[list].list, renames);
    onClose();
  };

  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={tp('drawer.title')}
      width={560}
      destroyOnHidden
      className="zevu-params-drawer"
      footer={<DrawerFooter end cancel={tp('drawer.close')} onCancel={onClose} submit={tp('drawer.save')} onSubmit={save} disabled={!valid} />}
    >
      {problems.duplicates.length > 0 && (
        <Alert type="error" showIcon style={{ marginBottom: 12 }} message={tp('checks.duplicates', { duplicateArray: problems.duplicates.join(', ') })} />
      )}
      <ParamRows rows={rows} onChange={setRows} globalKeys={globals.data ? globalKeys : undefined} duplicates={problems.duplicates} emptyText={tp('drawer.empty')} />
    </Drawer>
  );
}
