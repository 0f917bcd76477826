// Pieces the Tarantool pages share: the search box and the icon button of
// a row's action.
import { Button, Input, Tooltip } from 'antd';
import type { ReactNode } from 'react';
import './tarantool.css';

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
