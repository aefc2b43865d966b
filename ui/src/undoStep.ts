// Taking back one step of the undo toast or Ctrl+Z: a delete, or a merge or a change of
// several skills made at once.
import { moveSkills, restoreDeleted } from './api';
import type { Undoable } from './store';

/** The kept deletes first (a merged category must be there before its skills go back). */
export async function takeBackStep(entry: Undoable): Promise<void> {
  if (!entry.step) {
    await restoreDeleted(entry.id);
    return;
  }
  for (const id of entry.step.restore) await restoreDeleted(id);
  for (const move of entry.step.moveBack) await moveSkills(move.ids, move.categoryId);
}

/** Skills by the category they are in now, for moving them back there. */
export function movesBack(skills: readonly { id: string; category_id: string }[]) {
  const byCategory = new Map<string, string[]>();
  for (const skill of skills) {
    const ids = byCategory.get(skill.category_id) ?? [];
    ids.push(skill.id);
    byCategory.set(skill.category_id, ids);
  }
  return [...byCategory].map(([categoryId, ids]) => ({ categoryId, ids }));
}
