// What the tooltip over a placeholder says of its parameter: the value the
// name resolves to in the local list, then in the global one, and its kind's
// description. The code editor and the single-line input draw the tooltip
// around it (editor/ParamTooltip.tsx).
import { QuestionCircleOutlined } from '@ant-design/icons';
import { Tooltip } from 'antd';
import type { ParamTooltipProps } from '../editor';
import { useTexts } from '../i18n';
import { boundInstant } from './dates';
import type { AnyValue, Param, ParamType } from './kinds';
import { isDateType, typeDescriptionKey, typeTitleKey } from './kinds';
import { paramsTexts } from './texts';

const isoOf = (v: unknown) => {
  const d = boundInstant(v);
  return d ? d.toISOString() : String(v ?? '');
};
const present = (v: unknown) => v !== undefined && v !== null && v !== '';

/** The short text of a value: its text, its bounds, its sizes; empty when the kind has none to show. */
export function displayValue(value: AnyValue | undefined): string {
  if (!value) return '';
  const t = value.type;
  if (t === 'STRING' || t === 'DEFAULT') return value.value ?? '';
  if (isDateType(t)) return present(value.from) && present(value.to) ? `${isoOf(value.from)} — ${isoOf(value.to)}` : '';
  if (t === 'RANDOM_NUMERIC') return present(value.precision) || present(value.scale) ? `${value.precision ?? ''}; ${value.scale ?? ''}` : '';
  if (t === 'RANDOM_STRING' || t === 'RANDOM_LONG') {
    const first = [value.length, value.from, value.to].find(present);
    return first === undefined ? '' : String(first);
  }
  return '';
}

export interface Resolution {
  /** where the value came from */
  status: 'undefined' | 'local' | 'global' | 'globalMissing';
  /** the kind shown (DEFAULT for a global value reached through a name) */
  type?: ParamType;
  /** the value's short text; empty: show the kind's title instead */
  value: string;
  /** true: show "Ссылается на глобальный параметр" */
  referencesGlobal: boolean;
}

/**
 * The name against the local list, then the global list: none found is
 * undefined; a local DEFAULT with a value shows that value; a local DEFAULT
 * without one shows the global parameter of the name (or that it is
 * missing), marked as a reference; another local kind shows its own value;
 * a name only in the global list shows that value as DEFAULT, marked as a
 * reference.
 */
export function resolveParam(name: string, local: readonly Param[], global: readonly Param[]): Resolution {
  const l = local.find((p) => p.key === name);
  const g = global.find((p) => p.key === name);
  const lv = l?.value as AnyValue | undefined;
  const gv = g?.value as AnyValue | undefined;
  if (l) {
    if (lv?.type === 'DEFAULT' || !lv) {
      if (lv && typeof lv.value === 'string' && lv.value.trim() !== '') return { status: 'local', type: 'DEFAULT', value: lv.value, referencesGlobal: false };
      if (g) return { status: 'global', type: gv?.type, value: displayValue(gv), referencesGlobal: true };
      return { status: 'globalMissing', type: 'DEFAULT', value: '', referencesGlobal: true };
    }
    return { status: 'local', type: lv.type, value: displayValue(lv), referencesGlobal: false };
  }
  if (g) return { status: 'global', type: 'DEFAULT', value: displayValue(gv), referencesGlobal: true };
  return { status: 'undefined', value: '', referencesGlobal: false };
}

function ParamValue({ name, local, global }: { name: string; local: readonly Param[]; global: readonly Param[] }) {
  const t = useTexts(paramsTexts);
  const r = resolveParam(name, local, global);
  const title = r.type ? t(typeTitleKey(r.type)) : t('tooltip.value');
  const shownValue = r.status === 'undefined' ? t('tooltip.undefined') : r.status === 'globalMissing' ? t('tooltip.globalMissing') : r.value || title;
  return (
    <>
      <div className="zevu-param-tooltip-value">
        <span>{shownValue}</span>
        {r.type && (
          <Tooltip title={t(typeDescriptionKey(r.type))}>
            <QuestionCircleOutlined aria-label={t('tooltip.describe')} tabIndex={0} />
          </Tooltip>
        )}
      </div>
      {r.referencesGlobal && <div className="zevu-param-tooltip-ref">{t('tooltip.referencesGlobal')}</div>}
    </>
  );
}

/** The tooltip over the placeholders of a field whose parameters are these lists. */
export function paramTooltip({ localParams, globalParams = [], onOpenParamsDrawer }: {
  localParams: readonly Param[];
  globalParams?: readonly Param[];
  /** opens the parameter drawer ("Переменные запроса") */
  onOpenParamsDrawer?: () => void;
}): ParamTooltipProps {
  return { describe: (name) => <ParamValue name={name} local={localParams} global={globalParams} />, onOpenParamsDrawer };
}
