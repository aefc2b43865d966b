// The categories and skills as the page last learned them, kept while the user moves between
// pages: a page shows what is held at once and asks for a fresh copy in the background. After
// every write, the page's own or another's, it asks the backend what was stored since the
// revision it holds (get_changes) and takes the records as stored: it makes no default, order
// or timestamp of its own. Every record (and every category's list) that did not change stays
// the held object, so that what is derived from them (orders, search texts, drawn rows) is
// derived again only where needed.
import { useLayoutEffect, useState } from 'preact/hooks';
import { createStore } from 'zustand/vanilla';
import * as api from './api';
import { SKILL_CATEGORY_FIELDS, SKILL_FIELDS } from './generated/records';
import { pageStore } from './store';
import type { RecordChanges } from './api';
import type {
  CreateCategoryRequest,
  DashboardStats,
  CreateSkillRequest,
  Skill,
  SkillCategory,
  UpdateCategoryRequest,
  UpdateSkillRequest,
} from './types';

export interface SkillData {
  /** In the backend's order (sort_order). */
  categories: readonly SkillCategory[];
  /** Each category's skills in the backend's order; a category without skills has no entry. */
  groups: ReadonlyMap<string, readonly Skill[]>;
  /** Whether a load has answered since the session opened. */
  loaded: boolean;
}

export const NO_DATA: SkillData = { categories: [], groups: new Map(), loaded: false };

const CATEGORY_FIELDS = SKILL_CATEGORY_FIELDS;

function sameFields<T>(a: T, b: T, fields: readonly (keyof T)[]): boolean {
  return fields.every((f) => a[f] === b[f]);
}

function sameItems<T>(a: readonly T[], b: readonly T[]): boolean {
  return a.length === b.length && a.every((item, i) => item === b[i]);
}

/**
 * The held data after a load answered `categories` and `skills`: every record equal to a held
 * one is the held object, and a category whose skills all stayed keeps its held list.
 */
export function mergeLoaded(
  held: SkillData,
  categories: readonly SkillCategory[],
  skills: readonly Skill[],
): SkillData {
  const heldCategories = new Map(held.categories.map((c) => [c.id, c]));
  const nextCategories = categories.map((c) => {
    const old = heldCategories.get(c.id);
    return old && sameFields(old, c, SKILL_CATEGORY_FIELDS) ? old : c;
  });
  const heldSkills = new Map<string, Skill>();
  for (const group of held.groups.values()) for (const s of group) heldSkills.set(s.id, s);
  const fresh = new Map<string, Skill[]>();
  for (const skill of skills) {
    const old = heldSkills.get(skill.id);
    const kept = old && sameFields(old, skill, SKILL_FIELDS) ? old : skill;
    const group = fresh.get(kept.category_id);
    if (group) group.push(kept);
    else fresh.set(kept.category_id, [kept]);
  }
  const groups = new Map<string, readonly Skill[]>();
  for (const [id, group] of fresh) {
    const old = held.groups.get(id);
    groups.set(id, old && sameItems(old, group) ? old : group);
  }
  return {
    categories: sameItems(held.categories, nextCategories) ? held.categories : nextCategories,
    groups,
    loaded: true,
  };
}

// UTF-16 units mapped so that comparing them gives code point order, which is the byte order
// of UTF-8 that the backend sorts by: surrogates (code points above U+FFFF) go after U+FFFF.
function codePointUnit(unit: number): number {
  if (unit >= 0xd800 && unit <= 0xdfff) return unit + 0x2000;
  if (unit >= 0xe000) return unit - 0x800;
  return unit;
}

/** Negative, zero or positive as `a` comes before, with or after `b` in byte order. */
export function compareBytewise(a: string, b: string): number {
  const length = Math.min(a.length, b.length);
  for (let i = 0; i < length; i += 1) {
    const x = a.charCodeAt(i);
    const y = b.charCodeAt(i);
    if (x !== y) return codePointUnit(x) - codePointUnit(y);
  }
  return a.length - b.length;
}

/**
 * The backend's order of a category's skills (get_skills): by name, then level, then id. The
 * one place the page orders skills it was told of one by one.
 */
export function skillListedBefore(a: Skill, b: Skill): boolean {
  const byName = compareBytewise(a.name, b.name);
  if (byName !== 0) return byName < 0;
  if (a.level !== b.level) return a.level < b.level;
  return compareBytewise(a.id, b.id) < 0;
}

function withGroup(groups: ReadonlyMap<string, readonly Skill[]>, id: string, group: readonly Skill[]) {
  const next = new Map(groups);
  if (group.length === 0) next.delete(id);
  else next.set(id, group);
  return next;
}

export function findSkill(data: SkillData, id: string): Skill | undefined {
  for (const group of data.groups.values()) {
    const found = group.find((s) => s.id === id);
    if (found) return found;
  }
  return undefined;
}

