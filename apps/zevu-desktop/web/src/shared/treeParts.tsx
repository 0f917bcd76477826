// The parts of a row of a side tree (the API client's collections, the
// scenario groups): the expander and the row's "⋮" menu, neither of which
// passes its click on to the row.
import { DownOutlined, MoreOutlined, RightOutlined } from '@ant-design/icons';
import { Button, Dropdown, type MenuProps } from 'antd';

export function TreeExpander({ open, className, label, onToggle }: { open: boolean; className: string; label: string; onToggle: () => void }) {
  return (
    <button
      type="button"
      className={className}
      aria-label={label}
      aria-expanded={open}
      onClick={(e) => {
        e.stopPropagation();
        onToggle();
      }}
    >
      {open ? <DownOutlined /> : <RightOutlined />}
    </button>
  );
}

/** The row's menu button; none without entries. `draggable`: the row drags, and the button keeps its pointer to itself. */
export function TreeRowMenu({ items, onClick, className, label, draggable }: {
  items: MenuProps['items'];
  onClick: MenuProps['onClick'];
  className: string;
  label: string;
  draggable?: boolean;
}) {
  if (!items?.length) return null;
  const stop = (e: { stopPropagation: () => void }) => e.stopPropagation();
  return (
    <Dropdown menu={{ items, onClick }} trigger={['click']}>
      <Button
        type="text"
        size="small"
        className={className}
        aria-label={label}
        icon={<MoreOutlined />}
        onClick={stop}
        {...(draggable ? { onPointerDown: stop, onDoubleClick: stop } : {})}
      />
    </Dropdown>
  );
}
