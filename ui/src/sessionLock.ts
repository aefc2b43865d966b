import type { StoreApi } from 'zustand/vanilla';
import { LOCKED_ANSWER_EVENT, errorText, getSettings, lock } from './api';
import type { PageState } from './store';
import type { AppSettings } from './types';

// Input that shows the user is still there.
export const ACTIVITY_EVENTS = ['pointerdown', 'pointermove', 'keydown', 'wheel', 'touchstart'] as const;

// The desktop shell dispatches this after it has locked the session itself (screen lock, suspend).
export const SHELL_LOCKED_EVENT = 'lumenvine:locked';

const MINUTE_MS = 60_000;

// Idle time is read from the wall clock at every check, and a check comes at least this often:
// one long timer would not count the time the machine spent asleep.
export const LONGEST_CHECK_MS = 15_000;

// While the user is active, a cheap call this often at most keeps the backend's own idle
// lock from firing.
export const KEEP_ALIVE_MS = MINUTE_MS;

export function idleLimitMs(minutes: number): number {
  return Math.max(minutes, 1) * MINUTE_MS;
}

// While the main layout shows, locks the session after the saved number of minutes without
// input, keeps the backend's session alive while there is input, and shows the unlock form when
// the shell has locked the session or a call found the backend locked. Returns the function that
// stops it.
export function watchSession(win: Window, store: StoreApi<PageState>): () => void {
  let lastInput = Date.now();
  let lastKeepAlive = Date.now();
  let timer: ReturnType<typeof setTimeout> | undefined;
  let locking = false;

  const unlocked = () => store.getState().view === 'main';
  const remainingMs = () => lastInput + idleLimitMs(store.getState().autoLockMinutes) - Date.now();
  const stopTimer = () => {
    clearTimeout(timer);
    timer = undefined;
  };

  const showUnlockForm = () => {
    stopTimer();
    const { view } = store.getState();
    if (view === 'main' || view === 'relock') store.getState().setView('unlock');
  };

  const lockNow = () => {
    stopTimer();
    if (locking) return;
    locking = true;
    // The data leaves the screen even when the backend refuses: the user has walked away.
    lock()
      .catch((reason: unknown) => store.getState().setError(errorText(reason)))
      .finally(() => {
        locking = false;
        showUnlockForm();
      });
  };

  const check = () => {
    stopTimer();
    if (!unlocked()) return;
    const remaining = remainingMs();
    if (remaining <= 0) lockNow();
    else timer = setTimeout(check, Math.min(remaining, LONGEST_CHECK_MS));
  };

  const applySettings = (settings: AppSettings) => {
    store.getState().setAutoLockMinutes(settings.auto_lock_minutes);
    store.getState().setMaxLevel(settings.max_level);
  };

  // The answer "locked" also moves the view (through the call's event).
  const keepAlive = () => {
    lastKeepAlive = Date.now();
    getSettings().then(applySettings, () => {});
  };

  const onInput = () => {
    // The first input after a sleep must not hide how long the page was left alone.
    if (unlocked() && remainingMs() <= 0) lockNow();
    else lastInput = Date.now();
    if (unlocked() && lastInput - lastKeepAlive >= KEEP_ALIVE_MS) keepAlive();
  };

  // The layout stays under the unlock form, so an open dialog keeps what was typed in it.
  const onLockedAnswer = () => {
    stopTimer();
    if (unlocked()) store.getState().setView('relock');
  };

  const onUnlocked = () => {
    lastInput = Date.now();
    lastKeepAlive = lastInput;
    getSettings().then(applySettings, () => {}); // the last known values stay
    check();
  };

  const unsubscribe = store.subscribe((state, previous) => {
    if (state.view === 'main' && previous.view !== 'main') onUnlocked();
    else if (state.view !== 'main') stopTimer();
    else if (state.autoLockMinutes !== previous.autoLockMinutes) check();
  });

  const listening = { capture: true, passive: true } as const;
  for (const name of ACTIVITY_EVENTS) win.addEventListener(name, onInput, listening);
  win.document.addEventListener('visibilitychange', check);
  win.addEventListener('focus', check);
  win.addEventListener(SHELL_LOCKED_EVENT, showUnlockForm);
  win.addEventListener(LOCKED_ANSWER_EVENT, onLockedAnswer);
  if (unlocked()) onUnlocked();

  return () => {
    stopTimer();
    unsubscribe();
    for (const name of ACTIVITY_EVENTS) win.removeEventListener(name, onInput, listening);
    win.document.removeEventListener('visibilitychange', check);
    win.removeEventListener('focus', check);
    win.removeEventListener(SHELL_LOCKED_EVENT, showUnlockForm);
    win.removeEventListener(LOCKED_ANSWER_EVENT, onLockedAnswer);
  };
}
