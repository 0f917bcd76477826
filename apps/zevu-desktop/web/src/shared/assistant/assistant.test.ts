import { afterEach, describe, expect, it } from 'vitest';
import { chooseAdapter, getAssistantState, isAssistantShortcut, openAssistant, registerChatAdapter, resetAssistantLayer, type ChatAdapter, type Registered } from './layer';

const ad = (sessionKey: string, contextId?: string, priority?: number): ChatAdapter => ({ sessionKey, contextId, priority, buildSystemPrompt: () => '', parseResponse: (text) => ({ text }) });
const list: Registered[] = [
  { order: 1, adapter: ad('page', 'rest', 10) },
  { order: 2, adapter: ad('scenario:1', 'scenario-editor', 100) },
  { order: 3, adapter: ad('send', 'send', 10) },
  { order: 4, adapter: ad('scenario:2', 'scenario-editor', 100) },
];

describe('the adapter shown', () => {
  it.each([
    ['nothing asked: the highest priority, the latest among equals', null, 'scenario:2'],
    ['a conversation', { sessionKey: 'page' }, 'page'],
    ['a context', { contextId: 'scenario-editor' }, 'scenario:2'],
    ['an unknown conversation of a known context', { sessionKey: 'gone', contextId: 'send' }, 'send'],
    ['an unknown conversation', { sessionKey: 'gone' }, undefined],
  ])('%s', (_n, request, want) => expect(chooseAdapter(list, request)?.sessionKey).toBe(want));
});

describe('the layer', () => {
  afterEach(resetAssistantLayer);
  it('closes when what it shows goes', () => {
    const a = registerChatAdapter(ad('a'));
    const b = registerChatAdapter(ad('b'));
    openAssistant({ sessionKey: 'a' });
    expect(getAssistantState().open).toBe(true);
    b.unregister();
    expect(getAssistantState().open).toBe(true);
    a.unregister();
    expect(getAssistantState().open).toBe(false);
    const c = registerChatAdapter(ad('c'));
    openAssistant({ sessionKey: 'c' });
    registerChatAdapter(ad('d'));
    c.unregister();
    expect(getAssistantState().open).toBe(false);
  });
});

describe('Ctrl+L', () => {
  const key = (over: Partial<Parameters<typeof isAssistantShortcut>[0]>) => ({ key: 'l', code: 'KeyL', ctrlKey: true, metaKey: false, altKey: false, shiftKey: false, target: null, ...over });
  const inEditor = { closest: (s: string) => (s === '.monaco-editor' ? {} : null) } as unknown as EventTarget;
  it.each([
    ['Ctrl+L', {}, true],
    ['Command+L', { ctrlKey: false, metaKey: true }, true],
    ['Ctrl+L in a Russian layout', { key: 'д' }, true],
    ['Ctrl+Shift+L (the logs folder)', { shiftKey: true, key: 'L' }, false],
    ['Ctrl+Alt+L', { altKey: true }, false],
    ['L alone', { ctrlKey: false }, false],
    ['Ctrl+K', { key: 'k', code: 'KeyK' }, false],
    ['inside a code editor', { target: inEditor }, false],
  ])('%s', (_n, over, want) => expect(isAssistantShortcut(key(over))).toBe(want));
});
