// "Список расписаний" of one scenario (each schedule described in words,
// switched on and off, deleted after a question) and "Добавить расписание"
// in its six modes.
import { DeleteOutlined, PoweroffOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Button, Checkbox, DatePicker, Empty, Form, Input, InputNumber, Modal, Select, Tooltip } from 'antd';
import dayjs, { type Dayjs } from 'dayjs';
import { useRef, useState } from 'react';
import { addScenarioSchedule, deleteScenarioSchedule, getAllScenarioSchedules, updateScenarioSchedule } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { confirmDialog } from '../../shared/confirm';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useLang, useTexts } from '../../i18n';
import { useSubmit } from '../../shared/dialogs';
import { ReadState } from '../../shared/listParts';
import { focusBack } from '../../shared/focus';
import { FieldRow } from '../../shared/form';
import { russianForm } from '../../shared/plural';
import { scenariosKeys } from '../keys';
import { emptyScheduleForm, localZone, SCHEDULE_MODES, scheduleFormValid, scheduleRequest, WEEKDAYS, type ScheduleForm, type ScheduleMode } from './cron';
import { describeSchedule } from './describe';
import { listTexts } from './texts';
import type { Scenario } from './tree';

type Schedule = Model<'ScenarioScheduleDto'>;

export default function ScheduleListModal({ scenario, onClose }: { scenario: Scenario; onClose: () => void }) {
  const t = useTexts(listTexts);
  const lang = useLang();
  const qc = useQueryClient();
  const fail = useFailure();
  const id = scenario.id ?? 0;
  const name = scenario.name ?? String(id);
  const [adding, setAdding] = useState(false);
  const addButton = useRef<HTMLButtonElement>(null);
  const doneAdding = () => {
    setAdding(false);
    requestAnimationFrame(() => focusBack(addButton.current));
  };
  const [busyRow, setBusyRow] = useState<number | null>(null);
  const list = useQuery({ queryKey: scenariosKeys.schedules(id), queryFn: () => getAllScenarioSchedules({ scenarioId: id }), refetchOnMount: 'always' });
  const zone = localZone();
  const reread = () => readAnew(qc, scenariosKeys.schedules(id));

  const flip = async (s: Schedule) => {
    if (s.id === undefined || busyRow !== null) return;
    setBusyRow(s.id);
    try {
      await updateScenarioSchedule({ scenarioScheduleDto: { ...s, enable: !s.enable } });
      showSuccess(t('done.scheduleUpdated'));
      await reread();
    } catch (e) {
      fail(e);
    } finally {
      setBusyRow(null);
    }
  };
  const remove = (s: Schedule, opener: HTMLElement) => {
    if (s.id === undefined) return;
    const scheduleId = s.id;
    confirmDialog({
      message: t('ask.deleteSchedule', { scheduleName: s.name ?? '' }),
      returnFocus: opener,
      onConfirm: async () => {
        try {
          await deleteScenarioSchedule({ scheduleId });
          showSuccess(t('done.scheduleDeleted'));
          await reread();
        } catch (e) {
          fail(e);
        }
      },
    });
  };

  const rows = list.data ?? [];
  return (
    <>
      <Modal
        open
        width={500}
        title={
          <span>
            {t('schedules.title')} <b>{name}</b>
          </span>
        }
        className="zevu-scn-dialog zevu-scn-schedules"
        onCancel={onClose}
        footer={[
          <Button key="close" onClick={onClose}>
            {t('form.close')}
          </Button>,
          <Button key="add" ref={addButton} type="primary" onClick={() => setAdding(true)}>
            {t('schedules.add')}
          </Button>,
        ]}
      >
        <ReadState pending={list.isPending} error={list.error} onRetry={() => void list.refetch()}>
          {rows.length ? (
            <ul className="zevu-scn-schedule-list" aria-label={t('schedules.list', { name })}>
              {rows.map((s) => {
                const text = describeSchedule(s, lang, zone);
                return (
                  <li key={s.id} className="zevu-scn-schedule" data-schedule={s.id} data-enabled={s.enable === true}>
                    <div className="zevu-scn-schedule-text">
                      <span className="zevu-scn-schedule-name" title={s.name}>
                        {s.name}
                      </span>
                      <span className="zevu-scn-schedule-desc" title={text}>
                        {text}
                      </span>
                    </div>
                    <Tooltip title={s.enable ? t('schedules.switchOff', { name: s.name ?? '' }) : t('schedules.switchOn', { name: s.name ?? '' })}>
                      <Button
                        size="small"
                        type={s.enable ? 'primary' : 'default'}
                        className="zevu-scn-schedule-switch"
                        aria-pressed={s.enable === true}
                        aria-label={s.enable ? t('schedules.switchOff', { name: s.name ?? '' }) : t('schedules.switchOn', { name: s.name ?? '' })}
                        loading={busyRow === s.id}
                        disabled={busyRow !== null && busyRow !== s.id}
                        icon={<PoweroffOutlined />}
                        onClick={() => void flip(s)}
                      />
                    </Tooltip>
                    <Tooltip title={t('schedules.remove', { name: s.name ?? '' })}>
                      <Button size="small" danger className="zevu-scn-schedule-delete" aria-label={t('schedules.remove', { name: s.name ?? '' })} icon={<DeleteOutlined />} onClick={(e) => remove(s, e.currentTarget)} />
                    </Tooltip>
                  </li>
                );
              })}
            </ul>
          ) : (
            <Empty className="zevu-scn-schedules-empty" description={t('schedules.empty')} />
          )}
        </ReadState>
      </Modal>
      {adding ? (
        <AddScheduleModal
          scenarioId={id}
          onClose={doneAdding}
          onAdded={() => {
            doneAdding();
            void reread();
          }}
        />
      ) : null}
    </>
  );
}

