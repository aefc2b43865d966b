import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPageStore } from '../src/store';

describe('page store', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('starts on the unlock view and the dashboard, without an error', () => {
    const { view, page, error } = createPageStore().getState();
    expect({ view, page, error }).toEqual({ view: 'unlock', page: 'dashboard', error: '' });
  });

  it('clears an error 3000 ms after it was set', () => {
    const store = createPageStore();
    store.getState().setError('主密码错误');
    vi.advanceTimersByTime(2999);
    expect(store.getState().error).toBe('主密码错误');
    vi.advanceTimersByTime(1);
    expect(store.getState().error).toBe('');
  });

  it('lets the first timer clear a second message early, never restarting it', () => {
    const store = createPageStore();
    store.getState().setError('first');
    vi.advanceTimersByTime(1000);
    store.getState().setError('second');
    vi.advanceTimersByTime(1999);
    expect(store.getState().error).toBe('second');
    vi.advanceTimersByTime(1);
    expect(store.getState().error).toBe(''); // 2 s after the second appeared
    // The second message's own timer still fires later and clears whatever is there.
    store.getState().setError('third');
    vi.advanceTimersByTime(1000);
    expect(store.getState().error).toBe('');
  });

  it('clears at once on an empty message and starts no timer for it', () => {
    const store = createPageStore();
    store.getState().setError('x');
    store.getState().setError('');
    expect(store.getState().error).toBe('');
    expect(vi.getTimerCount()).toBe(1); // only the first message's timer
  });

  it('keeps the page across view changes', () => {
    const store = createPageStore();
    store.getState().setPage('settings');
    store.getState().setView('setup');
    store.getState().setView('main');
    expect(store.getState().page).toBe('settings');
  });
});
