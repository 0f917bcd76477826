// Byte sizes as every broker page shows them.
const UNITS = ['KB', 'MB', 'GB', 'TB', 'PB', 'EB', 'ZB', 'YB'];

function amount(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'bigint') return Number(value);
  if (typeof value === 'string' && /^\s*\d+(\.\d+)?\s*$/.test(value)) return Number(value);
  return null;
}

const twoDecimals = (n: number) => String(Number(n.toFixed(2)));

/**
 * "512 Bytes", "1.5 KB", "3.14 GB": below 1024 the count with "Bytes", else
 * the largest unit that leaves at least 1, to two decimals without trailing
 * zeros. A negative or unreadable value gives "-Bytes".
 */
export function formatBytes(value: unknown): string {
  const n = amount(value);
  if (n === null || n < 0) return '-Bytes';
  if (n < 1024) return `${n} Bytes`;
  const k = Math.min(Math.floor(Math.log(n) / Math.log(1024)), UNITS.length);
  return `${twoDecimals(n / 1024 ** k)} ${UNITS[k - 1]}`;
}

/** The exact count with its thousands separated by blanks: "1 536". */
export function groupThousands(n: number): string {
  const [whole, frac] = String(n).split('.');
  const grouped = whole.replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
  return frac ? `${grouped}.${frac}` : grouped;
}

/** As formatBytes, followed by the exact count: "1.5 KB (1 536 Bytes)". */
export function formatBytesExact(value: unknown): string {
  const n = amount(value);
  if (n === null || n < 0) return '-Bytes';
  if (n < 1024) return formatBytes(n);
  return `${formatBytes(n)} (${groupThousands(n)} Bytes)`;
}
