import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { treeWrites } from '../skillData';
import { useDiscardGuard } from '../components/DiscardQuestion';
import { useDraft } from '../drafts';
import { Frozen } from '../components/Frozen';
import { NumberField } from '../components/NumberField';
import { ModalDialog } from '../components/ModalDialog';
import { useInFlight } from '../components/buttonState';
import { DEFAULT_COLOR } from '../color';
import { SKILL_DEFAULTS } from '../generated/records';
import { useT } from '../i18n';
import { pageStore, usePageStore } from '../store';
import type { CreateCategoryRequest, CreateSkillRequest, Skill, SkillCategory } from '../types';
import { NoteVersions } from './NoteVersions';
import { SkillHistory } from './SkillHistory';
import { type Opened, TREE_SLOT } from './useSkillTree';
import { MAX_PROGRESS, MIN_LEVEL, MIN_PROGRESS, PALETTE } from '../skillScale';
import { limitedValue, maxUnits } from '../textLimits';

// Runs a save command; on success the page closes the dialog and reloads, on
// failure it shows the error and the dialog stays as it is. The promise settles
// when the command has answered.
export type Submit = (call: () => Promise<unknown>) => Promise<void>;

interface DialogProps {
  title: string;
  width: number;
  onClose(): void;
  // Returns the save's promise, or nothing when the form was refused.
  onSave(): Promise<unknown> | void;
  // The form differs from what the dialog opened with: closing it asks first.
  changed: boolean;
  children: ComponentChildren;
}

// A form dialog: its fields, then Cancel and Save. Save pressed again while its call is in
// flight does nothing.
export function Dialog({ title, width, onClose, onSave, changed, children }: DialogProps) {
  const [, once] = useInFlight();
  const t = useT();
  const [requestClose, question] = useDiscardGuard(changed, onClose);
  return (
    <ModalDialog title={title} width={width} onClose={requestClose} onSave={() => once(onSave)} closeButton>
      {question}
      <div class="dialog-body">{children}</div>
      <div class="dialog-footer">
        <button type="button" class="secondary-button" onClick={requestClose}>
          {t('dialog.cancel')}
        </button>
        <button type="button" class="primary-button dialog-save" onClick={() => once(onSave)}>
          {t('dialog.save')}
        </button>
      </div>
    </ModalDialog>
  );
}

// Each key is present only once it has been set, so an untouched field is not sent.
type CategoryForm = Partial<CreateCategoryRequest>;

interface CategoryDialogProps {
  opened: Opened;
  editing: SkillCategory | null;
  onClose(): void;
  submit: Submit;
}

export function CategoryDialog({ opened, editing, onClose, submit }: CategoryDialogProps) {
  const t = useT();
  const [initial] = useState<CategoryForm>(() =>
    editing ? { name: editing.name, icon: editing.icon, color: editing.color } : {},
  );
  const [form, set, changed] = useDraft(initial, { slot: TREE_SLOT, opened });

  const save = () => {
    const name = form.name;
    // A name of spaces only is no name.
    if (!name?.trim()) {
      pageStore.getState().setError(t('category.nameMissing'));
      return;
    }
    return submit(
      editing
        ? () => treeWrites.updateCategory({ id: editing.id, ...form, name })
        : () => treeWrites.createCategory({ ...form, name }),
    );
  };

  return (
    <Dialog
      title={t(editing ? 'category.edit' : 'category.new')}
      width={360}
      onClose={onClose}
      onSave={save}
      changed={changed}
    >
      <input
        class="field"
        placeholder={t('category.name')}
        value={form.name ?? ''}
        maxLength={maxUnits('name')}
        onInput={(e) => set({ name: limitedValue('name', e.currentTarget) })}
      />
      <input
        class="field"
        placeholder={t('category.icon')}
        value={form.icon ?? ''}
        maxLength={maxUnits('icon')}
        onInput={(e) => set({ icon: limitedValue('icon', e.currentTarget) })}
      />
      <div>
        <div class="field-label" id="palette-label">
          {t('category.color')}
        </div>
        <div class="palette" role="radiogroup" aria-labelledby="palette-label">
          {PALETTE.map(({ color, name }) => (
            <input
              key={color}
              type="radio"
              class="swatch"
              name="category-color"
              value={color}
              aria-label={t(name)}
              style={{ background: color }}
              checked={color === (form.color ?? DEFAULT_COLOR)}
              onChange={() => set({ color })}
            />
          ))}
        </div>
      </div>
    </Dialog>
  );
}

type SkillForm = Partial<CreateSkillRequest>;

interface SkillDialogProps {
  opened: Opened;
  editing: Skill | null;
  // The group whose add button opened a new skill.
  categoryId: string;
  categories: readonly SkillCategory[];
  onClose(): void;
  submit: Submit;
}

// A new skill starts where the backend would store it, aiming at the scale's top level (the
// backend's own default at five levels).
function initialSkillForm(editing: Skill | null, categoryId: string, scale: number): SkillForm {
  if (!editing) {
    const { level, progress } = SKILL_DEFAULTS;
    return { category_id: categoryId, level, progress, target_level: scale };
  }
  const { category_id, name, level, progress, target_level, notes } = editing;
  return { category_id, name, level, progress, target_level, notes };
}

