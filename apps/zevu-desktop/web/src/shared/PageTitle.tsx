import { useEffect, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

export const PAGE_TITLE_SLOT = 'page-header-title-container';

/** Puts its content into the header's title slot. */
export function PageTitle({ children }: { children: ReactNode }) {
  const [slot, setSlot] = useState<HTMLElement | null>(null);
  useEffect(() => setSlot(document.getElementById(PAGE_TITLE_SLOT)), []);
  return slot ? createPortal(<div style={{ marginTop: 10 }}>{children}</div>, slot) : null;
}
