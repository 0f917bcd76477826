// The kind selector of a value, each kind with its description as a tooltip.
import { useTexts } from '../i18n';
import { Select, Tooltip } from 'antd';
import { GLOBAL_PARAM_TYPES, PARAM_TYPES, typeDescriptionKey, typeTitleKey, type ParamType } from './kinds';
import { paramsTexts } from './texts';

export function TypeSelect({ value, onChange, global, id }: { value?: ParamType; onChange: (t: ParamType) => void; global?: boolean; id?: string }) {
  const tp = useTexts(paramsTexts);
  const types = global ? GLOBAL_PARAM_TYPES : PARAM_TYPES;
  return (
    <Select<ParamType>
      id={id}
      value={value}
      onChange={onChange}
      style={{ width: '100%' }}
      showSearch
      optionFilterProp="label"
      options={types.map((ty) => ({
        value: ty,
        label: tp(typeTitleKey(ty)),
        title: tp(typeDescriptionKey(ty)),
      }))}
      optionRender={(o) => (
        <Tooltip placement="left" title={tp(typeDescriptionKey(o.value as ParamType))}>
          <div>{o.label}</div>
        </Tooltip>
      )}
    />
  );
}

/** The descriptions of all kinds, for the value column's header tooltip. */
export function TypesHelp({ global }: { global?: boolean }) {
  const tp = useTexts(paramsTexts);
  const types = global ? GLOBAL_PARAM_TYPES : PARAM_TYPES;
  return (
    <div style={{ maxWidth: 420 }}>
      {types.map((ty) => (
        <div key={ty} style={{ marginBottom: 4 }}>
          <b>{tp(typeTitleKey(ty))}</b>: {tp(typeDescriptionKey(ty))}
        </div>
      ))}
    </div>
  );
}
