import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SHELL_LOCKED_EVENT, watchSession } from '../src/sessionLock';
import { createPageStore } from '../src/store';

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

const MINUTE = 60_000;
let invoke: ReturnType<typeof vi.fn<Invoke>>;
let store: ReturnType<typeof createPageStore>;
let stop: () => void;

const sent = () => invoke.mock.calls.map(([name]) => name);
const locks = () => sent().filter((name) => name === 'lock').length;
const view = () => store.getState().view;

// The backend answers get_settings with the given minutes and everything else with null.
function backend(minutes: number): Invoke {
  return async (command) =>
    command === 'get_settings' ? { auto_lock_minutes: minutes, max_level: 5 } : null;
}

// Unlocks and lets the settings load arrive.
async function unlockWith(minutes: number) {
  invoke.mockImplementation(backend(minutes));
  store.getState().setView('main');
  await vi.advanceTimersByTimeAsync(0);
}

const elapse = (ms: number) => vi.advanceTimersByTimeAsync(ms);

beforeEach(() => {
  vi.useFakeTimers();
  invoke = vi.fn<Invoke>(backend(5));
  window.__lumenvine = { invoke };
  store = createPageStore();
  stop = watchSession(window, store);
});

afterEach(() => {
  stop();
  vi.useRealTimers();
});

describe('auto-lock', () => {
  it.each([
    [5, 5],
    [1, 1],
    [0, 1],
    [-4, 1],
    [30, 30],
  ])('with %i saved minutes locks after exactly %i minutes without input', async (saved, minutes) => {
    await unlockWith(saved);
    expect(store.getState().autoLockMinutes).toBe(saved);
    await elapse(minutes * MINUTE - 1);
    expect([locks(), view()]).toEqual([0, 'main']);
    await elapse(1);
    expect([locks(), view()]).toEqual([1, 'unlock']);
    expect(sent()).toEqual(['get_settings', 'lock']);
  });

  it.each(['pointerdown', 'pointermove', 'keydown', 'wheel', 'touchstart'])(
    '%s input starts the idle time again',
    async (input) => {
      await unlockWith(2);
      await elapse(2 * MINUTE - 1000);
      window.dispatchEvent(new Event(input));
      await elapse(2 * MINUTE - 1);
      expect(locks()).toBe(0);
      await elapse(1);
      expect([locks(), view()]).toEqual([1, 'unlock']);
    },
  );

  it.each([
    ['the first input', () => window.dispatchEvent(new Event('pointermove'))],
    ['a visibility change', () => document.dispatchEvent(new Event('visibilitychange'))],
    ['the window gaining focus', () => window.dispatchEvent(new Event('focus'))],
  ])('counts time asleep: locks at %s after the clock jumped', async (_, wake) => {
    await unlockWith(5);
    await elapse(MINUTE);
    // No timer fires while the machine sleeps; only the wall clock moves on.
    vi.setSystemTime(Date.now() + 10 * MINUTE);
    wake();
    await elapse(0);
    expect([locks(), view()]).toEqual([1, 'unlock']);
  });

  it('applies a saved change at once, shorter or longer', async () => {
    await unlockWith(5);
    await elapse(3 * MINUTE);
    store.getState().setAutoLockMinutes(10);
    await elapse(7 * MINUTE - 1);
    expect(locks()).toBe(0);
    store.getState().setAutoLockMinutes(2); // idle for almost 10 minutes already
    await elapse(0);
    expect([locks(), view()]).toEqual([1, 'unlock']);
  });

  it('sends one lock while it is in flight, and shows the unlock form once it answers', async () => {
    let answer: (value: unknown) => void = () => {};
    await unlockWith(1);
    invoke.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    await elapse(MINUTE);
    window.dispatchEvent(new Event('keydown'));
    document.dispatchEvent(new Event('visibilitychange'));
    await elapse(5 * MINUTE);
    expect([locks(), view()]).toEqual([1, 'main']);
    answer(null);
    await elapse(0);
    expect(view()).toBe('unlock');
  });

  it('hides the data even when the backend refuses to lock, showing why', async () => {
    await unlockWith(1);
    invoke.mockImplementation(async () => {
      throw '数据库错误: disk I/O error';
    });
    await elapse(MINUTE);
    expect([view(), store.getState().error]).toEqual(['unlock', '数据库错误: disk I/O error']);
  });

  it('does not run while locked, and counts from the unlock', async () => {
    await elapse(30 * MINUTE);
    store.getState().setView('setup');
    await elapse(30 * MINUTE);
    expect(sent()).toEqual([]);
    await unlockWith(3);
    await elapse(3 * MINUTE - 1);
    expect(locks()).toBe(0);
    await elapse(1);
    expect(view()).toBe('unlock');
  });

  it('keeps the last known minutes when the settings cannot be read', async () => {
    await unlockWith(2);
    await elapse(2 * MINUTE);
    invoke.mockImplementation(async (command) => {
      // Any failure but the locked answer, which shows the unlock form instead (tested below).
      if (command === 'get_settings') throw '数据库错误: disk I/O error';
      return null;
    });
    store.getState().setView('main');
    await elapse(2 * MINUTE);
    expect([locks(), view(), store.getState().error]).toEqual([2, 'unlock', '']);
  });
});

