// What the skill tree shows of the stored skills: the search text, the filters and the
// order the user chose. Pure functions, so the list and the map show the same set.
import type { Skill } from './types';

export type SortKey = 'order' | 'name' | 'level' | 'progress' | 'updated';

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
  updated: (a, b) => (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0),
};

/** The skills in the chosen order; the list's own order for 'order'. Never the same array. */
export function sortSkills(skills: readonly Skill[], sort: SortKey): Skill[] {
  const sorted = [...skills];
  return sort === 'order' ? sorted : sorted.sort(COMPARE[sort]);
}

/**
 * The skills the query lets through, in `sorted`'s order. `haystacks` holds each skill's
 * search text (see searchText), made once per load rather than once per key press.
 */
export function selectSkills(
  sorted: readonly Skill[],
  haystacks: ReadonlyMap<string, string>,
  query: TreeQuery,
): Skill[] {
  const matches = textMatcher(query.text);
  return sorted.filter(
    (skill) => passesFilters(skill, query) && matches(haystacks.get(skill.id) ?? searchText(skill)),
  );
}
