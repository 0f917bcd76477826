// The task card: the name and description, the kind's form, and on its back
// side the repetitions, the time-out and the error handling; a warning when
// the step's broker is unavailable, the node's validation errors at the
// bottom, and a button that folds the body away.
import { DeleteOutlined, DownOutlined, ExportOutlined, RollbackOutlined, SettingOutlined, UpOutlined, WarningOutlined } from '@ant-design/icons';
import { Button, Form, Input, Switch, Tooltip } from 'antd';
import { useCallback, useEffect, useId, useRef, useState, type ComponentType } from 'react';
import { useTexts } from '../../i18n';
import { FieldRow } from '../../shared/form';
import { defaultName, type NodeKind, type StepData } from '../editor/model';
import { PauseForm } from './forms/PauseForm';
import { ReadAllForm } from './forms/ReadAllForm';
import { ReadMessageForm } from './forms/ReadMessageForm';
import { RestForm } from './forms/RestForm';
import { ScriptForm } from './forms/ScriptForm';
import { SendMessageForm } from './forms/SendMessageForm';
import { SqlForm } from './forms/SqlForm';
import { SubScenarioForm } from './forms/SubScenarioForm';
import type { StepFormProps } from './forms/types';
import { stepsTexts } from './texts';
import { UpperInput } from './UpperInput';
import './steps.css';

export const NAME_MAX = 40;
export const DESCRIPTION_MAX = 256;

/** What a change does besides the step's fields: the edges leaving these handles go too. */
export interface TaskChangeEffects {
  dropHandles?: ('TIMER_EVENT' | 'ERROR_BOUNDARY_EVENT')[];
}

export interface TaskBodyProps {
  kind: NodeKind;
  /** the node's data: name, description, timeout, iterations, hasErrorEvent and the kind's properties */
  record: StepData;
  /** the whole new data (one undo step), with the edges it drops */
  onChange: (record: StepData, effects?: TaskChangeEffects) => void;
  readOnly?: boolean;
  /** the node's validation errors, listed at the bottom of the card */
  errors?: readonly string[];
  /** the card's delete button; none: no button */
  onDelete?: () => void;
  /** the detach button of a step inside a sub-process; none: no button */
  onDetach?: () => void;
}

export const FORMS: Readonly<Partial<Record<NodeKind, ComponentType<StepFormProps>>>> = {
  TIMER: PauseForm,
  READ_MESSAGE: ReadMessageForm,
  READ_ALL_MESSAGES: ReadAllForm,
  SEND_MESSAGE: SendMessageForm,
  SEND_SQL: SqlForm,
  SCRIPT: ScriptForm,
  REST: RestForm,
  SUB_SCENARIO: SubScenarioForm,
};

/** A whole number from 1, at most 9 digits; anything else is 1. */
export function iterationsOf(text: string): number {
  const digits = text.replace(/\D/g, '').slice(0, 9);
  const n = Number.parseInt(digits, 10);
  return Number.isFinite(n) && n >= 1 ? n : 1;
}

