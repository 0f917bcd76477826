// A popover opened by a click (or Enter on its button) inside a drawer: its
// first field takes the focus; Escape closes the popover alone and gives
// the focus back to its button, the drawer stays open (the drawer's own
// Escape would otherwise take the key: the popover's content is the
// drawer's child).
import { Popover, type PopoverProps } from 'antd';
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';

const FOCUSABLE = 'input:not([disabled]), textarea:not([disabled]), button:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function InnerPopover({ children, content, ...props }: Omit<PopoverProps, 'open' | 'onOpenChange' | 'trigger' | 'children' | 'content'> & { children: ReactNode; content: ReactNode }) {
  const [open, setOpen] = useState(false);
  const opener = useRef<HTMLElement | null>(null);
  const body = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!open) return;
    const id = requestAnimationFrame(() => body.current?.querySelector<HTMLElement>(FOCUSABLE)?.focus({ preventScroll: true }));
    return () => cancelAnimationFrame(id);
  }, [open]);
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || !open) return;
    e.stopPropagation();
    setOpen(false);
    opener.current?.focus({ preventScroll: true });
  };
  return (
    <Popover
      {...props}
      content={
        <div ref={body} onKeyDown={onKeyDown}>
          {content}
        </div>
      }
      trigger="click"
      open={open}
      onOpenChange={(next) => {
        if (next) opener.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
        setOpen(next);
      }}
    >
      <span className="zevu-inner-popover-trigger" onKeyDown={onKeyDown}>
        {children}
      </span>
    </Popover>
  );
}
