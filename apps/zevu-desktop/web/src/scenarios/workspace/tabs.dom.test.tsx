// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { DialogHost } from './dialogs';
import { openScenario, tabs } from './state';
import { TabBar } from './TabBar';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
window.matchMedia ??= ((q: string) => ({ matches: false, media: q, onchange: null, addListener() {}, removeListener() {}, addEventListener() {}, removeEventListener() {}, dispatchEvent: () => false })) as typeof window.matchMedia;

const titles = () => tabs.get().tabs.map((t) => t.title);
const closeButton = (title: string) => document.querySelector<HTMLButtonElement>(`[data-title="${title}"] .zevu-scn-tab-close`);
const click = async (el: Element | null) => {
  if (!el) throw new Error('nothing to click');
  await act(async () => el.dispatchEvent(new MouseEvent('click', { bubbles: true })));
};
const button = (text: string) => [...document.querySelectorAll<HTMLButtonElement>('.zevu-scn-close-tab button')].find((b) => b.textContent === text) ?? null;

describe('closing a scenario tab', () => {
  let root: Root;
  let host: HTMLDivElement;
  beforeEach(async () => {
    tabs.dispatch({ type: 'reset', state: { tabs: [], activeTabId: null, dedupeKeyByTabId: {} } });
    openScenario({ id: 1, name: 'clean' }, true);
    openScenario({ id: 2, name: 'edited' }, true);
    const edited = tabs.get().tabs.find((t) => t.title === 'edited');
    tabs.dispatch({ type: 'setDirty', id: edited?.id ?? '', dirty: true });
    host = document.createElement('div');
    document.body.appendChild(host);
    root = createRoot(host);
    await act(async () =>
      root.render(
        <>
          <TabBar />
          <DialogHost />
        </>,
      ),
    );
  });
  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
    document.body.innerHTML = '';
  });

  it('closes a tab without unsaved changes at once', async () => {
    await click(closeButton('clean'));
    expect(titles()).toEqual(['edited']);
    expect(document.querySelector('.zevu-scn-close-tab')).toBeNull();
  });

  it('asks before closing a tab with unsaved changes: "Отмена" keeps it, "Подтвердить" closes it', async () => {
    expect(document.querySelector('[data-title="edited"] [aria-label="Есть несохранённые изменения"]')).not.toBeNull();
    await click(closeButton('edited'));
    expect(document.querySelector('.zevu-scn-close-tab')?.textContent).toContain('У вас есть несохранённые изменения. Вы уверены, что хотите закрыть вкладку?');
    await click(button('Отмена'));
    expect(titles()).toEqual(['clean', 'edited']);
    await click(closeButton('edited'));
    await click(button('Подтвердить'));
    expect(titles()).toEqual(['clean']);
  });

  it('keeps the tabs in the page\'s local storage, without their unsaved marks', () => {
    const stored = JSON.parse(localStorage.getItem('zevu-workspace-tabs:scenarios') ?? '{}');
    expect(stored.version).toBe(1);
    expect(stored.state.tabs.map((t: { title: string; entityId: number; kind: string }) => [t.title, t.entityId, t.kind])).toEqual([
      ['clean', 1, 'scenario'],
      ['edited', 2, 'scenario'],
    ]);
    expect(stored.state.tabs.some((t: object) => 'isDirty' in t)).toBe(false);
    expect(Object.values(stored.state.dedupeKeyByTabId)).toEqual(['scenario:1', 'scenario:2']);
  });
});
