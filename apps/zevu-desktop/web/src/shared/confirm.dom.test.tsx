// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ConfirmHost, confirmDialog } from './confirm';

const failures = vi.hoisted(() => [] as unknown[]);
vi.mock('./toast', () => ({ showFailure: async (e: unknown) => void failures.push(e) }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const question = () => document.querySelector('.zevu-confirm .ant-modal-confirm-content')?.textContent ?? null;
// Open: drawn and not hidden (the kit hides a closed dialog, then takes it out).
const shown = () => {
  const wrap = document.querySelector('.zevu-confirm')?.closest<HTMLElement>('.ant-modal-wrap');
  return !!wrap && wrap.style.display !== 'none';
};
const button = (text: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('.zevu-confirm button')].find((b) => b.textContent?.replace(/\s/g, '') === text);

describe('the confirmation dialog', () => {
  let root: Root | null = null;
  const mount = async () => {
    root = createRoot(document.body.appendChild(document.createElement('div')));
    await act(async () => root!.render(<ConfirmHost />));
  };
  afterEach(async () => {
    await act(async () => root?.unmount());
    root = null;
    failures.length = 0;
    document.body.innerHTML = '';
  });

  it('asked for before its host is there, opens when the host comes (the latest question)', async () => {
    confirmDialog({ message: 'first?' });
    confirmDialog({ message: 'second?' });
    expect(question()).toBeNull();
    await mount();
    expect(question()).toBe('second?');
  });

  it('an answer that fails shows its failure and the dialog does not stay open idle', async () => {
    await mount();
    const error = new Error('the delete failed');
    const onConfirm = vi.fn(async () => {
      throw error;
    });
    await act(async () => confirmDialog({ message: 'delete?', onConfirm }));
    expect(question()).toBe('delete?');
    expect(shown()).toBe(true);
    await act(async () => button('Подтвердить')!.click());
    await vi.waitFor(() => expect(failures).toEqual([error]));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(shown()).toBe(false));
  });
});
