// @vitest-environment jsdom
// A drawer's footer: the closing button always answers, the primary one only
// while the form may be applied and not while it is being applied; the
// page's own steps sit between them, in the tab order too.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DrawerFooter } from './DrawerFooter';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const host = document.createElement('div');
document.body.append(host);
const root = createRoot(host);
afterEach(() => act(() => root.render(null)));

const buttons = () => [...host.querySelectorAll('button')];
const named = (text: string) => buttons().find((b) => b.textContent === text)!;

describe('DrawerFooter', () => {
  it.each([
    ['ready', { disabled: false, busy: false }, 1],
    ['not yet valid', { disabled: true, busy: false }, 0],
    ['being applied', { disabled: false, busy: true }, 0],
  ])('%s: the primary button applies %d times, the closing one always closes', (_what, state, applied) => {
    const onCancel = vi.fn();
    const onSubmit = vi.fn();
    act(() => root.render(<DrawerFooter cancel="Отмена" onCancel={onCancel} submit="Применить" onSubmit={onSubmit} {...state} />));
    act(() => named('Применить').click());
    act(() => named('Отмена').click());
    expect(onSubmit).toHaveBeenCalledTimes(applied);
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(named('Применить').classList.contains('ant-btn-loading')).toBe(state.busy);
    expect(named('Применить').classList.contains('ant-btn-primary')).toBe(true);
  });

  it('puts the page\'s own buttons between closing and applying', () => {
    act(() =>
      root.render(
        <DrawerFooter cancel="Отмена" onCancel={() => {}} submit="Сохранить" onSubmit={() => {}}>
          <button type="button">Назад</button>
          <button type="button">Далее</button>
        </DrawerFooter>,
      ),
    );
    expect(buttons().map((b) => b.textContent)).toEqual(['Отмена', 'Назад', 'Далее', 'Сохранить']);
  });
});
