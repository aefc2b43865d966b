import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { DEFAULT_LANGUAGE, type Language } from './i18n/languages';
import { NO_QUERY, type TreeQuery } from './skillQuery';
import { DEFAULT_SCALE, levelScale } from './skillScale';
import type { SyncNotice } from './types';

// 'relock': the backend locked itself under an open layout; the unlock form shows over it,
// and whatever the user was typing stays until the session is open again.
export type View = 'unlock' | 'setup' | 'main' | 'relock';
export type Page = 'dashboard' | 'skills' | 'settings';
// 'system' follows the system's prefers-contrast; the others hold whatever it says.
export type Contrast = 'system' | 'more' | 'standard';
export const CONTRASTS: readonly Contrast[] = ['system', 'more', 'standard'];

// The delete that the undo toast offers to take back: the deleted record's id names it.
export interface Undoable {
  id: string;
  name: string;
  /** For a category: how many skills went with it. */
  skills?: number;
  /** A step of several changes, taken back as one (see undoStep.ts). */
  step?: UndoStep;
}

/** Skills to move back into the category they came from. */
export interface MoveBack {
  categoryId: string;
  ids: readonly string[];
}

// `restore`: the kept deletes to put back; `moveBack`: then the moves to reverse.
export type UndoStep =
  | { kind: 'merged'; target: string; restore: readonly string[]; moveBack: readonly MoveBack[] }
  | { kind: 'deletedSkills'; count: number; restore: readonly string[]; moveBack: readonly MoveBack[] }
  | {
      kind: 'movedSkills';
      count: number;
      target: string;
      restore: readonly string[];
      moveBack: readonly MoveBack[];
    };

export interface PageState {
  view: View;
  page: Page;
  error: string;
  // Minutes without input before the page locks itself; follows the saved settings.
  autoLockMinutes: number;
  // The saved max_level as the page's level scale (levelScale): stars, ranges, filter, charts.
  levelScale: number;
  // The interface's language, as the backend keeps it.
  language: Language;
  // The contrast choice, kept beside the language.
  contrast: Contrast;
  setContrast(contrast: Contrast): void;
  // What the skill tree shows; kept while the user moves between pages.
  treeQuery: TreeQuery;
  setView(view: View): void;
  setPage(page: Page): void;
  setError(message: string): void;
  setAutoLockMinutes(minutes: number): void;
  // Takes the saved max_level, whatever it holds.
  setMaxLevel(maxLevel: number): void;
  setLanguage(language: Language): void;
  setTreeQuery(patch: Partial<TreeQuery>): void;
  // The last delete, while its undo is offered.
  undo: Undoable | null;
  // This unlocked session's deletes, the latest last: Ctrl+Z takes them back one by one.
  sessionDeletes: readonly Undoable[];
  // A master password was just set: the layout offers a recovery code until one is made or
  // the offer is put off.
  offerRecoveryCode: boolean;
  // Counts changes made outside a page's own actions (an undo), so that its lists reload.
  dataVersion: number;
  offerUndo(entry: Undoable | null): void;
  // A delete was taken back: neither the toast nor Ctrl+Z offers it again.
  tookBack(id: string): void;
  dataChanged(): void;
  // What sync rounds want the user told of, until dismissed; the backend tells each once.
  syncNotices: SyncNotice[];
  addSyncNotices(notices: readonly SyncNotice[]): void;
  dismissSyncNotices(): void;
  // A skill whose dialog the skill tree opens as soon as it holds the skill.
  skillToOpen: string | null;
  openSkill(id: string | null): void;
}

const ERROR_MS = 3000;
const UNDO_MS = 8000;

export function createPageStore(): StoreApi<PageState> {
  // The timer of the message on show; a newer message replaces it.
  let errorTimer: ReturnType<typeof setTimeout> | undefined;
  let undoTimer: ReturnType<typeof setTimeout> | undefined;
  return createStore<PageState>()((set) => ({
    view: 'unlock',
    page: 'dashboard',
    error: '',
    autoLockMinutes: 5,
    levelScale: DEFAULT_SCALE,
    language: DEFAULT_LANGUAGE,
    contrast: 'system',
    setContrast: (contrast) => set({ contrast }),
    treeQuery: NO_QUERY,
    // Leaving the unlocked view forgets the search text: typed text does not outlive the session.
    setView: (view) =>
      set((s) =>
        view === 'main' || view === 'relock'
          ? { view }
          : {
              view,
              treeQuery: { ...s.treeQuery, text: '' },
              sessionDeletes: [],
              syncNotices: [],
              skillToOpen: null,
              offerRecoveryCode: false,
            },
      ),
    setPage: (page) => set({ page }),
    setError: (message) => {
      set({ error: message });
      // Every message gets its own full time: an older timer never hides a newer error.
      clearTimeout(errorTimer);
      errorTimer = message === '' ? undefined : setTimeout(() => set({ error: '' }), ERROR_MS);
    },
    setAutoLockMinutes: (autoLockMinutes) => set({ autoLockMinutes }),
    setMaxLevel: (maxLevel) => set({ levelScale: levelScale(maxLevel) }),
    setLanguage: (language) => set({ language }),
    setTreeQuery: (patch) => set((s) => ({ treeQuery: { ...s.treeQuery, ...patch } })),
    undo: null,
    sessionDeletes: [],
    offerRecoveryCode: false,
    dataVersion: 0,
    offerUndo: (entry) => {
      set((s) =>
        entry === null ? { undo: null } : { undo: entry, sessionDeletes: [...s.sessionDeletes, entry] },
      );
      clearTimeout(undoTimer);
      undoTimer = entry === null ? undefined : setTimeout(() => set({ undo: null }), UNDO_MS);
    },
    tookBack: (id) => {
      set((s) => ({
        undo: s.undo?.id === id ? null : s.undo,
        sessionDeletes: s.sessionDeletes.filter((entry) => entry.id !== id),
      }));
    },
    dataChanged: () => set((s) => ({ dataVersion: s.dataVersion + 1 })),
    syncNotices: [],
    addSyncNotices: (notices) => {
      if (notices.length > 0) set((s) => ({ syncNotices: [...s.syncNotices, ...notices] }));
    },
    dismissSyncNotices: () => set({ syncNotices: [] }),
    skillToOpen: null,
    openSkill: (id) => set(id === null ? { skillToOpen: null } : { skillToOpen: id, page: 'skills' }),
  }));
}

// The page's state (what shows, the session, the language): one of its stores, beside the
// records' in skillData.ts; alive as long as the page.
export const pageStore = createPageStore();

// Reads a slice of the store and redraws the component whenever that slice changes.
export function usePageStore<T>(select: (state: PageState) => T): T {
  const selected = select(pageStore.getState());
  const [, redraw] = useState(0);
  const latest = useRef({ select, selected });
  latest.current = { select, selected };
  useLayoutEffect(() => {
    const check = () => {
      const { select: current, selected: shown } = latest.current;
      if (!Object.is(current(pageStore.getState()), shown)) redraw((n) => n + 1);
    };
    check(); // a change between render and subscription
    return pageStore.subscribe(check);
  }, []);
  return selected;
}
