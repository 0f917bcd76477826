// A popover opened by a click (or Enter on its button) that Escape closes,
// giving the focus back to its button.
import { Popover, type PopoverProps } from 'antd';
import { useEffect, useRef, useState } from 'react';

export function ClickPopover(props: Omit<PopoverProps, 'open' | 'onOpenChange' | 'trigger'>) {
  const [open, setOpen] = useState(false);
  const opener = useRef<HTMLElement | null>(null);
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      setOpen(false);
      opener.current?.focus({ preventScroll: true });
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);
  return (
    <Popover
      {...props}
      trigger="click"
      open={open}
      onOpenChange={(next) => {
        if (next) opener.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
        setOpen(next);
      }}
    />
  );
}
