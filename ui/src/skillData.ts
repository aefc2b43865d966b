// The categories and skills as the page last learned them, kept while the user moves between
// pages: a page shows what is held at once and asks for a fresh copy in the background. The
// page's own writes go into the held lists from the command's answer instead of a reload, and
// a reload keeps every record (and every category's list) that did not change, so that what
// is derived from them (orders, search texts, drawn rows) is derived again only where needed.
import { useLayoutEffect, useState } from 'preact/hooks';
import { createStore } from 'zustand/vanilla';
import * as api from './api';
import {
  SKILL_CATEGORY_DEFAULTS,
  SKILL_CATEGORY_FIELDS,
  SKILL_DEFAULTS,
  SKILL_FIELDS,
} from './generated/records';
import { pageStore } from './store';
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

// The backend lists a category's skills by name (byte order), then level, then id.
function listedBefore(a: Skill, b: Skill): boolean {
  if (a.name !== b.name) return a.name < b.name;
  if (a.level !== b.level) return a.level < b.level;
  return a.id < b.id;
}

function withGroup(groups: ReadonlyMap<string, readonly Skill[]>, id: string, group: readonly Skill[]) {
  const next = new Map(groups);
  if (group.length === 0) next.delete(id);
  else next.set(id, group);
  return next;
}

function withoutSkill(data: SkillData, id: string): SkillData {
  for (const [categoryId, group] of data.groups) {
    const at = group.findIndex((s) => s.id === id);
    if (at < 0) continue;
    const rest = [...group.slice(0, at), ...group.slice(at + 1)];
    return { ...data, groups: withGroup(data.groups, categoryId, rest) };
  }
  return data;
}

function withSkill(data: SkillData, skill: Skill): SkillData {
  const group = data.groups.get(skill.category_id) ?? [];
  const at = group.findIndex((s) => listedBefore(skill, s));
  const end = at < 0 ? group.length : at;
  const next = [...group.slice(0, end), skill, ...group.slice(end)];
  return { ...data, groups: withGroup(data.groups, skill.category_id, next) };
}

export function findSkill(data: SkillData, id: string): Skill | undefined {
  for (const group of data.groups.values()) {
    const found = group.find((s) => s.id === id);
    if (found) return found;
  }
  return undefined;
}

/** A change the page made, with what its command answered. */
export type Change =
  | { kind: 'createdCategory'; category: SkillCategory }
  | { kind: 'updatedCategory'; req: UpdateCategoryRequest }
  | { kind: 'deletedCategory'; id: string }
  | { kind: 'createdSkill'; skill: Skill }
  | { kind: 'updatedSkill'; req: UpdateSkillRequest; updatedAt: string }
  | { kind: 'deletedSkill'; id: string };

