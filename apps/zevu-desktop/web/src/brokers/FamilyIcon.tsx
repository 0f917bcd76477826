// The family icons of the tiles and the sidebar: a small lettered badge in
// the family's colour.
const LOOK: Record<string, { letters: string; color: string }> = {
  KAFKA: { letters: 'K', color: '#231f20' },
  ARTEMIS: { letters: 'A', color: '#b21f24' },
  RABBITMQ: { letters: 'R', color: '#ff6600' },
  REDIS: { letters: 'Rd', color: '#d82c20' },
  NATS: { letters: 'N', color: '#27aae1' },
  ETCD: { letters: 'E', color: '#419eda' },
  TARANTOOL: { letters: 'T', color: '#e32636' },
};

export function FamilyIcon({ type, size = 24 }: { type: string | undefined; size?: number }) {
  const look = LOOK[type ?? ''] ?? { letters: '?', color: '#888' };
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
