import { describe, expect, it } from 'vitest';
import { createStore } from './store';

describe('global store loader slice', () => {
  it('records pending, fulfilled and rejected under the action name; reset removes one entry', async () => {
    const s = createStore();
    expect(s.phase('brokers/load')).toBe('initial');
    let release!: () => void;
    const running = s.run('brokers/load', () => new Promise<void>((r) => (release = r)));
    expect(s.phase('brokers/load')).toBe('pending');
    release();
    await running;
    expect(s.phase('brokers/load')).toBe('fulfilled');
    await expect(s.run('topics/load', async () => Promise.reject(new Error('x')))).rejects.toThrow('x');
    expect(s.phase('topics/load')).toBe('rejected');
    s.resetPhase('brokers/load');
    expect(s.getState().loader).toEqual({ 'topics/load': 'rejected' });
  });
});