// ---- adding ---------------------------------------------------------------------------

const word = (n: number, forms: { one: string; few: string; many: string }, lang: string) =>
  forms[lang.startsWith('ru') ? russianForm(n) : n === 1 ? 'one' : 'many'];

const HOURS = Array.from({ length: 24 }, (_, i) => ({ value: String(i), label: String(i).padStart(2, '0') }));
const MINUTES = Array.from({ length: 60 }, (_, i) => ({ value: String(i), label: String(i).padStart(2, '0') }));
const MONTH_KEYS = ['m1', 'm2', 'm3', 'm4', 'm5', 'm6', 'm7', 'm8', 'm9', 'm10', 'm11', 'm12'] as const;
const DAYS = Array.from({ length: 31 }, (_, i) => ({ value: i + 1, label: String(i + 1) }));

/** The selectors' search takes at most two digits. */
function twoDigits(input: string, option?: { label?: unknown }) {
  const label = String(option?.label ?? '');
  return /^\d{0,2}$/.test(input) && (label.startsWith(input) || String(Number(label)).startsWith(input));
}

export function AddScheduleModal({ scenarioId, onClose, onAdded }: { scenarioId: number; onClose: () => void; onAdded: () => void }) {
  const t = useTexts(listTexts);
  const lang = useLang();
  const fail = useFailure();
  const [f, setF] = useState<ScheduleForm>(emptyScheduleForm());
  const [touched, setTouched] = useState(false);
  const { busy, run } = useSubmit(fail);
  const put = <K extends keyof ScheduleForm>(k: K, v: ScheduleForm[K]) => setF((x) => ({ ...x, [k]: v }));
  const fresh = JSON.stringify(f) === JSON.stringify(emptyScheduleForm());
  const ok = scheduleFormValid(f) && !fresh && !busy;
  const months = MONTH_KEYS.map((m, i) => ({ value: i + 1, label: t(`schedule.months.${m}`) }));
  const plural = (key: 'every' | 'dayWord' | 'hourWord' | 'minuteWord') => ({ one: t(`schedule.${key}.one`), few: t(`schedule.${key}.few`), many: t(`schedule.${key}.many`) });

  const submit = async () => {
    setTouched(true);
    if (!scheduleFormValid(f)) return;
    await run(async () => {
      await addScenarioSchedule({ scenarioScheduleDto: scheduleRequest(f, scenarioId, localZone()) });
      showSuccess(t('done.scheduleAdded'));
      setF(emptyScheduleForm());
      onAdded();
    });
  };

  const repeat = Number(f.repeatAfter) || 1;
  const hours = Number(f.hours || 0);
  const minutes = Number(f.minutes || 0);
  const time = (
    <div className="zevu-scn-time">
      <span>{t('schedule.at')}</span>
      <Select
        aria-label={t('schedule.hours')}
        className="zevu-scn-hours"
        popupClassName="zevu-scn-hours-options"
        showSearch
        filterOption={twoDigits}
        value={f.hours || undefined}
        placeholder="00"
        options={HOURS}
        onChange={(v: string) => put('hours', v)}
      />
      <span>{word(hours, plural('hourWord'), lang)}</span>
      <Select
        aria-label={t('schedule.minutes')}
        className="zevu-scn-minutes"
        popupClassName="zevu-scn-minutes-options"
        showSearch
        filterOption={twoDigits}
        value={f.minutes || undefined}
        placeholder="00"
        options={MINUTES}
        onChange={(v: string) => put('minutes', v)}
      />
      <span>{word(minutes, plural('minuteWord'), lang)}</span>
    </div>
  );
  const weekdays = (
    <fieldset className="zevu-scn-weekdays">
      <legend>{t('schedule.weekdays')}</legend>
      {WEEKDAYS.map((d) => (
        <Tooltip key={d} title={t(`schedule.full.${d}`)}>
          <Checkbox checked={f.daysOfWeek[d]} aria-label={t(`schedule.full.${d}`)} onChange={(e) => put('daysOfWeek', { ...f.daysOfWeek, [d]: e.target.checked })}>
            {t(`schedule.short.${d}`)}
          </Checkbox>
        </Tooltip>
      ))}
    </fieldset>
  );
  const monthsField = (
    <FieldRow id="scn-schedule-months" label={t('schedule.month')}>
      <Select id="scn-schedule-months" mode="multiple" allowClear value={f.months} options={months} onChange={(v: number[]) => put('months', v)} popupClassName="zevu-scn-months-options" />
    </FieldRow>
  );

  return (
    <Modal
      open
      title={t('schedule.title')}
      className="zevu-scn-dialog zevu-scn-add-schedule"
      onCancel={onClose}
      okText={t('form.add')}
      cancelText={t('form.cancel')}
      okButtonProps={{ disabled: !ok, loading: busy }}
      onOk={() => void submit()}
      destroyOnHidden
    >
      <Form layout="vertical">
        <FieldRow id="scn-schedule-name" label={t('schedule.name')} required help={touched && !f.name.trim() ? t('form.required') : undefined}>
          <Input id="scn-schedule-name" autoFocus value={f.name} onChange={(e) => put('name', e.target.value)} onBlur={() => setTouched(true)} />
        </FieldRow>
        <FieldRow id="scn-schedule-format" label={t('schedule.format')} required>
          <Select
            id="scn-schedule-format"
            value={f.format}
            options={SCHEDULE_MODES.map((m) => ({ value: m, label: t(`schedule.modes.${m}`) }))}
            onChange={(v: ScheduleMode) => put('format', v)}
            popupClassName="zevu-scn-format-options"
          />
        </FieldRow>
        {f.format === 'SINGLE' ? (
          <FieldRow id="scn-schedule-fire" label={t('schedule.fireTime')} required help={touched && !f.fireTime ? t('form.required') : undefined}>
            <DatePicker
              id="scn-schedule-fire"
              showTime={{ format: 'HH:mm' }}
              format="DD.MM.YYYY HH:mm"
              showNow
              style={{ width: '100%' }}
              popupClassName="zevu-scn-fire-picker"
              disabledDate={(d: Dayjs) => d.isBefore(dayjs().startOf('day'))}
              value={f.fireTime ? dayjs(f.fireTime) : null}
              onChange={(d: Dayjs | null) => put('fireTime', d ? d.second(0).millisecond(0).toDate() : null)}
            />
          </FieldRow>
        ) : null}
        {f.format === 'BY_DAYS' ? (
          <div className="zevu-scn-repeat" role="group" aria-label={t('schedule.repeat')}>
            <span className="zevu-scn-repeat-label">{t('schedule.repeat')}</span>
            <span>{word(repeat, plural('every'), lang)}</span>
            <InputNumber aria-label={t('schedule.repeat')} className="zevu-scn-repeat-value" min={1} max={31} precision={0} value={Number(f.repeatAfter) || null} onChange={(v) => put('repeatAfter', v === null ? '' : String(v))} />
            <span>{word(repeat, plural('dayWord'), lang)}</span>
            {time}
          </div>
        ) : null}
        {f.format === 'BY_DAY_OF_WEEK' ? (
          <>
            {weekdays}
            {time}
          </>
        ) : null}
        {f.format === 'BY_DAY_OF_MONTH' ? (
          <>
            <FieldRow id="scn-schedule-days" label={t('schedule.day')}>
              <Select id="scn-schedule-days" mode="multiple" allowClear value={f.days} options={DAYS} onChange={(v: number[]) => put('days', v)} popupClassName="zevu-scn-days-options" />
            </FieldRow>
            {monthsField}
            {time}
          </>
        ) : null}
        {f.format === 'BY_DAY_OF_WEEK_OF_MONTH' ? (
          <>
            {weekdays}
            {monthsField}
            {time}
          </>
        ) : null}
        {f.format === 'CRON' ? (
          <FieldRow id="scn-schedule-cron" label={t('schedule.cron')} required help={touched && !f.cron.trim() ? t('form.required') : undefined}>
            <Input id="scn-schedule-cron" value={f.cron} placeholder="0 30 9 * * ?" onChange={(e) => put('cron', e.target.value)} />
          </FieldRow>
        ) : null}
      </Form>
    </Modal>
  );
}
