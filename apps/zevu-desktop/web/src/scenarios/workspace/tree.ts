// The scenario tree as one list of rows (for the virtual list), where a
// dragged scenario goes, and the cached lists changed at once by a move.
import type { Model } from '../../api/models';

export type Scenario = Model<'ScenarioDto'>;
export type Group = Model<'ScenarioGroupDto'>;

/** The node of the scenarios without a group. */
export const ALL = 0;

/** A node's list: its scenarios, an error, or nothing yet (loading). */
export type NodeList = readonly Scenario[] | Error | undefined;

export type Row =
  | { type: 'node'; key: string; groupId: number; name: string; group: Group | null; expanded: boolean }
  | { type: 'scenario'; key: string; groupId: number; scenario: Scenario }
  | { type: 'loading'; key: string; groupId: number }
  | { type: 'error'; key: string; groupId: number; message: string }
  | { type: 'empty'; key: string; groupId: number };

export const nodeKey = (groupId: number) => `g:${groupId}`;

/** The groups whose name holds the search text (case ignored), by name. */
export function shownGroups(groups: readonly Group[], search: string): Group[] {
  const q = search.trim().toLowerCase();
  return groups
    .filter((g) => !q || (g.name ?? '').toLowerCase().includes(q))
    .sort((a, b) => (a.name ?? '').localeCompare(b.name ?? '') || (a.id ?? 0) - (b.id ?? 0));
}

/** What a node lists: "Все" the scenarios without a group, a group its own. */
export function nodeScenarios(groupId: number, list: readonly Scenario[]): Scenario[] {
  return groupId === ALL ? list.filter((s) => !s.groupId) : [...list];
}

export function flattenTree(input: { allName: string; groups: readonly Group[]; expanded: ReadonlySet<string>; list: (groupId: number) => NodeList }): Row[] {
  const rows: Row[] = [];
  const node = (groupId: number, name: string, group: Group | null) => {
    const key = nodeKey(groupId);
    const expanded = input.expanded.has(key);
    rows.push({ type: 'node', key, groupId, name, group, expanded });
    if (!expanded) return;
    const l = input.list(groupId);
    if (l === undefined) rows.push({ type: 'loading', key: `${key}:loading`, groupId });
    else if (l instanceof Error) rows.push({ type: 'error', key: `${key}:error`, groupId, message: l.message });
    else {
      const items = nodeScenarios(groupId, l);
      if (!items.length) rows.push({ type: 'empty', key: `${key}:empty`, groupId });
      for (const s of items) rows.push({ type: 'scenario', key: `${key}:s:${s.id}`, groupId, scenario: s });
    }
  };
  node(ALL, input.allName, null);
  for (const g of input.groups) if (g.id !== undefined) node(g.id, g.name ?? '', g);
  return rows;
}

// ---- moves ---------------------------------------------------------------------------

export interface DragItem {
  scenarioId: number;
  name: string;
  /** the node it was dragged from (ALL for none) */
  fromGroupId: number;
}

/** What a drop lands on: a group node or "Все", or a scenario item inside a node. */
export interface DropTarget {
  kind: 'node' | 'scenario';
  groupId: number;
}

export type Move = { kind: 'toGroup'; groupId: number } | { kind: 'ungroup' };

/** The move a drop asks for; null when it stays in its own node. */
export function resolveScenarioDndMove(item: DragItem, target: DropTarget | null | undefined): Move | null {
  if (!target || target.groupId === item.fromGroupId) return null;
  return target.groupId === ALL ? { kind: 'ungroup' } : { kind: 'toGroup', groupId: target.groupId };
}

/**
 * The cached lists after a move, at once: out of the source group's list,
 * onto the end of the target group's (when not there); in the list of "Все"
 * (which holds every scenario) the scenario's group changes.
 */
export function movedList(list: readonly Scenario[] | undefined, listGroupId: number, item: Scenario, from: number, to: number): Scenario[] | undefined {
  if (!list) return list;
  const id = item.id;
  if (listGroupId === ALL) {
    const changed = { ...item, groupId: to === ALL ? undefined : to };
    return list.some((s) => s.id === id) ? list.map((s) => (s.id === id ? { ...s, groupId: changed.groupId } : s)) : [...list, changed];
  }
  if (listGroupId === from) return list.filter((s) => s.id !== id);
  if (listGroupId === to) return list.some((s) => s.id === id) ? [...list] : [...list, { ...item, groupId: to }];
  return [...list];
}

// ---- the empty group's text -------------------------------------------------------------

export type TextPart = { text: string } | { br: true } | { link: string };

/** A text with "<br />" breaks and one "<0>…</0>" link, as parts. */
export function markedParts(text: string): TextPart[] {
  const out: TextPart[] = [];
  for (const piece of text.split(/(<br\s*\/?>|<0>.*?<\/0>)/s)) {
    if (!piece) continue;
    if (/^<br\s*\/?>$/.test(piece)) out.push({ br: true });
    else if (piece.startsWith('<0>')) out.push({ link: piece.slice(3, -4) });
    else out.push({ text: piece });
  }
  return out;
}
