// The tooltip over a placeholder, shared by the code editor and the
// single-line input: the kind of variable, what the screen says of the
// parameter (params/tooltip.tsx), and the button that opens the parameter
// drawer. It stands below the
// placeholder's middle, 4 pixels down, and leaves 400 ms after the pointer
// has left both the placeholder and itself.
import { useTexts } from '../i18n';
import { Button } from 'antd';
import { useCallback, useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import type { VariableKind } from './tooltipModel';
import type { ParamTooltipProps } from './types';
import { editorTexts } from './texts';

export interface HoveredParam {
  name: string;
  kind: VariableKind;
  /** the placeholder's box on the screen */
  rect: { left: number; right: number; bottom: number };
}

export const HIDE_AFTER_MS = 400;

/**
 * The hover state of one field: `hover(p)` when the pointer is over a
 * placeholder (null when over none); the tooltip stays while the pointer is
 * on it.
 */
export function useParamHover() {
  const [shown, setShown] = useState<HoveredParam | null>(null);
  const timer = useRef<number | undefined>(undefined);
  const onTip = useRef(false);
  const cancel = () => {
    if (timer.current !== undefined) window.clearTimeout(timer.current);
    timer.current = undefined;
  };
  const hover = useCallback((p: HoveredParam | null) => {
    if (p) {
      cancel();
      setShown((cur) => (cur && cur.name === p.name && cur.rect.left === p.rect.left && cur.rect.bottom === p.rect.bottom ? cur : p));
      return;
    }
    if (timer.current !== undefined) return;
    timer.current = window.setTimeout(() => {
      timer.current = undefined;
      if (!onTip.current) setShown(null);
    }, HIDE_AFTER_MS);
  }, []);
  const tipEnter = useCallback(() => {
    onTip.current = true;
    cancel();
  }, []);
  const tipLeave = useCallback(() => {
    onTip.current = false;
    hover(null);
  }, [hover]);
  const close = useCallback(() => {
    cancel();
    onTip.current = false;
    setShown(null);
  }, []);
  useEffect(() => cancel, []);
  return { shown, hover, tipEnter, tipLeave, close };
}

export function ParamTooltip({
  hovered, props, onEnter, onLeave, onClose,
}: { hovered: HoveredParam; props: ParamTooltipProps; onEnter: () => void; onLeave: () => void; onClose: () => void }) {
  const te = useTexts(editorTexts);
  const x = (hovered.rect.left + hovered.rect.right) / 2;
  return createPortal(
    <div
      className="zevu-param-tooltip"
      role="tooltip"
      style={{ left: x, top: hovered.rect.bottom + 4 }}
      onMouseEnter={onEnter}
      onMouseLeave={onLeave}
    >
      <div className="zevu-param-tooltip-head">
        <span className="zevu-param-tooltip-name">{hovered.name}</span>
        <span className="zevu-param-tooltip-kind">{te(`tooltip.kind.${hovered.kind}`)}</span>
      </div>
      {props.describe(hovered.name)}
      {props.onOpenParamsDrawer && (
        <Button
          size="small"
          type="link"
          onClick={() => {
            onClose();
            props.onOpenParamsDrawer?.();
          }}
        >
          {te('tooltip.openDrawer')}
        </Button>
      )}
    </div>,
    document.body,
  );
}
