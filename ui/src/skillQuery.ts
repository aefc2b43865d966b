// What the skill tree shows of the stored skills: the search text, the filters and the
// order the user chose. Pure functions, so the list and the map show the same set.
import type { Skill } from './types';

// 'updatedAll': newest first across the categories, as one list.
export type SortKey = 'order' | 'name' | 'level' | 'progress' | 'updated' | 'updatedAll';

export interface TreeQuery {
  text: string;
  /** '' for every category. */
  categoryId: string;
  /** 0 for every level. */
  level: number;
  belowTarget: boolean;
  sort: SortKey;
}

export const NO_QUERY: TreeQuery = { text: '', categoryId: '', level: 0, belowTarget: false, sort: 'order' };

/** Whether anything narrows the list: then groups without a match hide and the count shows. */
export function narrows(query: TreeQuery): boolean {
  return query.text.trim() !== '' || query.categoryId !== '' || query.level !== 0 || query.belowTarget;
}

/** The text a skill is searched by: its name and notes, lower case. */
export function searchText(skill: Skill): string {
  return `${skill.name}\n${skill.notes}`.toLowerCase();
}

// Held records stay the same objects until they change (see skillData), so each one's
// search text is made once.
const searchTexts = new WeakMap<Skill, string>();
export function searchTextOf(skill: Skill): string {
  let text = searchTexts.get(skill);
  if (text === undefined) {
    text = searchText(skill);
    searchTexts.set(skill, text);
  }
  return text;
}

/** Tells whether a skill's search text holds every word of `text`, in any case and order. */
export function textMatcher(text: string): (haystack: string) => boolean {
  const words = text
    .toLowerCase()
    .split(/\s+/)
    .filter((w) => w !== '');
  return (haystack) => words.every((w) => haystack.includes(w));
}

export function passesFilters(skill: Skill, query: TreeQuery): boolean {
  return (
    (query.categoryId === '' || skill.category_id === query.categoryId) &&
    (query.level === 0 || skill.level === query.level) &&
    (!query.belowTarget || skill.level < skill.target_level)
  );
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

// Name from A, the rest highest or newest first; ties keep the list order (the sort is stable).
const COMPARE: Record<Exclude<SortKey, 'order'>, (a: Skill, b: Skill) => number> = {
  name: (a, b) => collator.compare(a.name, b.name),
  level: (a, b) => b.level - a.level,
  progress: (a, b) => b.progress - a.progress,
  updated: (a, b) => newerFirst(a, b),
  updatedAll: (a, b) => newerFirst(a, b),
};

function newerFirst(a: Skill, b: Skill): number {
  return a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0;
}

/** Every shown skill in one list, newest change first (each group is sorted so already). */
const flatLists = new WeakMap<ReadonlyMap<string, readonly Skill[]>, readonly Skill[]>();
export function newestAcross(shown: ReadonlyMap<string, readonly Skill[]>): readonly Skill[] {
  let flat = flatLists.get(shown);
  if (!flat) {
    flat = [...shown.values()].flat().sort(newerFirst);
    flatLists.set(shown, flat);
  }
  return flat;
}

/** The skills in the chosen order; the list's own order for 'order'. Never the same array. */
export function sortSkills(skills: readonly Skill[], sort: SortKey): Skill[] {
  const sorted = [...skills];
  return sort === 'order' ? sorted : sorted.sort(COMPARE[sort]);
}

/** One category's skills in the chosen order, sorted once per list and order. */
const sortedGroups = new WeakMap<readonly Skill[], Partial<Record<SortKey, readonly Skill[]>>>();
export function sortedGroup(group: readonly Skill[], sort: SortKey): readonly Skill[] {
  if (sort === 'order') return group;
  let orders = sortedGroups.get(group);
  if (!orders) {
    orders = {};
    sortedGroups.set(group, orders);
  }
  return (orders[sort] ??= sortSkills(group, sort));
}

/**
 * Makes the search texts of `skills` a slice at a time between other work, so that the first
 * key press finds them made. Returns the function that stops it.
 */
export function prepareSearchTexts(skills: readonly Skill[], slice = 5000): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const step = (from: number) => {
    const end = Math.min(skills.length, from + slice);
    for (let i = from; i < end; i += 1) searchTextOf(skills[i] as Skill);
    if (end < skills.length) timer = setTimeout(() => step(end), 0);
  };
  timer = setTimeout(() => step(0), 0);
  return () => clearTimeout(timer);
}

// Each listed order's search texts side by side with it, so a key press walks plain strings.
const groupTexts = new WeakMap<readonly Skill[], readonly string[]>();
function searchTextsOf(sorted: readonly Skill[]): readonly string[] {
  let texts = groupTexts.get(sorted);
  if (!texts) {
    texts = sorted.map(searchTextOf);
    groupTexts.set(sorted, texts);
  }
  return texts;
}

/** The skills the query lets through, in `sorted`'s order. */
export function selectSkills(sorted: readonly Skill[], query: TreeQuery): Skill[] {
  const matches = textMatcher(query.text);
  const texts = query.text.trim() === '' ? null : searchTextsOf(sorted);
  const kept: Skill[] = [];
  for (let i = 0; i < sorted.length; i += 1) {
    const skill = sorted[i] as Skill;
    if (passesFilters(skill, query) && (texts === null || matches(texts[i] as string))) kept.push(skill);
  }
  return kept;
}

/**
 * What the tree shows of each category's skills: sorted, and narrowed by the query; only
 * categories with something to show have an entry while the query narrows.
 */
export function shownGroups(
  categories: readonly { id: string }[],
  groups: ReadonlyMap<string, readonly Skill[]>,
  query: TreeQuery,
): Map<string, readonly Skill[]> {
  const narrowed = narrows(query);
  const shown = new Map<string, readonly Skill[]>();
  for (const { id } of categories) {
    if (query.categoryId !== '' && id !== query.categoryId) continue;
    const sorted = sortedGroup(groups.get(id) ?? [], query.sort);
    const kept = narrowed ? selectSkills(sorted, query) : sorted;
    if (kept.length > 0 || !narrowed) shown.set(id, kept);
  }
  return shown;
}