describe('lock by the desktop shell', () => {
  it('shows the unlock form at once without a command, and stops the idle timer', async () => {
    await unlockWith(1);
    window.dispatchEvent(new Event(SHELL_LOCKED_EVENT));
    expect(view()).toBe('unlock');
    await elapse(5 * MINUTE);
    expect(sent()).toEqual(['get_settings']);
  });

  it('leaves the setup form alone', () => {
    store.getState().setView('setup');
    window.dispatchEvent(new Event(SHELL_LOCKED_EVENT));
    expect(view()).toBe('setup');
  });

  it('stops listening once stopped', async () => {
    await unlockWith(1);
    stop();
    window.dispatchEvent(new Event(SHELL_LOCKED_EVENT));
    await elapse(5 * MINUTE);
    expect([view(), locks()]).toEqual(['main', 0]);
  });
});

describe("the backend's own idle lock", () => {
  it('sends a keep-alive call at most once a minute while there is input, none without', async () => {
    await unlockWith(5);
    for (let second = 10; second <= 180; second += 10) {
      await elapse(10_000);
      window.dispatchEvent(new Event('pointermove'));
    }
    // The load at unlock, then one a minute of input.
    expect(sent()).toEqual(['get_settings', 'get_settings', 'get_settings', 'get_settings']);
    await elapse(4 * MINUTE);
    expect(sent().filter((name) => name === 'get_settings')).toHaveLength(4);
  });

  it('shows the unlock form over the layout when a call meets the locked answer', async () => {
    const { callCommand } = await import('../src/api');
    await unlockWith(5);
    invoke.mockImplementation(async () => Promise.reject('应用已锁定'));
    await expect(callCommand('get_skills')).rejects.toBe('应用已锁定');
    expect(view()).toBe('relock');
    // No lock call of its own: the backend has locked already; nor an idle lock later.
    await elapse(10 * MINUTE);
    expect([locks(), view()]).toEqual([0, 'relock']);
  });

  it.each([
    ['another rejection', '主密码错误', 'main'],
    ['the locked answer', '应用已锁定', 'relock'],
  ])('%s leaves the view %s', async (_, answer, expected) => {
    const { callCommand } = await import('../src/api');
    await unlockWith(5);
    invoke.mockImplementation(async () => Promise.reject(answer));
    await expect(callCommand('update_skill')).rejects.toBe(answer);
    expect(view()).toBe(expected);
  });

  it("the shell's lock clears a relocked layout too", async () => {
    await unlockWith(5);
    store.getState().setView('relock');
    window.dispatchEvent(new Event(SHELL_LOCKED_EVENT));
    expect(view()).toBe('unlock');
  });
});

describe('the level scale', () => {
  it('follows the saved maximum level from each unlock, keeping the last one when unreadable', async () => {
    invoke.mockImplementation(async (command) =>
      command === 'get_settings' ? { auto_lock_minutes: 5, max_level: 10 } : null,
    );
    store.getState().setView('main');
    await elapse(0);
    expect(store.getState().levelScale).toBe(10);
    store.getState().setView('unlock');
    invoke.mockImplementation(async () => {
      throw new Error('数据库错误: disk I/O error');
    });
    store.getState().setView('main');
    await elapse(0);
    expect(store.getState().levelScale).toBe(10);
  });
});