// `held` with `changed` put in by the backend's order (both in that order already).
function mergeInOrder(held: readonly Skill[], changed: readonly Skill[]): Skill[] {
  const out: Skill[] = [];
  let i = 0;
  for (const skill of changed) {
    while (i < held.length && skillListedBefore(held[i] as Skill, skill)) out.push(held[i++] as Skill);
    out.push(skill);
  }
  while (i < held.length) out.push(held[i++] as Skill);
  return out;
}

/**
 * The held data after a get_changes answer that is not full, or null when the answer cannot be
 * placed exactly: categories order by sort_order, and among equal ones the backend keeps an
 * order the page cannot see, so a changed category tied with another asks for everything.
 */
export function applyChanges(data: SkillData, changes: RecordChanges): SkillData | null {
  if (changes.categories.length === 0 && changes.skills.length === 0 && changes.deleted.length === 0)
    return data;
  const gone = new Set(changes.deleted);
  const heldCategories = new Map(data.categories.map((c) => [c.id, c]));
  const changedCategories = changes.categories.map((c) => {
    const old = heldCategories.get(c.id);
    return old && sameFields(old, c, CATEGORY_FIELDS) ? old : c;
  });
  const replaced = new Set(changedCategories.map((c) => c.id));
  const stayed = data.categories.filter((c) => !gone.has(c.id) && !replaced.has(c.id));
  const orders = new Set(stayed.map((c) => c.sort_order));
  for (const c of changedCategories) {
    if (orders.has(c.sort_order)) return null;
    orders.add(c.sort_order);
  }
  let categories: readonly SkillCategory[] = stayed;
  if (changedCategories.length > 0) {
    const merged: SkillCategory[] = [];
    const incoming = [...changedCategories].sort((a, b) => a.sort_order - b.sort_order);
    let i = 0;
    for (const c of incoming) {
      while (i < stayed.length && (stayed[i] as SkillCategory).sort_order < c.sort_order)
        merged.push(stayed[i++] as SkillCategory);
      merged.push(c);
    }
    while (i < stayed.length) merged.push(stayed[i++] as SkillCategory);
    categories = merged;
  }
  if (sameItems(data.categories, categories)) categories = data.categories;

  // Where each held skill is, so that one moved or gone leaves its old list.
  const heldSkills = new Map<string, Skill>();
  const touched = new Set<string>();
  for (const group of data.groups.values()) for (const s of group) heldSkills.set(s.id, s);
  const incoming = new Map<string, Skill[]>();
  const leaving = new Set<string>(gone);
  for (const s of changes.skills) {
    const old = heldSkills.get(s.id);
    const kept = old && sameFields(old, s, SKILL_FIELDS) ? old : s;
    if (kept === old) continue;
    if (old) {
      leaving.add(s.id);
      touched.add(old.category_id);
    }
    touched.add(kept.category_id);
    const list = incoming.get(kept.category_id);
    if (list) list.push(kept);
    else incoming.set(kept.category_id, [kept]);
  }
  for (const id of gone) {
    const old = heldSkills.get(id);
    if (old) touched.add(old.category_id);
    if (data.groups.has(id)) touched.add(id); // a category: its list goes too
  }
  let groups = data.groups;
  for (const id of touched) {
    const held = (gone.has(id) ? [] : (data.groups.get(id) ?? [])).filter((s) => !leaving.has(s.id));
    const added = (incoming.get(id) ?? []).sort((a, b) => (skillListedBefore(a, b) ? -1 : 1));
    groups = withGroup(groups, id, mergeInOrder(held, added));
  }
  return { ...data, categories, groups };
}

/** Every held skill, category by category. The same array while the groups stay. */
const flattened = new WeakMap<SkillData['groups'], readonly Skill[]>();
export function allSkills(data: SkillData): readonly Skill[] {
  let all = flattened.get(data.groups);
  if (!all) {
    all = [...data.groups.values()].flat();
    flattened.set(data.groups, all);
  }
  return all;
}

export const skillDataStore = createStore<SkillData>()(() => NO_DATA);

// Loads answer in the order asked; `session` counts forgettings, after which a load under way
// is dropped. `revision` is the backend's revision the held data reflect (0: none yet).
let session = 0;
let revision = 0;
let running: Promise<void> | null = null;
let queued: Promise<void> | null = null;

function set(data: SkillData) {
  skillDataStore.setState(data, true);
}

// A test double or an older backend may answer something else: then both lists are read.
function isChanges(answer: unknown): answer is RecordChanges {
  const changes = answer as Partial<RecordChanges> | null;
  return (
    typeof changes === 'object' &&
    changes !== null &&
    typeof changes.revision === 'number' &&
    typeof changes.full === 'boolean' &&
    Array.isArray(changes.categories) &&
    Array.isArray(changes.skills) &&
    Array.isArray(changes.deleted)
  );
}

