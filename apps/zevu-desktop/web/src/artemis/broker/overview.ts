// Values of the broker's overview as the page shows them.

/**
 * The broker gives the disk store's use as a fraction of the disk
 * (0.7239054970703005); the overview shows it in percent, to two places
 * ("72.39"), and nothing when the broker gave none.
 */
export function diskStorePercent(fraction: number | undefined | null): string {
  if (fraction === undefined || fraction === null || !Number.isFinite(fraction)) return '';
  return String(Math.round(fraction * 10000) / 100);
}
