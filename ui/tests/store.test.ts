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

  it('gives every message its own full 3000 ms; an older timer never hides a newer one', () => {
    const store = createPageStore();
    store.getState().setError('first');
    vi.advanceTimersByTime(1000);
    store.getState().setError('second');
    vi.advanceTimersByTime(2999);
    expect(store.getState().error).toBe('second');
    vi.advanceTimersByTime(1);
    expect(store.getState().error).toBe('');
    // A third message set just after is not cleared by anything older either.
    store.getState().setError('third');
    vi.advanceTimersByTime(2999);
    expect(store.getState().error).toBe('third');
    vi.advanceTimersByTime(1);
    expect(store.getState().error).toBe('');
  });

  it('clears at once on an empty message, leaving no timer behind', () => {
    const store = createPageStore();
    store.getState().setError('x');
    store.getState().setError('');
    expect(store.getState().error).toBe('');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('keeps the page across view changes', () => {
    const store = createPageStore();
    store.getState().setPage('settings');
    store.getState().setView('setup');
    store.getState().setView('main');
    expect(store.getState().page).toBe('settings');
  });
});
