// Pieces the Tarantool pages share: the list's switches kept in the
// address, the search box and the icon button of a row's action.
import { Button, Input, Switch, Tooltip } from 'antd';
import type { ReactNode } from 'react';
import { useSearchParams } from 'react-router';
import './tarantool.css';

/** A switch kept in the address as "true" (absent when off); a change goes back to page 1. */
export function useAddressSwitch(name: string): [boolean, (on: boolean) => void] {
  const [params, setParams] = useSearchParams();
  const on = params.get(name) === 'true';
  const set = (v: boolean) => {
    const next = new URLSearchParams(params);
    if (v) next.set(name, 'true');
    else next.delete(name);
    next.set('page', '1');
    setParams(next);
  };
  return [on, set];
}

export function AddressSwitch({ name, label }: { name: string; label: string }) {
  const [on, set] = useAddressSwitch(name);
  return (
    <label className="zevu-tnt-switch">
      <Switch size="small" checked={on} onChange={set} aria-label={label} /> {label}
    </label>
  );
}

export function Search({ value, onChange, label, width }: { value: string; onChange: (v: string) => void; label: string; width: number | string }) {
  return <Input.Search allowClear style={{ width }} placeholder={label} aria-label={label} value={value} onChange={(e) => onChange(e.target.value)} />;
}

export function RowButton({ label, icon, danger, onClick, className }: { label: string; icon: ReactNode; danger?: boolean; onClick: () => void; className?: string }) {
  return (
    <Tooltip title={label}>
      <Button type="text" size="small" danger={danger} icon={icon} aria-label={label} className={className} onClick={onClick} />
    </Tooltip>
  );
}