async function loadOnce(): Promise<void> {
  const ours = session;
  let answer: unknown = await api.getChanges(revision);
  if (ours !== session) return;
  if (isChanges(answer) && !answer.full) {
    const next = applyChanges(skillDataStore.getState(), answer);
    if (next) {
      set(next.loaded ? next : { ...next, loaded: true });
      revision = answer.revision;
      return;
    }
    answer = await api.getChanges(0);
    if (ours !== session) return;
  }
  if (isChanges(answer)) {
    set(mergeLoaded(skillDataStore.getState(), answer.categories, answer.skills));
    revision = answer.revision;
    return;
  }
  const [categories, skills] = await Promise.all([api.getCategories(), api.getSkills()]);
  if (ours !== session) return;
  set(mergeLoaded(skillDataStore.getState(), categories, skills));
}

/**
 * Asks the backend what changed since the held revision (everything, the first time) and
 * applies the answer; the promise rejects with the backend's error text, the held data staying.
 * A call during a load is served by one more load after it, which sees every write made before
 * the call.
 */
export function reloadSkillData(): Promise<void> {
  if (!running) {
    running = loadOnce().finally(() => {
      running = null;
    });
    return running;
  }
  queued ??= running
    .catch(() => {})
    .then(() => {
      queued = null;
      return reloadSkillData();
    });
  return queued;
}

/**
 * A visit's refresh: joins a load under way rather than queue another, since a visit changes
 * nothing; otherwise as reloadSkillData.
 */
export function refreshSkillData(): Promise<void> {
  return running ?? reloadSkillData();
}

// The dashboard's figures as last answered: the next visit shows them at once while it asks
// again. Forgotten with the lists.
export const dashboardStore = createStore<{ stats: DashboardStats | null }>()(() => ({ stats: null }));

/** Forgets the held data (the session closed); a load under way is not applied. */
export function forgetSkillData(): void {
  session += 1;
  revision = 0;
  set(NO_DATA);
  dashboardStore.setState({ stats: null });
}

const showError = (reason: unknown) => pageStore.getState().setError(api.errorText(reason));

// After a write has answered, the records as stored. A failure to read them is shown, but the
// write itself succeeded: the promise still resolves.
const thenStored = () => reloadSkillData().catch(showError);

// The page's writes. Each promise settles once the command has answered and the held data show
// what the backend stored (or the failure to read it was shown).
export const treeWrites = {
  createCategory: (req: CreateCategoryRequest) => api.createCategory(req).then(thenStored),
  updateCategory: (req: UpdateCategoryRequest) => api.updateCategory(req).then(thenStored),
  deleteCategory: (id: string) => api.deleteCategory(id).then(thenStored),
  createSkill: (req: CreateSkillRequest) => api.createSkill(req).then(thenStored),
  updateSkill: (req: UpdateSkillRequest) => api.updateSkill(req).then(thenStored),
  deleteSkill: (id: string) => api.deleteSkill(id).then(thenStored),
  // Changes of several records.
  mergeCategories: (id: string, targetId: string) => api.mergeCategories(id, targetId).then(thenStored),
  moveSkills: (ids: readonly string[], categoryId: string) =>
    api.moveSkills(ids, categoryId).then(thenStored),
  deleteSkills: (ids: readonly string[]) => api.deleteSkills(ids).then(thenStored),
};

// Changes made elsewhere (an undo, a restore, an import, a sync) are announced through the
// page store's dataChanged; a new session starts loading at once, while the dashboard shows;
// a lock forgets the records, also under a layout kept beneath the unlock form, whose pages
// then load again as after a change made elsewhere.
pageStore.subscribe((state, previous) => {
  if (state.view !== previous.view && state.view !== 'main') forgetSkillData();
  else if (state.view === 'main' && previous.view === 'relock') state.dataChanged();
  else if (state.view === 'main' && previous.view !== 'main') refreshSkillData().catch(() => {}); // the pages that show the lists ask again and tell
  if (state.dataVersion !== previous.dataVersion) reloadSkillData().catch(showError);
});

/** The dashboard's held figures; the component draws again whenever they change. */
export function useDashboardStats(): DashboardStats | null {
  const [stats, setStats] = useState(() => dashboardStore.getState().stats);
  useLayoutEffect(() => {
    setStats(dashboardStore.getState().stats);
    return dashboardStore.subscribe((next) => setStats(next.stats));
  }, []);
  return stats;
}

/** The held data; the component draws again whenever it changes. */
export function useSkillData(): SkillData {
  const [data, setData] = useState(skillDataStore.getState);
  useLayoutEffect(() => {
    setData(skillDataStore.getState()); // a change between render and subscription
    return skillDataStore.subscribe((next) => setData(next));
  }, []);
  return data;
}
