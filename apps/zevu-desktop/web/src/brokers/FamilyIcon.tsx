// The family icons of the tiles and the sidebar: a small lettered badge in
// the family's colour (the family's manifest gives both).
import { useAreas } from '../frame/areaIndex';

export function FamilyIcon({ type, size = 24 }: { type: string | undefined; size?: number }) {
  const look = useAreas().family(type)?.family.icon ?? { letters: '?', color: '#888' };
  return (
    <span
      className="zevu-family-icon"
      data-family={type}
      aria-hidden
      style={{ width: size, height: size, lineHeight: `${size}px`, background: look.color, fontSize: size * 0.45 }}
    >
      {look.letters}
    </span>
  );
}
