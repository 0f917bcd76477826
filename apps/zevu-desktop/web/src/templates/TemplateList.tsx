// A list of template headers: the name, the "СЦН" mark of a scenario
// template and, when given, each entry's menu. Virtualised: the page holds
// the entries in view and a few around them, however long the list.
import { useVirtualizer } from '@tanstack/react-virtual';
import { Tag, Tooltip, type MenuProps } from 'antd';
import { useRef } from 'react';
import { useTexts } from '../i18n';
import { MenuButton } from '../shared/MenuButton';
import type { TemplateHeader } from './api';
import { templatesTexts } from './texts';

const ROW = 40;

export interface TemplateListProps {
  items: readonly TemplateHeader[];
  selected?: number | null;
  onSelect: (id: number) => void;
  /** the entry's menu; none: no menu button */
  menu?: (h: TemplateHeader) => MenuProps['items'];
  label: string;
  className?: string;
}

/** Headers whose name contains the search text, letter case aside. */
export function filterHeaders(items: readonly TemplateHeader[], search: string): TemplateHeader[] {
  const q = search.trim().toLocaleLowerCase();
  return q ? items.filter((h) => (h.name ?? '').toLocaleLowerCase().includes(q)) : [...items];
}

export function TemplateList({ items, selected, onSelect, menu, label, className }: TemplateListProps) {
  const t = useTexts(templatesTexts);
  const scroller = useRef<HTMLDivElement | null>(null);
  const v = useVirtualizer({ count: items.length, getScrollElement: () => scroller.current, estimateSize: () => ROW, overscan: 8 });
  return (
    <div ref={scroller} className={`zevu-template-list ${className ?? ''}`}>
      <ul aria-label={label} style={{ height: v.getTotalSize(), position: 'relative', margin: 0, padding: 0, listStyle: 'none' }}>
        {v.getVirtualItems().map((row) => {
          const h = items[row.index];
          const name = h.name ?? '';
          const current = h.id === selected;
          return (
            <li
              key={h.id}
              data-index={row.index}
              data-template={h.id}
              className={`zevu-template-item${current ? ' zevu-template-item-selected' : ''}`}
              style={{ position: 'absolute', top: 0, left: 0, right: 0, height: ROW, transform: `translateY(${row.start}px)` }}
            >
              <button type="button" className="zevu-template-name" aria-current={current ? 'true' : undefined} onClick={() => onSelect(h.id)} title={name}>
                <span className="zevu-template-name-text">{name}</span>
                {h.internal ? (
                  <Tooltip title={t('list.internalHint')}>
                    <Tag className="zevu-template-internal" color="purple">{t('list.internal')}</Tag>
                  </Tooltip>
                ) : null}
              </button>
              {menu ? <MenuButton items={menu(h)} rootClassName="zevu-template-menu" className="zevu-template-actions" label={t('list.actions', { name })} /> : null}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
