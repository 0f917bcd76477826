// The palette of steps beside the canvas: each icon is dragged onto the
// canvas (or into a sub-process); Enter or a click puts the step in the
// middle of the view. The gateways sit in a pop-up of their own.
import { BranchesOutlined } from '@ant-design/icons';
import { Popover, Tooltip } from 'antd';
import { useState, type DragEvent } from 'react';
import { useTexts } from '../../i18n';
import { KIND_ICONS } from './icons';
import { GATEWAY_KINDS, TASK_KINDS, type NodeKind } from './model';
import { editorTexts } from './texts';

/** The data type of a drag from the palette; its data is the step kind. */
export const PALETTE_DRAG_TYPE = 'application/x-zevu-scenario-step';

export const paletteKind = (e: DragEvent): NodeKind | null => {
  const v = e.dataTransfer.getData(PALETTE_DRAG_TYPE);
  return [...TASK_KINDS, ...GATEWAY_KINDS].find((k) => k === v) ?? null;
};

function Item({ kind, onAdd, after }: { kind: NodeKind; onAdd: (kind: NodeKind) => void; after?: () => void }) {
  const t = useTexts(editorTexts);
  const label = t(`kinds.${kind}`);
  return (
    <Tooltip title={label} placement="right">
      <button
        type="button"
        className="zevu-palette-item"
        draggable
        data-kind={kind}
        aria-label={label}
        onDragStart={(e) => {
          e.dataTransfer.setData(PALETTE_DRAG_TYPE, kind);
          e.dataTransfer.effectAllowed = 'move';
        }}
        onDragEnd={() => after?.()}
        onClick={() => {
          onAdd(kind);
          after?.();
        }}
      >
        {KIND_ICONS[kind]}
      </button>
    </Tooltip>
  );
}

export function Palette({ onAdd, disabled }: { onAdd: (kind: NodeKind) => void; disabled: boolean }) {
  const t = useTexts(editorTexts);
  const [gatewaysOpen, setGatewaysOpen] = useState(false);
  if (disabled) return null;
  return (
    <nav className="zevu-palette" aria-label={t('palette')}>
      {TASK_KINDS.map((k) => (
        <Item key={k} kind={k} onAdd={onAdd} />
      ))}
      <Popover
        trigger="click"
        placement="right"
        open={gatewaysOpen}
        onOpenChange={setGatewaysOpen}
        rootClassName="zevu-palette-gateways"
        title={t('gateways')}
        content={
          <div className="zevu-palette-popup" role="group" aria-label={t('gateways')}>
            {GATEWAY_KINDS.map((k) => (
              <Item key={k} kind={k} onAdd={onAdd} after={() => setGatewaysOpen(false)} />
            ))}
          </div>
        }
      >
        <Tooltip title={t('gateways')} placement="right">
          <button type="button" className="zevu-palette-item zevu-palette-group" aria-label={t('gateways')} aria-expanded={gatewaysOpen}>
            <BranchesOutlined />
          </button>
        </Tooltip>
      </Popover>
    </nav>
  );
}