interface NumberFieldRow {
  id: string;
  key: 'level' | 'progress' | 'target_level';
  label: 'skill.level' | 'skill.progress' | 'skill.target';
  min: number;
  max: number;
  fallback: number;
  range: 'tree.levelRange' | 'tree.progressRange' | 'tree.targetRange';
}

// The skill's numbers, each kept within its scale (levels: 1 to the settings' top level): a
// value typed outside is not saved; a stored one left untouched is kept.
const numberFieldsOf = (scale: number): readonly NumberFieldRow[] => [
  {
    id: 'skill-level',
    key: 'level',
    label: 'skill.level',
    min: MIN_LEVEL,
    max: scale,
    fallback: MIN_LEVEL,
    range: 'tree.levelRange',
  },
  {
    id: 'skill-progress',
    key: 'progress',
    label: 'skill.progress',
    min: MIN_PROGRESS,
    max: MAX_PROGRESS,
    fallback: MIN_PROGRESS,
    range: 'tree.progressRange',
  },
  {
    id: 'skill-target',
    key: 'target_level',
    label: 'skill.target',
    min: MIN_LEVEL,
    max: scale,
    fallback: scale,
    range: 'tree.targetRange',
  },
];

function withMember(set: ReadonlySet<string>, id: string, member: boolean): ReadonlySet<string> {
  if (set.has(id) === member) return set;
  const next = new Set(set);
  if (member) next.add(id);
  else next.delete(id);
  return next;
}

export function SkillDialog({ opened, editing, categoryId, categories, onClose, submit }: SkillDialogProps) {
  const t = useT();
  const scale = usePageStore((s) => s.levelScale);
  const numberFields = useMemo(() => numberFieldsOf(scale), [scale]);
  const [initial] = useState(() => initialSkillForm(editing, categoryId, scale));
  const [form, set, changed] = useDraft(initial, { slot: TREE_SLOT, opened });
  // Number fields holding a refused value.
  const [invalid, setInvalid] = useState<ReadonlySet<string>>(() => new Set());
  // The notes box grows with its text, up to half the window; beyond, it scrolls.
  const notesRef = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const box = notesRef.current;
    if (!box) return;
    box.style.height = 'auto';
    box.style.height = `${Math.min(box.scrollHeight + 2, window.innerHeight / 2)}px`;
  }, [form.notes]);

  const save = () => {
    const { name, category_id } = form;
    // A name of spaces only is no name.
    if (!name?.trim() || !category_id) {
      pageStore.getState().setError(t('skill.nameMissing'));
      return;
    }
    const refused = numberFields.find((f) => invalid.has(f.id));
    if (refused) {
      pageStore.getState().setError(t(refused.range, { min: refused.min, max: refused.max }));
      return;
    }
    return submit(
      editing
        ? () => treeWrites.updateSkill({ id: editing.id, ...form, name, category_id })
        : () => treeWrites.createSkill({ ...form, name, category_id }),
    );
  };

  return (
    <Dialog
      title={t(editing ? 'skill.edit' : 'skill.new')}
      width={400}
      onClose={onClose}
      onSave={save}
      changed={changed || invalid.size > 0}
    >
      <input
        class="field"
        placeholder={t('skill.name')}
        value={form.name ?? ''}
        maxLength={maxUnits('name')}
        onInput={(e) => set({ name: limitedValue('name', e.currentTarget) })}
      />
      <select
        class="field"
        aria-label={t('skill.category')}
        value={form.category_id}
        onChange={(e) => set({ category_id: e.currentTarget.value })}
      >
        <Frozen of={categories}>
          {() =>
            categories.map((c) => (
              <option key={c.id} value={c.id}>
                {c.icon} {c.name}
              </option>
            ))
          }
        </Frozen>
      </select>
      <div class="number-row">
        {numberFields.map((f) => (
          <div key={f.id}>
            <label class="field-label" for={f.id}>
              {t(f.label)}
            </label>
            <NumberField
              id={f.id}
              min={f.min}
              max={f.max}
              fallback={f.fallback}
              value={form[f.key] ?? f.fallback}
              onChange={(value) => set({ [f.key]: value })}
              outOfRange={t(f.range, { min: f.min, max: f.max })}
              onValidity={(valid) => setInvalid((set) => withMember(set, f.id, !valid))}
            />
          </div>
        ))}
      </div>
      {/* A full bar below the top level: the step the user most likely wants next. */}
      {form.progress === MAX_PROGRESS && (form.level ?? MIN_LEVEL) < scale && (
        <button
          type="button"
          class="link-button level-up-offer"
          onClick={() => set({ level: (form.level ?? MIN_LEVEL) + 1, progress: MIN_PROGRESS })}
        >
          {t('skill.levelUpOffer', { level: (form.level ?? MIN_LEVEL) + 1 })}
        </button>
      )}
      <textarea
        ref={notesRef}
        class="field notes"
        rows={3}
        placeholder={t('skill.notes')}
        value={form.notes ?? ''}
        maxLength={maxUnits('notes')}
        onInput={(e) => set({ notes: limitedValue('notes', e.currentTarget) })}
      />
      {editing && <NoteVersions skillId={editing.id} onRestored={(notes) => set({ notes })} />}
      {editing && <SkillHistory skillId={editing.id} />}
    </Dialog>
  );
}
