// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { waitForTarget } from './guide';

describe('waiting for a step’s element', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('finds an element that is already there', async () => {
    document.body.innerHTML = '<nav data-guide-id="sidebar"></nav>';
    expect((await waitForTarget('sidebar', 1500))?.tagName).toBe('NAV');
  });

  it('finds an element that is added, or marked, while it waits', async () => {
    const added = waitForTarget('brokers-list', 1500);
    const later = waitForTarget('broker-content', 1500);
    const el = document.createElement('section');
    el.dataset.guideId = 'brokers-list';
    const other = document.createElement('div');
    document.body.append(el, other);
    other.setAttribute('data-guide-id', 'broker-content');
    expect(await added).toBe(el);
    expect(await later).toBe(other);
  });

  it('gives up on an element that does not come in time', async () => {
    const t0 = Date.now();
    expect(await waitForTarget('scenarios-card', 100)).toBeNull();
    expect(Date.now() - t0).toBeGreaterThanOrEqual(90);
  });
});
