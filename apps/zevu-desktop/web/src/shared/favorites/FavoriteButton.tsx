// The star buttons of the list screens.
import { useTexts, type KeyOf } from '../../i18n';
import { favoriteTexts } from './texts';
import { StarFilled, StarOutlined } from '@ant-design/icons';
import { Button, Tooltip } from 'antd';
import type { MouseEvent } from 'react';
import type { Favorite } from './favorites';
import { useFavoriteChange, useIsFavorite } from './useFavorite';

interface StarProps {
  favorite: Favorite;
  /** whether it is a favourite now; read with IsFavorite when not given */
  isFavorite?: boolean;
  addedText?: KeyOf<typeof favoriteTexts>;
  removedText?: KeyOf<typeof favoriteTexts>;
}

function useStar({ favorite, isFavorite, addedText, removedText }: StarProps) {
  const read = useIsFavorite(favorite, isFavorite === undefined);
  const change = useFavoriteChange();
  const on = isFavorite ?? read.data === true;
  const toggle = () => change.mutate({ favorite, remove: on, addedText, removedText });
  return { on, toggle, busy: change.isPending };
}

/** A small star button, filled for a favourite. */
export function FavoriteButton(props: StarProps) {
  const t = useTexts(favoriteTexts);
  const { on, toggle, busy } = useStar(props);
  const label = on ? t('remove') : t('add');
  return (
    <Tooltip title={label}>
      <Button
        type="text"
        size="small"
        className="zevu-favorite-button"
        data-favorite={on}
        aria-label={label}
        aria-pressed={on}
        disabled={busy}
        icon={on ? <StarFilled style={{ color: 'var(--zevu-star)' }} /> : <StarOutlined />}
        onClick={toggle}
      />
    </Tooltip>
  );
}

/** The star of a table cell: a click toggles the favourite and never reaches the row. */
export function FavoriteCellContent(props: StarProps) {
  const t = useTexts(favoriteTexts);
  const { on, toggle, busy } = useStar(props);
  const label = on ? t('remove') : t('add');
  const click = (e: MouseEvent) => {
    e.stopPropagation();
    e.preventDefault();
    if (!busy) toggle();
  };
  return (
    <span
      role="button"
      tabIndex={0}
      className="zevu-favorite-cell"
      data-favorite={on}
      aria-label={label}
      aria-pressed={on}
      title={label}
      style={{ fontSize: 20, opacity: on ? 1 : 0.6, cursor: 'pointer' }}
      onClick={click}
      onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && (e.stopPropagation(), e.preventDefault(), !busy && toggle())}
    >
      {on ? <StarFilled style={{ color: 'var(--zevu-star)' }} /> : <StarOutlined />}
    </span>
  );
}
