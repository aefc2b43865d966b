// Fixed data and rules of the skill tree page, kept apart from its view.
import { DEFAULT_SCALE, starsOf } from '../skillScale';

export type IdSet = ReadonlySet<string>;

// After a load: when no group was expanded as the action began and categories came
// back, every received category opens; otherwise the set stays as the user left it
// (ids of deleted categories included), and a category that was not there before opens.
export function expandedAfterLoad(
  atStart: IdSet,
  current: IdSet,
  received: readonly { id: string }[],
  knownBefore: IdSet,
): IdSet {
  if (atStart.size === 0 && received.length > 0) return new Set(received.map((c) => c.id));
  const added = received.filter((c) => !knownBefore.has(c.id));
  if (added.length === 0) return current;
  const next = new Set(current);
  for (const c of added) next.add(c.id);
  return next;
}

export function toggleExpanded(set: IdSet, id: string): IdSet {
  const next = new Set(set);
  if (!next.delete(id)) next.add(id);
  return next;
}

// The fill's width for a progress value. A negative value draws an empty bar; above 100
// the track clips the fill. Always a valid width, so an update in place redraws it too.
export function progressWidth(progress: number): string {
  return `${Math.max(0, progress)}%`;
}

// How many of the stars a level fills: all of them above the top level, none below 1.
export function filledStars(level: number, scale: number = DEFAULT_SCALE): number {
  return starsOf(level, scale).filled;
}

// The skills of each category, in list order, found in one pass over the list.
export function groupSkills<T extends { category_id: string }>(skills: readonly T[]): Map<string, T[]> {
  const groups = new Map<string, T[]>();
  for (const skill of skills) {
    const group = groups.get(skill.category_id);
    if (group) group.push(skill);
    else groups.set(skill.category_id, [skill]);
  }
  return groups;
}
