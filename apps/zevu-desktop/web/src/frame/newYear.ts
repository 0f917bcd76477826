/** The New-Year season: 15 December to 15 January, both included, by the local date. */
export function inNewYearSeason(d: Date): boolean {
  const m = d.getMonth();
  const day = d.getDate();
  return (m === 11 && day >= 15) || (m === 0 && day <= 15);
}

/** Whether the decoration is on; the first visit in a season stores "true". */
export function newYearOn(d: Date, storage: Pick<Storage, 'getItem' | 'setItem'> | undefined): boolean {
  if (!inNewYearSeason(d)) return false;
  const stored = storage?.getItem('isActiveNYTheme');
  if (stored === null || stored === undefined) {
    storage?.setItem('isActiveNYTheme', 'true');
    return true;
  }
  return stored !== 'false';
}
