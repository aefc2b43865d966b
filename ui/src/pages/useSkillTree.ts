// The skill tree page's state: the lists as last loaded, which groups are open, which
// dialog is open, and the changes that reload the lists. The views only draw it.
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, getCategories, getSkills } from '../api';
import { pageStore, usePageStore } from '../store';
import type { Skill, SkillCategory } from '../types';
import { expandedAfterLoad, type IdSet, toggleExpanded } from './skillTree';

export type OpenDialog =
  | { kind: 'category'; editing: SkillCategory | null }
  | { kind: 'skill'; editing: Skill | null; categoryId: string };

// Each opening is numbered, so a dialog never keeps the form of an earlier one.
export type Opened = OpenDialog & { opening: number };

const showError = (reason: unknown) => pageStore.getState().setError(errorText(reason));

export function useSkillTree() {
  const [categories, setCategories] = useState<SkillCategory[]>([]);
  const [skills, setSkills] = useState<Skill[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [expanded, setExpanded] = useState<IdSet>(() => new Set());
  const [dialog, setDialog] = useState<Opened | null>(null);
  const openings = useRef(0);
  // The set as last drawn, and the categories as last loaded, read when an action begins.
  const expandedNow = useRef(expanded);
  expandedNow.current = expanded;
  const knownNow = useRef<IdSet>(new Set());

  const load = (expandedAtStart: IdSet, knownBefore: IdSet) => {
    Promise.all([getCategories(), getSkills()])
      .then(([received, receivedSkills]) => {
        knownNow.current = new Set(received.map((c) => c.id));
        setCategories(received);
        setSkills(receivedSkills);
        setExpanded((current) => expandedAfterLoad(expandedAtStart, current, received, knownBefore));
      }, showError)
      .finally(() => setLoaded(true));
  };

  // One change, then a fresh load that does not hold up the caller. The promise settles
  // when the change has answered.
  const perform = (call: () => Promise<unknown>, done?: () => void): Promise<void> => {
    const atStart = expandedNow.current;
    const knownBefore = knownNow.current;
    return call().then(() => {
      done?.();
      load(atStart, knownBefore);
    }, showError);
  };

  // Loaded at first, and again after a change made elsewhere (an undo from the toast).
  const dataVersion = usePageStore((s) => s.dataVersion);
  useEffect(() => load(expandedNow.current, knownNow.current), [dataVersion]);

  const open = (next: OpenDialog) => {
    openings.current += 1;
    setDialog({ ...next, opening: openings.current });
  };
  const closeDialog = () => setDialog(null);

  return {
    categories,
    skills,
    loaded,
    expanded,
    toggle: (id: string) => setExpanded((set) => toggleExpanded(set, id)),
    dialog,
    open,
    closeDialog,
    perform,
    /** Runs a dialog's save: on success the dialog closes and the lists reload. */
    submit: (call: () => Promise<unknown>) => perform(call, closeDialog),
  };
}
