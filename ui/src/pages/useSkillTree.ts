// The skill tree page's state: the held lists, which groups are open and which dialog is
// open. The lists live in the skill data store, so a visit shows them at once; each visit
// asks for a fresh copy in the background. The views only draw it.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../api';
import { keptOpening } from '../drafts';
import { refreshSkillData, useSkillData } from '../skillData';
import { pageStore } from '../store';
import type { Skill, SkillCategory } from '../types';
import { expandedAfterLoad, type IdSet, toggleExpanded } from './skillTree';

export type OpenDialog =
  | { kind: 'category'; editing: SkillCategory | null }
  | { kind: 'skill'; editing: Skill | null; categoryId: string };

// Each opening is numbered, so a dialog never keeps the form of an earlier one.
export type Opened = OpenDialog & { opening: number };

// Where a lock keeps the open dialog's changes until the page shows it again.
export const TREE_SLOT = 'tree';

const showError = (reason: unknown) => pageStore.getState().setError(errorText(reason));

const idsOf = (categories: readonly SkillCategory[]): IdSet => new Set(categories.map((c) => c.id));

export function useSkillTree() {
  const data = useSkillData();
  const { categories } = data;
  // Every held group opens on a visit, as on a first load.
  const [expanded, setExpanded] = useState<IdSet>(() => idsOf(categories));
  // A dialog a lock took away with its changes opens again.
  const [dialog, setDialog] = useState(() => keptOpening<Opened>(TREE_SLOT));
  const openings = useRef(dialog?.opening ?? 0);
  const expandedNow = useRef(expanded);
  expandedNow.current = expanded;
  // The categories as last drawn, and the open set as the running action began.
  const known = useRef({ categories, ids: idsOf(categories) });
  const atActionStart = useRef<IdSet | null>(null);

  // New categories open; when none was open as the change began, all open.
  useLayoutEffect(() => {
    if (known.current.categories === categories) return;
    const atStart = atActionStart.current ?? expandedNow.current;
    const knownBefore = known.current.ids;
    atActionStart.current = null;
    known.current = { categories, ids: idsOf(categories) };
    setExpanded((current) => expandedAfterLoad(atStart, current, categories, knownBefore));
  }, [categories]);

  useEffect(() => void refreshSkillData().catch(showError), []);

  // One change; the promise settles when it has answered and the held lists show it.
  const perform = (call: () => Promise<unknown>, done?: () => void): Promise<void> => {
    atActionStart.current = expandedNow.current;
    return call().then(
      () => done?.(),
      (reason: unknown) => {
        atActionStart.current = null;
        showError(reason);
      },
    );
  };

  const open = (next: OpenDialog) => {
    openings.current += 1;
    setDialog({ ...next, opening: openings.current });
  };
  const closeDialog = () => setDialog(null);

  return {
    data,
    categories,
    loaded: data.loaded,
    expanded,
    toggle: (id: string) => setExpanded((set) => toggleExpanded(set, id)),
    dialog,
    open,
    closeDialog,
    perform,
    /** Runs a dialog's save: on success the dialog closes and the lists show the change. */
    submit: (call: () => Promise<unknown>) => perform(call, closeDialog),
  };
}
