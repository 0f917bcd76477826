import { describe, expect, it } from 'vitest';
import { shapes } from '../api/gen/operations';
import type { Shape } from '../api/runtime';
import { DEFAULT_SEARCH_SETTINGS, mergeSearchSettings } from '../shared/settings';

// The member names of a record of the interface description, nested records followed.
function membersOf(shape: Shape | undefined): Record<string, Shape> {
  if (shape && typeof shape === 'object' && 'r' in shape) return membersOf(shapes[shape.r as string]);
  if (shape && typeof shape === 'object' && 'o' in shape) return shape.o as Record<string, Shape>;
  return {};
}

function unknownMembers(value: Record<string, unknown>, shape: Shape | undefined, at = ''): string[] {
  const members = membersOf(shape);
  return Object.entries(value).flatMap(([k, v]) => {
    if (!(k in members)) return [`${at}${k}`];
    return v && typeof v === 'object' && !Array.isArray(v) ? unknownMembers(v as Record<string, unknown>, members[k], `${at}${k}.`) : [];
  });
}

describe('message-search settings', () => {
  it('the defaults use only the stored record\'s member names', () => {
    expect(unknownMembers(DEFAULT_SEARCH_SETTINGS, { r: 'UserSearchSettings' } as Shape)).toEqual([]);
  });

  it.each([
    ['nothing stored', undefined, DEFAULT_SEARCH_SETTINGS],
    ['a stored depth', { searchDepth: 100 }, { ...DEFAULT_SEARCH_SETTINGS, searchDepth: 100 }],
    [
      'one Kafka member stored',
      { kafkaSearchSettings: { seekType: 'TIMESTAMP' } },
      { ...DEFAULT_SEARCH_SETTINGS, kafkaSearchSettings: { ...DEFAULT_SEARCH_SETTINGS.kafkaSearchSettings, seekType: 'TIMESTAMP' } },
    ],
    [
      'a stored false kept',
      { rabbitSearchSettings: { onlyDurable: true, onlyNotEmpty: false } },
      { ...DEFAULT_SEARCH_SETTINGS, rabbitSearchSettings: { ...DEFAULT_SEARCH_SETTINGS.rabbitSearchSettings, onlyDurable: true } },
    ],
    ['null members keep the defaults', { searchDepth: null, artemisSearchSettings: null }, DEFAULT_SEARCH_SETTINGS],
    ['a family without defaults taken as stored', { natsSearchSettings: { a: 1 } }, { ...DEFAULT_SEARCH_SETTINGS, natsSearchSettings: { a: 1 } }],
    ['not a record', 'broken', DEFAULT_SEARCH_SETTINGS],
  ])('%s', (_what, stored, expected) => {
    expect(mergeSearchSettings(stored)).toEqual(expected);
  });
});
