// A row's "⋮" button and its actions menu. A list draws one on each of its
// rows, and the kit's menu with its trigger costs several times the button:
// so the menu is built on the button's first use, and the button, drawn
// again inside it, keeps the focus. Escape closes the menu from the button or
// the menu itself (a row may keep its keys from the page, and the kit's own
// Escape listens on the page).
import { MoreOutlined } from '@ant-design/icons';
import { Dropdown, type MenuProps } from 'antd';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import './iconButton.css';

export interface MenuButtonProps {
  items: MenuProps['items'];
  /** a click on any item (after the item's own onClick), with the menu's button (where a dialog the item opens gives the focus back); the menu closes */
  onClick?: (info: Parameters<NonNullable<MenuProps['onClick']>>[0], button: HTMLButtonElement | null) => void;
  /** the button's accessible name */
  label: string;
  className?: string;
  /** the class of the menu's pop-up */
  rootClassName?: string;
  /** -1 where the row itself takes the focus (a tree's rows) */
  tabIndex?: number;
  /** the button drawn disabled (a read-only broker's rows) */
  disabled?: boolean;
}

export function MenuButton({ items, onClick, label, className, rootClassName, tabIndex, disabled }: MenuButtonProps) {
  const [built, setBuilt] = useState(false);
  const [open, setOpen] = useState(false);
  const opener = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (built) opener.current?.focus({ preventScroll: true });
  }, [built]);
  const onEscape = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || !open) return;
    e.preventDefault();
    setOpen(false);
    opener.current?.focus({ preventScroll: true });
  };
  const empty = !items?.length;
  const button = (
    <button
      type="button"
      ref={opener}
      aria-label={label}
      tabIndex={tabIndex}
      disabled={disabled}
      aria-haspopup="menu"
      aria-expanded={open}
      className={`zevu-icon-button ${className ?? ''}`}
      onKeyDown={onEscape}
      onClick={
        built || empty
          ? undefined
          : () => {
              setBuilt(true);
              setOpen(true);
            }
      }
    >
      <MoreOutlined />
    </button>
  );
  if (!built) return button;
  return (
    <Dropdown
      trigger={['click']}
      open={open}
      onOpenChange={setOpen}
      rootClassName={rootClassName}
      disabled={empty || disabled}
      menu={{
        items,
        onKeyDown: onEscape,
        onClick: (e) => {
          setOpen(false);
          onClick?.(e, opener.current);
        },
      }}
    >
      {button}
    </Dropdown>
  );
}
