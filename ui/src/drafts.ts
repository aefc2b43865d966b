// What the user has typed into a form and not saved. It lives in the page's memory alone (never
// in any storage of the web view), so that a lock, which takes the forms off the screen, does not
// lose it, and so that closing a dialog or the window can ask first. Layout effects throughout:
// their cleanups run as the form goes, not after the next paint.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { pageStore } from './store';

// Per slot, the form a lock took off the screen and what it was editing, to put back after the
// unlock. Passwords are never among them.
const kept = new Map<string, { opened: unknown; form: unknown }>();
// Whether each form on screen holds unsaved changes.
const shown = new Set<{ current: boolean }>();

/** Forgets every kept form: after a wipe, a new password starts everything afresh. */
export function forgetDrafts() {
  kept.clear();
}
pageStore.subscribe((state) => {
  if (state.view === 'setup') forgetDrafts();
});

export function hasUnsavedChanges(): boolean {
  return kept.size > 0 || [...shown].some((changes) => changes.current);
}

/** What the form in `slot` was editing when a lock took it away; null when nothing was kept. */
export function keptOpening<T>(slot: string): T | null {
  return (kept.get(slot)?.opened as T | undefined) ?? null;
}

/**
 * Counts the form's changes for the close questions. `forget` runs when the backend's lock
 * leaves the form on screen under the unlock form: it clears what must not outlive the session.
 */
export function useUnsaved(changed: boolean, forget: () => void) {
  const changes = useRef({ current: changed }).current;
  changes.current = changed;
  const latest = useRef(forget);
  latest.current = forget;
  useLayoutEffect(() => {
    shown.add(changes);
    const unsubscribe = pageStore.subscribe((state, previous) => {
      if (previous.view === 'main' && state.view === 'relock') latest.current();
    });
    return () => {
      shown.delete(changes);
      unsubscribe();
    };
  }, []);
}

const differs = (a: object, b: object) =>
  Object.keys({ ...a, ...b }).some((key) => a[key as keyof object] !== b[key as keyof object]);

interface KeptAs<F> {
  slot: string;
  /** What the form edits; a form opened again for the same thing gets its kept text back. */
  opened: unknown;
  /** The part that survives a lock (passwords do not); the whole form by default. */
  keep?(form: F): F;
}

/**
 * A form's state, and whether it differs from `initial`. With `keptAs`, a lock that takes the form
 * off the screen keeps it (as `keep` says) until the form is shown again for the same `opened`;
 * any other end of the form forgets it.
 */
export function useDraft<F extends object>(
  initial: F,
  keptAs?: KeptAs<F>,
): [F, (patch: Partial<F>) => void, boolean] {
  const keep = keptAs?.keep ?? (keptAs ? (form: F) => form : () => initial);
  const [form, setForm] = useState<F>(() => {
    const left = keptAs && kept.get(keptAs.slot);
    return left && left.opened === keptAs.opened ? (left.form as F) : initial;
  });
  const changed = differs(form, initial);
  useUnsaved(changed, () => setForm(keep));

  useLayoutEffect(() => {
    if (!keptAs) return;
    const left = keep(form);
    if (differs(left, initial)) kept.set(keptAs.slot, { opened: keptAs.opened, form: left });
    else kept.delete(keptAs.slot);
  }, [form]);
  useLayoutEffect(
    () => () => {
      // Taken away by a lock: kept. Saved, closed or left: forgotten.
      if (keptAs && pageStore.getState().view === 'main') kept.delete(keptAs.slot);
    },
    [],
  );

  return [form, (patch) => setForm((f) => ({ ...f, ...patch })), changed];
}

// The shell's question before the window closes (see watchCloseRequests).
export const CLOSE_REQUESTED_EVENT = 'lumenvine:close-requested';

// Discard questions on screen, and whether the window is to close once one is answered Discard.
let questions = 0;
let closing = false;
let askForWindow: (() => void) | null = null;

export function questionShown(): () => void {
  questions += 1;
  return () => {
    questions -= 1;
  };
}

/** The answer to a discard question; true when the window is then to close. */
export function answered(discard: boolean): boolean {
  const close = discard && closing;
  closing = false;
  return close;
}

/**
 * The desktop shell asks, before its window closes, by this event: without unsaved changes the
 * page lets it close at once; otherwise it holds the window (preventDefault) and asks the user,
 * once however often the shell asks, through `ask` unless a question already shows.
 */
export function watchCloseRequests(win: Window, ask: () => void): () => void {
  askForWindow = ask;
  const onRequest = (event: Event) => {
    if (!hasUnsavedChanges()) return;
    event.preventDefault();
    closing = true;
    if (questions === 0) askForWindow?.();
  };
  win.addEventListener(CLOSE_REQUESTED_EVENT, onRequest);
  return () => {
    askForWindow = null;
    win.removeEventListener(CLOSE_REQUESTED_EVENT, onRequest);
  };
}
