import { describe, expect, it } from 'vitest';
import { emptyTabs, hasUnsaved, persistable, restore, tabsReducer, type TabAction, type TabState, type WorkspaceTab } from './workspaceTabs';

const req = (id: number, title = `R${id}`): Extract<TabAction, { type: 'open' }>['tab'] => ({ id: `t${id}`, kind: 'request', title, requestId: id, entityId: null, protocol: 'HTTP' });

function run(actions: TabAction[], from: TabState = emptyTabs): TabState {
  return actions.reduce(tabsReducer, from);
}

const summary = (s: TabState) => s.tabs.map((t) => `${t.title}${t.isPreview ? '~' : ''}${t.isDirty ? '*' : ''}${t.id === s.activeTabId ? '!' : ''}`).join(' ');

describe('workspace tabs', () => {
  it.each<[string, TabAction[], string]>([
    ['one click opens a preview tab', [{ type: 'open', tab: req(1) }], 'R1~!'],
    ['the same request twice activates its tab', [{ type: 'open', tab: req(1) }, { type: 'open', tab: req(2), pinned: true }, { type: 'open', tab: { ...req(1), id: 'other' } }], 'R1~! R2'],
    ['two requests by single clicks leave one preview tab showing the second', [{ type: 'open', tab: req(1) }, { type: 'open', tab: req(2) }], 'R2~!'],
    ['a double click opens pinned', [{ type: 'open', tab: req(1), pinned: true }, { type: 'open', tab: req(2) }], 'R1 R2~!'],
    ['a double click on the preview pins it', [{ type: 'open', tab: req(1) }, { type: 'open', tab: req(1), pinned: true }], 'R1!'],
    ['an edited preview becomes normal; the next click opens a new preview', [{ type: 'open', tab: req(1) }, { type: 'setDirty', id: 't1', dirty: true }, { type: 'open', tab: req(2) }], 'R1* R2~!'],
    ['closing the active last tab activates the one before it', [{ type: 'open', tab: req(1), pinned: true }, { type: 'open', tab: req(2), pinned: true }, { type: 'close', id: 't2' }], 'R1!'],
    ['closing the active middle tab activates the one now in its place', [1, 2, 3].map((n) => ({ type: 'open' as const, tab: req(n), pinned: true })).concat([{ type: 'activate', id: 't2' } as never, { type: 'close', id: 't2' } as never]), 'R1 R3!'],
    ['closing a tab that is not active keeps the active one', [{ type: 'open', tab: req(1), pinned: true }, { type: 'open', tab: req(2), pinned: true }, { type: 'close', id: 't1' }], 'R2!'],
    ['reordering moves a tab', [1, 2, 3].map((n) => ({ type: 'open' as const, tab: req(n), pinned: true })).concat([{ type: 'move', from: 2, to: 0 } as never]), 'R3! R1 R2'],
  ])('%s', (_name, actions, expected) => {
    expect(summary(run(actions))).toBe(expected);
  });

  it('closing the only tab leaves none active', () => {
    const s = run([{ type: 'open', tab: req(1) }, { type: 'close', id: 't1' }]);
    expect(s).toEqual(emptyTabs);
  });

  it('the reused preview tab keeps its id and takes the new key; the old key no longer finds it', () => {
    const s = run([{ type: 'open', tab: req(1) }, { type: 'open', tab: req(2) }]);
    expect(s.tabs.map((t) => t.id)).toEqual(['t1']);
    expect(s.dedupeKeyByTabId).toEqual({ t1: 'request:2' });
    expect(summary(tabsReducer(s, { type: 'open', tab: req(1) }))).toBe('R1~!');
  });

  it('a stored draft gets its request id and key', () => {
    const s = run([{ type: 'open', pinned: true, tab: { ...req(-1, 'New HTTP request'), isDraft: true } }]);
    const u = tabsReducer(s, { type: 'update', id: 't-1', patch: { requestId: 9, isDraft: false, title: 'Saved' } });
    expect(u.dedupeKeyByTabId).toEqual({ 't-1': 'request:9' });
    expect(u.tabs[0]).toMatchObject({ requestId: 9, isDraft: false, title: 'Saved' });
  });

  it('keeps tabs without dirty marks and reads them back; refuses other versions and junk', () => {
    const s = run([{ type: 'open', tab: req(1), pinned: true }, { type: 'setDirty', id: 't1', dirty: true }, { type: 'open', tab: { ...req(2), kind: 'collection', requestId: null, entityId: 2 } }]);
    const text = persistable(s);
    expect(JSON.parse(text).state.tabs[0]).not.toHaveProperty('isDirty');
    const back = restore(text);
    expect(summary(back)).toBe('R1 R2~!');
    expect(back.dedupeKeyByTabId).toEqual({ t1: 'request:1', t2: 'collection:2' });
    expect(restore(JSON.stringify({ version: 2, state: s }))).toEqual(emptyTabs);
    expect(restore('{not json')).toEqual(emptyTabs);
    expect(restore(JSON.stringify({ version: 1, state: { tabs: [{ id: 'x', kind: 'nope' }, null], activeTabId: 'x' } }))).toEqual(emptyTabs);
  });

  it('unsaved while a tab is dirty or a draft has content', () => {
    const s = run([{ type: 'open', tab: req(1), pinned: true }, { type: 'open', pinned: true, tab: { ...req(-1), isDraft: true } }]);
    const draftContent = (t: WorkspaceTab) => t.requestId === -1;
    expect(hasUnsaved(s, () => false)).toBe(false);
    expect(hasUnsaved(s, draftContent)).toBe(true);
    expect(hasUnsaved(tabsReducer(s, { type: 'setDirty', id: 't1', dirty: true }), () => false)).toBe(true);
  });
});
