// The single-line input that may hold parameters: "{{name}}" runs and
// ":name" path parameters are drawn as chips (the text is drawn behind a
// transparent input, so the caret and selection stay the browser's own),
// the cursor is reported to the parameter tracker and a tooltip explains a
// chip under the pointer.
import { forwardRef, useCallback, useImperativeHandle, useLayoutEffect, useRef, type InputHTMLAttributes } from 'react';
import { ParamTooltip, useParamHover } from './ParamTooltip';
import { findInputRuns } from './placeholders';
import { variableKind } from './tooltipModel';
import type { CursorReport, ParamTooltipProps } from './types';
import './editor.css';

export interface ParamInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange' | 'defaultValue'> {
  value?: string;
  onChange?: (text: string) => void;
  /** the form field the input edits, reported with the cursor (and "url" decides the variable kinds) */
  anchorFieldName?: string;
  setCursorParams?: (c: CursorReport) => void;
  paramTooltipProps?: ParamTooltipProps;
  /** mark ":name" path parameters too (on by default in the field "url") */
  pathParams?: boolean;
}

export const ParamInput = forwardRef<HTMLInputElement | null, ParamInputProps>(function ParamInput(
  { value = '', onChange, anchorFieldName, setCursorParams, paramTooltipProps, pathParams, className, onSelect, onKeyUp, onClick, onScroll, ...rest },
  ref,
) {
  const input = useRef<HTMLInputElement | null>(null);
  const mirror = useRef<HTMLDivElement | null>(null);
  useImperativeHandle(ref, () => input.current as HTMLInputElement);
  const hover = useParamHover();
  const withPaths = pathParams ?? anchorFieldName === 'url';
  const runs = findInputRuns(value).filter((r) => withPaths || r.kind === 'braces');

  const sync = useCallback(() => {
    if (mirror.current && input.current) mirror.current.scrollLeft = input.current.scrollLeft;
  }, []);
  useLayoutEffect(sync, [value, sync]);

  const report = () => {
    const el = input.current;
    if (!el || !setCursorParams) return;
    setCursorParams({ fieldName: anchorFieldName, anchor: { row: 0, column: el.selectionStart ?? value.length } });
  };

  const frame = useRef(0);
  const onMouseMove = (e: React.MouseEvent) => {
    if (!paramTooltipProps?.onOpenParamsDrawer) return;
    const x = e.clientX;
    const y = e.clientY;
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      const chips = mirror.current?.querySelectorAll<HTMLElement>('[data-run]') ?? [];
      for (const chip of chips) {
        const r = chip.getBoundingClientRect();
        if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) {
          const run = runs[Number(chip.dataset.run)];
          if (!run) break;
          hover.hover({ name: run.name, kind: variableKind(anchorFieldName, value, run.start, run.kind === 'path'), rect: r });
          return;
        }
      }
      hover.hover(null);
    });
  };

  const parts: React.ReactNode[] = [];
  let pos = 0;
  runs.forEach((r, i) => {
    if (r.start > pos) parts.push(value.slice(pos, r.start));
    parts.push(
      <span key={i} data-run={i} className={r.kind === 'path' ? 'zevu-param-chip-path' : 'zevu-param-chip'}>
        {value.slice(r.start, r.end)}
      </span>,
    );
    pos = r.end;
  });
  parts.push(value.slice(pos));

  return (
    <div className={`zevu-param-input ${className ?? ''}`} onMouseMove={onMouseMove} onMouseLeave={() => hover.hover(null)}>
      <div className="zevu-param-input-mirror" ref={mirror} aria-hidden="true">
        {parts}
        {'\u200b'}
      </div>
      <input
        {...rest}
        ref={input}
        value={value}
        spellCheck={false}
        onChange={(e) => {
          onChange?.(e.target.value);
          sync();
        }}
        onSelect={(e) => {
          report();
          sync();
          onSelect?.(e);
        }}
        onKeyUp={(e) => {
          report();
          onKeyUp?.(e);
        }}
        onClick={(e) => {
          report();
          onClick?.(e);
        }}
        onScroll={(e) => {
          sync();
          onScroll?.(e);
        }}
      />
      {hover.shown && paramTooltipProps && (
        <ParamTooltip hovered={hover.shown} props={paramTooltipProps} onEnter={hover.tipEnter} onLeave={hover.tipLeave} onClose={hover.close} />
      )}
    </div>
  );
});
