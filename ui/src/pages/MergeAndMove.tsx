// Merging one category into another, and moving or deleting several selected skills at once.
import { useId, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useInFlight } from '../components/buttonState';
import { Frozen } from '../components/Frozen';
import { ModalDialog } from '../components/ModalDialog';
import { useT } from '../i18n';
import type { SkillCategory } from '../types';

const categoryLabel = (c: SkillCategory) => `${c.icon} ${c.name}`.trim();

interface MergeDialogProps {
  source: SkillCategory;
  skills: number;
  categories: readonly SkillCategory[];
  onClose(): void;
  /** Runs the merge; the dialog stays until its promise settles. */
  onMerge(target: SkillCategory): Promise<unknown>;
}

// Asks which category takes the source's skills; the first other one is chosen at first.
export function MergeDialog({ source, skills, categories, onClose, onMerge }: MergeDialogProps) {
  const t = useT();
  const others = useMemo(() => categories.filter((c) => c.id !== source.id), [categories, source.id]);
  const [targetId, setTargetId] = useState(others[0]?.id ?? '');
  const [busy, run] = useInFlight();
  const field = useRef<HTMLSelectElement>(null);
  useLayoutEffect(() => field.current?.focus(), []);
  const textId = useId();
  const fieldId = useId();
  const merge = () => {
    const target = others.find((c) => c.id === targetId);
    if (target) run(() => onMerge(target));
  };
  return (
    <ModalDialog title={t('merge.title')} width={420} onClose={onClose} describedBy={textId} onSave={merge}>
      <div class="dialog-body">
        <p id={textId}>{t('merge.text', { name: source.name, count: skills })}</p>
        <label class="field-label" for={fieldId}>
          {t('merge.target')}
        </label>
        <select
          id={fieldId}
          ref={field}
          class="field"
          value={targetId}
          onChange={(e) => setTargetId(e.currentTarget.value)}
        >
          <Frozen of={others}>
            {() =>
              others.map((c) => (
                <option key={c.id} value={c.id}>
                  {categoryLabel(c)}
                </option>
              ))
            }
          </Frozen>
        </select>
      </div>
      <div class="dialog-footer">
        <button type="button" class="secondary-button" onClick={onClose}>
          {t('merge.cancel')}
        </button>
        <button
          type="button"
          class="primary-button dialog-save"
          aria-busy={busy}
          disabled={targetId === ''}
          onClick={merge}
        >
          {t('merge.confirm')}
        </button>
      </div>
    </ModalDialog>
  );
}

interface SelectionBarProps {
  count: number;
  categories: readonly SkillCategory[];
  onMove(categoryId: string): void;
  onDelete(): void;
  onClear(): void;
}

// What can be done with the selected skills: move them to a category, delete them, or let go.
export function SelectionBar({ count, categories, onMove, onDelete, onClear }: SelectionBarProps) {
  const t = useT();
  const [targetId, setTargetId] = useState(categories[0]?.id ?? '');
  const target = categories.some((c) => c.id === targetId) ? targetId : (categories[0]?.id ?? '');
  return (
    <div class="selection-bar" role="toolbar" aria-label={t('select.bar')}>
      <span class="selection-count" aria-live="polite">
        {t('select.count', { count })}
      </span>
      <select
        class="field selection-target"
        aria-label={t('select.moveTo')}
        value={target}
        onChange={(e) => setTargetId(e.currentTarget.value)}
      >
        <Frozen of={categories}>
          {() =>
            categories.map((c) => (
              <option key={c.id} value={c.id}>
                {categoryLabel(c)}
              </option>
            ))
          }
        </Frozen>
      </select>
      <button type="button" class="secondary-button" disabled={target === ''} onClick={() => onMove(target)}>
        {t('select.move')}
      </button>
      <button type="button" class="danger-button" onClick={onDelete}>
        {t('select.delete')}
      </button>
      <button type="button" class="secondary-button" onClick={onClear}>
        {t('select.clear')}
      </button>
    </div>
  );
}

/** The selection after a click on a skill: Ctrl (⌘) adds or takes away, Shift adds the range. */
export function selectionAfter(
  selected: ReadonlySet<string>,
  order: readonly string[],
  anchor: string | null,
  id: string,
  how: { range: boolean; toggle: boolean },
): ReadonlySet<string> {
  const next = new Set(selected);
  const from = anchor === null ? -1 : order.indexOf(anchor);
  const to = order.indexOf(id);
  if (how.range && from >= 0 && to >= 0) {
    const [low, high] = from < to ? [from, to] : [to, from];
    for (const between of order.slice(low, high + 1)) next.add(between);
    return next;
  }
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

const sameName = (name: string) => name.normalize('NFC').trim().toLocaleLowerCase();

/**
 * The categories of an export document that have the name of a category already stored (not
 * the same one by id), each with the first such stored category: the merges an import offers.
 */
export function sameNamePairs(
  documentText: string,
  stored: readonly SkillCategory[],
): { from: string; into: SkillCategory }[] {
  let listed: unknown;
  try {
    listed = (JSON.parse(documentText) as { categories?: unknown }).categories;
  } catch {
    return [];
  }
  if (!Array.isArray(listed)) return [];
  const storedIds = new Set(stored.map((c) => c.id));
  const byName = new Map<string, SkillCategory>();
  for (const c of stored) if (!byName.has(sameName(c.name))) byName.set(sameName(c.name), c);
  const pairs: { from: string; into: SkillCategory }[] = [];
  for (const entry of listed) {
    const { id, name } = (entry ?? {}) as { id?: unknown; name?: unknown };
    if (typeof id !== 'string' || typeof name !== 'string' || storedIds.has(id)) continue;
    const into = byName.get(sameName(name));
    if (into) pairs.push({ from: id, into });
  }
  return pairs;
}
