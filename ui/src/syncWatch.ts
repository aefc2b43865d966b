import type { StoreApi } from 'zustand/vanilla';
import { getSyncRevision, getSyncStatus } from './api';
import type { PageState } from './store';
import type { SyncNotice, SyncStatus } from './types';

// How often the open page asks whether a sync changed the data. The backend does not count these
// calls as the user being there, so they never keep an idle session unlocked.
export const SYNC_POLL_MS = 5000;

// Dispatched on the window by the sync section when a folder was set (detail true) or left.
export const SYNC_FOLDER_EVENT = 'lumenvine:sync-folder';

export function announceSyncFolder(win: Window, set: boolean) {
  win.dispatchEvent(new CustomEvent(SYNC_FOLDER_EVENT, { detail: set }));
}

const NOTICE_KINDS: ReadonlySet<unknown> = new Set(['merged', 'kept_against_delete']);

function isNotice(value: unknown): value is SyncNotice {
  const notice = value as Partial<SyncNotice> | null;
  return (
    typeof notice === 'object' &&
    notice !== null &&
    NOTICE_KINDS.has(notice.kind) &&
    typeof notice.skill_id === 'string' &&
    typeof notice.name === 'string'
  );
}

// The backend tells each notice once, to whichever call asks first: every status answer hands
// its notices to the store.
export function keepSyncNotices(store: StoreApi<PageState>, status: SyncStatus | null | undefined) {
  const notices = status?.notices;
  if (Array.isArray(notices)) store.getState().addSyncNotices(notices.filter(isNotice));
}

// While the main layout shows and a folder is set, asks for the sync revision every few seconds
// and has the page reload its data when it moved. Returns the function that stops it.
export function watchSync(win: Window, store: StoreApi<PageState>): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let folderSet = false;
  // The revision the shown data reflect; kept across a lock, since the backend's counter is.
  let seen: number | null = null;
  let stopped = false;
  let asking = false;

  const unlocked = () => store.getState().view === 'main';
  const stopTimer = () => {
    clearTimeout(timer);
    timer = undefined;
  };
  const schedule = () => {
    stopTimer();
    if (!stopped && unlocked() && folderSet) timer = setTimeout(poll, SYNC_POLL_MS);
  };
  // A locked answer moves the view (through the call's event), which stops the polling.
  const poll = () => {
    stopTimer();
    // An answer that arrives after the stop starts nothing.
    if (asking || stopped) return;
    asking = true;
    getSyncRevision()
      .then(
        (answer) => {
          const revision = answer?.revision;
          if (typeof revision !== 'number') return;
          if (seen !== null && revision !== seen) {
            store.getState().dataChanged();
            getSyncStatus().then(
              (status) => keepSyncNotices(store, status),
              () => {},
            );
          }
          seen = revision;
        },
        () => {},
      )
      .finally(() => {
        asking = false;
        schedule();
      });
  };

  const onUnlocked = () => {
    getSyncStatus().then(
      (status) => {
        keepSyncNotices(store, status);
        // Anything but a status (an older backend) counts as no folder.
        folderSet = typeof status?.folder === 'string';
        if (folderSet) poll();
      },
      () => {},
    );
  };

  const onFolder = (event: Event) => {
    folderSet = (event as CustomEvent<unknown>).detail === true;
    if (folderSet && unlocked()) poll();
    else stopTimer();
  };

  const unsubscribe = store.subscribe((state, previous) => {
    if (state.view === 'main' && previous.view !== 'main') onUnlocked();
    else if (state.view !== 'main') stopTimer();
  });
  win.addEventListener(SYNC_FOLDER_EVENT, onFolder);
  if (unlocked()) onUnlocked();

  return () => {
    stopped = true;
    stopTimer();
    unsubscribe();
    win.removeEventListener(SYNC_FOLDER_EVENT, onFolder);
  };
}
