import type { StoreApi } from 'zustand/vanilla';
import { errorText, getSettings, lock } from './api';
import type { PageState } from './store';

// Input that shows the user is still there.
export const ACTIVITY_EVENTS = ['pointerdown', 'pointermove', 'keydown', 'wheel', 'touchstart'] as const;

// The desktop shell dispatches this after it has locked the session itself (screen lock, suspend).
export const SHELL_LOCKED_EVENT = 'lumenvine:locked';

const MINUTE_MS = 60_000;

// Idle time is read from the wall clock at every check, and a check comes at least this often:
// one long timer would not count the time the machine spent asleep.
export const LONGEST_CHECK_MS = 15_000;

export function idleLimitMs(minutes: number): number {
  return Math.max(minutes, 1) * MINUTE_MS;
}

// While the main layout shows, locks the session after the saved number of minutes without
// input, and shows the unlock form when the shell has locked it. Returns the function that stops it.
export function watchSession(win: Window, store: StoreApi<PageState>): () => void {
  let lastInput = Date.now();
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
    if (unlocked()) store.getState().setView('unlock');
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

  const onInput = () => {
    // The first input after a sleep must not hide how long the page was left alone.
    if (unlocked() && remainingMs() <= 0) lockNow();
    else lastInput = Date.now();
  };

  const onUnlocked = () => {
    lastInput = Date.now();
    getSettings().then(
      (settings) => store.getState().setAutoLockMinutes(settings.auto_lock_minutes),
      () => {}, // the last known value stays
    );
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
  if (unlocked()) onUnlocked();

  return () => {
    stopTimer();
    unsubscribe();
    for (const name of ACTIVITY_EVENTS) win.removeEventListener(name, onInput, listening);
    win.document.removeEventListener('visibilitychange', check);
    win.removeEventListener('focus', check);
    win.removeEventListener(SHELL_LOCKED_EVENT, showUnlockForm);
  };
}
