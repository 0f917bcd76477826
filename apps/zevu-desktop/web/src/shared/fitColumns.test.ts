// The widths of a list's titled columns in the room its pane has.
import { describe, expect, it } from 'vitest';
import { fitWidths, type TitleRoom } from './fitColumns';

const columns: TitleRoom[] = [
  { base: 100, whole: 130, line: 180 },
  { base: 90, whole: 100, line: 140 },
  { base: 80, whole: 80, line: 60 },
];
// The bases take 270 px, showing every title whole 310 px, on one line 400 px (the third never less than its base).

describe('fitWidths', () => {
  it.each([
    ['less room than the bases: the bases', 200, [100, 90, 80]],
    ['just the bases', 370, [100, 90, 80]],
    ['room for one title whole: the one that needs least', 385, [100, 100, 80]],
    ['room for all titles whole but not one more pixel', 410, [130, 100, 80]],
    ['room beyond that: one line for the title that needs least more', 460, [130, 140, 80]],
    ['room for every title on one line: the rest stays for the name', 900, [180, 140, 80]],
  ])('%s', (_what, room, widths) => {
    // 100 px stay for the column that takes the rest.
    expect(fitWidths(columns, room, 100)).toEqual(widths);
  });

  it('gives no column less than its base, whatever was measured', () => {
    expect(fitWidths([{ base: 120, whole: 0, line: 0 }], 1000, 100)).toEqual([120]);
  });
});