/** The held data after one change: only the records and lists it touches are new. */
export function applyChange(data: SkillData, change: Change): SkillData {
  switch (change.kind) {
    case 'createdCategory': {
      // Also over a load that already holds it.
      const others = data.categories.filter((c) => c.id !== change.category.id);
      return { ...data, categories: [...others, change.category] };
    }
    case 'updatedCategory': {
      const { req } = change;
      const categories = data.categories.map((c) =>
        c.id === req.id
          ? {
              ...c,
              name: req.name,
              icon: req.icon ?? SKILL_CATEGORY_DEFAULTS.icon,
              color: req.color ?? SKILL_CATEGORY_DEFAULTS.color,
            }
          : c,
      );
      return { ...data, categories };
    }
    case 'deletedCategory':
      // Its skills go with it.
      return {
        ...data,
        categories: data.categories.filter((c) => c.id !== change.id),
        groups: withGroup(data.groups, change.id, []),
      };
    case 'createdSkill':
      return withSkill(withoutSkill(data, change.skill.id), change.skill);
    case 'updatedSkill': {
      const { req } = change;
      const held = findSkill(data, req.id);
      if (!held) return data;
      const skill: Skill = {
        ...held,
        category_id: req.category_id,
        name: req.name,
        level: req.level ?? SKILL_DEFAULTS.level,
        progress: req.progress ?? SKILL_DEFAULTS.progress,
        target_level: req.target_level ?? SKILL_DEFAULTS.target_level,
        notes: req.notes ?? SKILL_DEFAULTS.notes,
        updated_at: change.updatedAt,
      };
      return withSkill(withoutSkill(data, req.id), skill);
    }
    case 'deletedSkill':
      return withoutSkill(data, change.id);
  }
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

/**
 * A change's time in the backend's own form (UTC, no fraction when whole, +00:00), close to
 * the one it stamped; the next load brings its exact one.
 */
export function timestampNow(now = new Date()): string {
  const [whole, ms] = now.toISOString().replace('Z', '').split('.');
  return `${whole}${ms === undefined || ms === '000' ? '' : `.${ms}`}+00:00`;
}

export const skillDataStore = createStore<SkillData>()(() => NO_DATA);

// Loads answer in the order asked. The page's own changes made while a load is under way are
// kept in `madeDuringLoad` and applied again over its answer, which may have been read before
// them; `session` counts forgettings, after which a load under way is dropped.
let session = 0;
let running: Promise<void> | null = null;
let queued: Promise<void> | null = null;
let madeDuringLoad: Change[] | null = null;

function set(data: SkillData) {
  skillDataStore.setState(data, true);
}

async function loadOnce(): Promise<void> {
  const ours = session;
  const made: Change[] = [];
  madeDuringLoad = made;
  try {
    const [categories, skills] = await Promise.all([api.getCategories(), api.getSkills()]);
    if (ours !== session) return;
    set(made.reduce(applyChange, mergeLoaded(skillDataStore.getState(), categories, skills)));
  } finally {
    if (madeDuringLoad === made) madeDuringLoad = null;
  }
}

/**
 * Asks the backend for both lists and applies the answer; the promise rejects with the
 * backend's error text, the held data staying. A call during a load is served by one more
 * load after it, which sees every write made before the call.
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
  set(NO_DATA);
  dashboardStore.setState({ stats: null });
}

function applied(change: Change): void {
  madeDuringLoad?.push(change);
  set(applyChange(skillDataStore.getState(), change));
}

const showError = (reason: unknown) => pageStore.getState().setError(api.errorText(reason));

// A test double or an older backend may answer without the record: then the lists reload.
function isRecord(answer: unknown): answer is { id: string } {
  return typeof answer === 'object' && answer !== null && typeof (answer as { id?: unknown }).id === 'string';
}

// The page's writes: the command, then its effect on the held data. Each promise settles
// once the command has answered and the held data shows it.
export const treeWrites = {
  createCategory: (req: CreateCategoryRequest) =>
    api.createCategory(req).then((answer) => {
      if (isRecord(answer)) applied({ kind: 'createdCategory', category: answer as SkillCategory });
      else reloadSkillData().catch(showError);
    }),
  updateCategory: (req: UpdateCategoryRequest) =>
    api.updateCategory(req).then(() => applied({ kind: 'updatedCategory', req })),
  deleteCategory: (id: string) => api.deleteCategory(id).then(() => applied({ kind: 'deletedCategory', id })),
  createSkill: (req: CreateSkillRequest) =>
    api.createSkill(req).then((answer) => {
      if (isRecord(answer)) applied({ kind: 'createdSkill', skill: answer as Skill });
      else reloadSkillData().catch(showError);
    }),
  updateSkill: (req: UpdateSkillRequest) =>
    api.updateSkill(req).then(() => applied({ kind: 'updatedSkill', req, updatedAt: timestampNow() })),
  deleteSkill: (id: string) => api.deleteSkill(id).then(() => applied({ kind: 'deletedSkill', id })),
  // Changes of several records: the lists load again.
  mergeCategories: (id: string, targetId: string) =>
    api.mergeCategories(id, targetId).then(() => reloadSkillData()),
  moveSkills: (ids: readonly string[], categoryId: string) =>
    api.moveSkills(ids, categoryId).then(() => reloadSkillData()),
  deleteSkills: (ids: readonly string[]) => api.deleteSkills(ids).then(() => reloadSkillData()),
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
