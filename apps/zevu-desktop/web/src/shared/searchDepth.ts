// The search-depth value of the family pages' message searches.
export const DEFAULT_SEARCH_DEPTH = 5000;
export const MAX_SEARCH_DEPTH = 5000;

/** What the input may hold while typing: at most 4 digits, never above 5000 (null: refuse the keystroke). */
export function acceptDepthInput(text: string): string | null {
  if (text === '') return '';
  if (!/^\d{1,4}$/.test(text)) return null;
  return Number(text) > MAX_SEARCH_DEPTH ? null : text;
}

/** The depth an input or address value means: an emptied or unreadable one is 5000. */
export function depthValue(text: string | null | undefined, fallback = DEFAULT_SEARCH_DEPTH): number {
  if (text === null || text === undefined || text.trim() === '') return fallback;
  if (!/^\d+$/.test(text.trim())) return fallback;
  return Math.min(Number(text.trim()), MAX_SEARCH_DEPTH);
}