export function TaskCard({ kind, record, onChange, readOnly = false, errors, onDelete, onDetach }: TaskBodyProps) {
  const t = useTexts(stepsTexts);
  const uid = useId().replace(/:/g, '');
  const latest = useRef({ record, onChange });
  latest.current = { record, onChange };
  const change = useCallback((patch: Record<string, unknown>, effects?: TaskChangeEffects) => {
    latest.current.onChange({ ...latest.current.record, ...patch }, effects);
  }, []);
  const set = useCallback((patch: Record<string, unknown>) => change(patch), [change]);
  const [back, setBack] = useState(false);
  const [collapsed, setCollapsed] = useState(false);
  const [unavailable, setUnavailable] = useState(false);
  const [name, setName] = useState(record.name ?? '');
  const [description, setDescription] = useState(record.description ?? '');
  const [iterations, setIterations] = useState(String(record.iterations ?? 1));
  const [timeoutOn, setTimeoutOn] = useState(record.timeout !== null && record.timeout !== undefined);
  useEffect(() => setName(record.name ?? ''), [record.name]);
  useEffect(() => setDescription(record.description ?? ''), [record.description]);
  useEffect(() => setIterations(String(record.iterations ?? 1)), [record.iterations]);
  useEffect(() => {
    if (record.timeout !== null && record.timeout !== undefined) setTimeoutOn(true);
  }, [record.timeout]);

  const Body = FORMS[kind];
  const hasBack = kind !== 'TIMER';
  const shownErrors = [...new Set(errors ?? [])];

  return (
    <div className={`zevu-task-card${unavailable ? ' zevu-task-card-unavailable' : ''}`} data-kind={kind} data-side={back ? 'back' : 'front'}>
      <div className="zevu-task-head">
        <Input
          className="zevu-task-name nodrag"
          aria-label={t('card.name')}
          value={name}
          maxLength={NAME_MAX}
          disabled={readOnly}
          onChange={(e) => setName(e.target.value)}
          onPressEnter={(e) => e.preventDefault()}
          onBlur={() => {
            const next = name.trim() === '' ? defaultName(kind) : name;
            setName(next);
            if (next !== record.name) set({ name: next });
          }}
        />
        <div className="zevu-task-tools">
          {unavailable ? (
            <Tooltip title={t('card.unavailable')}>
              <WarningOutlined className="zevu-task-unavailable" role="img" aria-label={t('card.unavailable')} tabIndex={0} />
            </Tooltip>
          ) : null}
          {hasBack ? (
            <Tooltip title={back ? t('card.front') : t('card.settings')}>
              <Button type="text" size="small" className="nodrag" icon={back ? <RollbackOutlined /> : <SettingOutlined />} aria-label={back ? t('card.front') : t('card.settings')} aria-pressed={back} onClick={() => setBack(!back)} />
            </Tooltip>
          ) : null}
          {onDetach && !readOnly ? (
            <Tooltip title={t('card.detach')}>
              <Button type="text" size="small" className="nodrag" icon={<ExportOutlined />} aria-label={t('card.detach')} onClick={onDetach} />
            </Tooltip>
          ) : null}
          {onDelete && !readOnly ? (
            <Tooltip title={t('card.delete')}>
              <Button type="text" size="small" danger className="nodrag" icon={<DeleteOutlined />} aria-label={t('card.delete')} onClick={onDelete} />
            </Tooltip>
          ) : null}
        </div>
      </div>
      <Form layout="vertical" component="div" className="zevu-task-body" size="small" hidden={collapsed}>
          {back ? (
            <div className="zevu-task-back">
              <FieldRow id={`${uid}-iterations`} label={t('card.iterations')} className="zevu-step-field" data-field="iterations">
                <Input
                  id={`${uid}-iterations`}
                  className="nodrag"
                  inputMode="numeric"
                  maxLength={9}
                  value={iterations}
                  disabled={readOnly}
                  onChange={(e) => setIterations(e.target.value.replace(/\D/g, ''))}
                  onBlur={() => {
                    const n = iterationsOf(iterations);
                    setIterations(String(n));
                    if (n !== record.iterations) set({ iterations: n });
                  }}
                />
              </FieldRow>
              <div className="zevu-task-switch">
                <Switch
                  id={`${uid}-timeoutOn`}
                  size="small"
                  className="nodrag"
                  checked={timeoutOn}
                  disabled={readOnly}
                  onChange={(on) => {
                    setTimeoutOn(on);
                    if (!on) change({ timeout: null }, { dropHandles: ['TIMER_EVENT'] });
                  }}
                />
                <label htmlFor={`${uid}-timeoutOn`}>{t('card.timeout')}</label>
              </div>
              {timeoutOn ? (
                <FieldRow id={`${uid}-timeout`} label={t('card.timeout')} className="zevu-step-field" data-field="timeout">
                  <UpperInput
                    id={`${uid}-timeout`}
                    className="nodrag"
                    placeholder={t('card.timeoutPlaceholder')}
                    value={typeof record.timeout === 'string' ? record.timeout : ''}
                    disabled={readOnly}
                    onCommit={(timeout) => set({ timeout: timeout === '' ? null : timeout })}
                  />
                </FieldRow>
              ) : null}
              <div className="zevu-task-switch">
                <Switch
                  id={`${uid}-errors`}
                  size="small"
                  className="nodrag"
                  checked={record.hasErrorEvent === true}
                  disabled={readOnly}
                  onChange={(on) => change({ hasErrorEvent: on }, on ? undefined : { dropHandles: ['ERROR_BOUNDARY_EVENT'] })}
                />
                <label htmlFor={`${uid}-errors`}>{t('card.errorHandling')}</label>
              </div>
            </div>
          ) : null}
          <div className="zevu-task-front" hidden={back}>
              <Input.TextArea
                className="zevu-task-description nodrag"
                aria-label={t('card.description')}
                placeholder={t('card.descriptionPlaceholder')}
                autoSize={{ minRows: 1, maxRows: 6 }}
                maxLength={DESCRIPTION_MAX}
                value={description}
                disabled={readOnly}
                onChange={(e) => setDescription(e.target.value)}
                onBlur={() => {
                  if (description.trim() === '') setDescription(record.description ?? '');
                  else if (description !== record.description) set({ description });
                }}
              />
              {Body ? <Body uid={uid} record={record} set={set} readOnly={readOnly} setUnavailable={setUnavailable} /> : null}
          </div>
      </Form>
      {shownErrors.length ? (
        <ul className="zevu-task-errors" aria-label={t('card.errors')}>
          {shownErrors.map((e) => (
            <li key={e}>{e}</li>
          ))}
        </ul>
      ) : null}
      <Button
        type="text"
        size="small"
        block
        className="zevu-task-collapse nodrag"
        icon={collapsed ? <DownOutlined /> : <UpOutlined />}
        aria-label={collapsed ? t('card.expand') : t('card.collapse')}
        aria-expanded={!collapsed}
        onClick={() => setCollapsed(!collapsed)}
      />
    </div>
  );
}
