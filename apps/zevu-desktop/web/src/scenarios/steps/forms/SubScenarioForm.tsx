// SUB_SCENARIO: the scenario to run, and the drawer of its variable maps:
// scenario variables handed in, sub-scenario variables handed back.
import { Button, Space, Tabs } from 'antd';
import { useState } from 'react';
import { useTexts } from '../../../i18n';
import { FieldRow } from '../../../shared/form';
import { scenariosFetch, stepsKeys, useScenarioName } from '../api';
import { PagedSelect } from '../PagedSelect';
import { DrawerLink, EditRows, StepDrawer, useDrawerState } from '../parts';
import { mapOfRows, rowsOfMap, type MapRow } from '../properties';
import { stepsTexts } from '../texts';
import type { StepFormProps } from './types';

function VariablesDrawer({ open, onClose, record, set, readOnly }: { open: boolean; onClose: () => void; record: StepFormProps['record']; set: StepFormProps['set']; readOnly: boolean }) {
  const t = useTexts(stepsTexts);
  const [tab, setTab] = useState('input');
  const { state, setState, changed } = useDrawerState(
    open,
    () => ({ input: rowsOfMap(record.inputVariables), output: rowsOfMap(record.outputVariables) }),
    () => setTab('input'),
  );
  const rows = (which: 'input' | 'output', from: string, to: string) => (
    <EditRows<MapRow & Record<string, unknown>>
      id={`sub-${which}`}
      label={which === 'input' ? t('sub.tabInput') : t('sub.tabOutput')}
      rows={state[which]}
      readOnly={readOnly}
      columns={[
        { key: 'key', title: from, kind: 'text' },
        { key: 'value', title: to, kind: 'text' },
      ]}
      onChange={(list) => setState((s) => ({ ...s, [which]: list }))}
      empty={() => ({ key: '', value: '' })}
    />
  );
  return (
    <StepDrawer
      open={open}
      onClose={onClose}
      className="zevu-step-drawer-variables"
      title={t('sub.editVariables')}
      footer={
        <Space>
          <Button disabled={!changed} onClick={onClose}>
            {t('common.reset')}
          </Button>
          {!readOnly ? (
            <Button
              type="primary"
              onClick={() => {
                set({ inputVariables: mapOfRows(state.input), outputVariables: mapOfRows(state.output) });
                onClose();
              }}
            >
              {t('common.save')}
            </Button>
          ) : null}
        </Space>
      }
    >
      <Tabs
        activeKey={tab}
        onChange={setTab}
        items={[
          { key: 'input', label: t('sub.tabInput'), children: rows('input', t('sub.scenarioVariable'), t('sub.subVariable')) },
          { key: 'output', label: t('sub.tabOutput'), children: rows('output', t('sub.subVariable'), t('sub.scenarioVariable')) },
        ]}
      />
    </StepDrawer>
  );
}

export function SubScenarioForm({ uid, record, set, readOnly }: StepFormProps) {
  const t = useTexts(stepsTexts);
  const [open, setOpen] = useState(false);
  const id = typeof record.scenarioId === 'number' ? record.scenarioId : null;
  const name = useScenarioName(id);
  return (
    <>
      <FieldRow id={`${uid}-scenario`} label={t('select.scenario')} className="zevu-step-field" data-field="scenarioId">
        <PagedSelect<number>
          id={`${uid}-scenario`}
          label={t('select.scenario')}
          value={id}
          storedText={name.data}
          queryKey={stepsKeys.scenarios()}
          fetchPage={scenariosFetch}
          disabled={readOnly}
          onChange={(v) => set({ scenarioId: v })}
        />
      </FieldRow>
      <DrawerLink label={t('sub.editVariables')} disabled={id === null} onOpen={() => setOpen(true)} />
      <VariablesDrawer open={open} onClose={() => setOpen(false)} record={record} set={set} readOnly={readOnly} />
    </>
  );
}
