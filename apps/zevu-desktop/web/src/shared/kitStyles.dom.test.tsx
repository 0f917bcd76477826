// @vitest-environment jsdom
// The kept style cache: the kit's rules are put in the document once; a
// screen that mounts the same components again leaves the document alone,
// and a theme not seen before still gets its rules.
import { Button, ConfigProvider, theme } from 'antd';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { KitStyles } from './kitStyles';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const kitStyles = () => [...document.head.querySelectorAll('style[data-css-hash], style[data-rc-order]')];
const buttonRules = () => kitStyles().filter((s) => s.textContent?.includes('.ant-btn'));

let root: Root | null = null;
function show(dark: boolean, count: number) {
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() =>
    root!.render(
      <KitStyles>
        <ConfigProvider theme={{ algorithm: dark ? theme.darkAlgorithm : theme.defaultAlgorithm }}>
          {Array.from({ length: count }, (_, i) => (
            <Button key={i}>{i}</Button>
          ))}
        </ConfigProvider>
      </KitStyles>,
    ),
  );
}
function leave() {
  act(() => root?.unmount());
  root = null;
}
afterEach(leave);

describe('the kit style cache', () => {
  it('puts the rules in once; mounting the components again neither adds nor rewrites them', () => {
    show(false, 3);
    const placed = buttonRules();
    expect(placed.length).toBeGreaterThan(0);
    const total = kitStyles().length;
    // Mark the placed rules: a look-up that compares and rewrites them would undo the mark.
    placed.forEach((s) => (s.textContent = `${s.textContent}/*kept*/`));
    leave();
    show(false, 5);
    expect(kitStyles().length).toBe(total);
    expect(buttonRules().every((s) => s.textContent?.endsWith('/*kept*/'))).toBe(true);
  });

  it('a theme not used before gets its own rules, and the first theme keeps working after it', () => {
    show(false, 1);
    const light = buttonRules().length;
    leave();
    show(true, 1);
    expect(buttonRules().length).toBeGreaterThan(light);
    const both = kitStyles().length;
    leave();
    show(false, 2);
    expect(kitStyles().length).toBe(both);
    expect(document.querySelector('.ant-btn')?.className).toMatch(/css-/);
  });
});
