import { ChevronDown, ChevronRight, Pencil, Plus, Star, Trash } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { deleteCategory, deleteSkill, errorText, getCategories, getSkills } from '../api';
import { safeColor } from '../color';
import { useInFlight } from '../components/buttonState';
import { pageStore } from '../store';
import type { Skill, SkillCategory } from '../types';
import { SkillMap, type TreeView, ViewSwitch } from './SkillMap';
import { CategoryDialog, SkillDialog, type Submit } from './SkillTreeDialogs';
import { expandedAfterLoad, type IdSet, levelName, progressWidth, toggleExpanded } from './skillTree';

type OpenDialog =
  | { kind: 'category'; editing: SkillCategory | null }
  | { kind: 'skill'; editing: Skill | null; categoryId: string };

// Each opening is numbered, so a dialog never keeps the form of an earlier one.
type Opened = OpenDialog & { opening: number };

const STAR_STEPS = [1, 2, 3, 4, 5] as const;

function SkillRow({
  skill,
  color,
  onEdit,
  onDelete,
}: {
  skill: Skill;
  color: string;
  onEdit(): void;
  onDelete(): void;
}) {
  return (
    <div class="skill-row">
      <div class="skill-main">
        <div class="skill-name">{skill.name}</div>
        <div class="skill-stars">
          {STAR_STEPS.map((k) =>
            k <= skill.level ? (
              <Star key={k} size={14} style={{ color, fill: color }} />
            ) : (
              <Star key={k} size={14} class="star-empty" />
            ),
          )}
          <span class="level-name">{levelName(skill.level)}</span>
        </div>
        <div class="progress-track">
          <div class="progress-fill" style={{ width: progressWidth(skill.progress), background: color }} />
        </div>
      </div>
      <span class="skill-progress">{`${skill.progress}%`}</span>
      <button type="button" class="icon-button muted" aria-label={`编辑技能 ${skill.name}`} onClick={onEdit}>
        <Pencil size={14} />
      </button>
      <button
        type="button"
        class="icon-button danger"
        aria-label={`删除技能 ${skill.name}`}
        onClick={onDelete}
      >
        <Trash size={14} />
      </button>
    </div>
  );
}

export function SkillTreePage() {
  const [categories, setCategories] = useState<SkillCategory[]>([]);
  const [skills, setSkills] = useState<Skill[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [expanded, setExpanded] = useState<IdSet>(() => new Set());
  const [dialog, setDialog] = useState<Opened | null>(null);
  const openings = useRef(0);
  const [view, setView] = useState<TreeView>('list');
  // The set as last drawn, read when an action begins.
  const expandedNow = useRef(expanded);
  expandedNow.current = expanded;
  const [, once] = useInFlight();

  const showError = (reason: unknown) => pageStore.getState().setError(errorText(reason));

  const load = (expandedAtStart: IdSet) => {
    Promise.all([getCategories(), getSkills()])
      .then(([received, receivedSkills]) => {
        setCategories(received);
        setSkills(receivedSkills);
        setExpanded((current) => expandedAfterLoad(expandedAtStart, current, received));
      }, showError)
      .finally(() => setLoaded(true));
  };

  // One change, then a fresh load that does not hold up the caller. The promise settles
  // when the change has answered.
  const perform = (call: () => Promise<unknown>, done?: () => void): Promise<void> => {
    const atStart = expandedNow.current;
    return call().then(() => {
      done?.();
      load(atStart);
    }, showError);
  };

  useEffect(() => load(expandedNow.current), []);

  const open = (next: OpenDialog) => {
    openings.current += 1;
    setDialog({ ...next, opening: openings.current });
  };
  const closeDialog = () => setDialog(null);
  const submit: Submit = (call) => perform(call, closeDialog);

  return (
    <div class={view === 'map' ? 'page map-page' : 'page'}>
      <div class="page-header">
        <h1 class="page-title-inline">技能树</h1>
        <ViewSwitch value={view} onChange={setView} />
        <button
          type="button"
          class="primary-button new-category"
          onClick={() => open({ kind: 'category', editing: null })}
        >
          <Plus size={16} />
          新建分类
        </button>
      </div>
      {categories.length === 0 ? (
        // Nothing is claimed until the first load has answered.
        loaded && <p class="empty-hint">暂无分类，点击上方按钮创建</p>
      ) : view === 'map' ? (
        <SkillMap
          categories={categories}
          skills={skills}
          onEdit={(skill) => open({ kind: 'skill', editing: skill, categoryId: skill.category_id })}
        />
      ) : (
        <div class="groups">
          {categories.map((category) => {
            const isOpen = expanded.has(category.id);
            const own = skills.filter((s) => s.category_id === category.id);
            const toggle = () => setExpanded((set) => toggleExpanded(set, category.id));
            return (
              <div key={category.id} class="group" role="group" aria-label={category.name}>
                <div class="group-header" onClick={toggle}>
                  {/* The row toggles on a click anywhere; this button is its keyboard stop. */}
                  <button type="button" class="group-toggle" aria-expanded={isOpen}>
                    {isOpen ? <ChevronDown size={16} /> : <ChevronRight size={16} />}
                    <span class="group-icon">{category.icon}</span>
                    <span class="group-name">{category.name}</span>
                    <span class="group-count">{`${own.length} 技能`}</span>
                  </button>
                  <button
                    type="button"
                    class="icon-button muted"
                    aria-label={`编辑分类 ${category.name}`}
                    onClick={(e) => {
                      e.stopPropagation();
                      open({ kind: 'category', editing: category });
                    }}
                  >
                    <Pencil size={14} />
                  </button>
                  <button
                    type="button"
                    class="icon-button danger group-delete"
                    aria-label={`删除分类 ${category.name}`}
                    onClick={(e) => {
                      e.stopPropagation();
                      once(() => perform(() => deleteCategory(category.id)));
                    }}
                  >
                    <Trash size={14} />
                  </button>
                </div>
                {isOpen && (
                  <div class="group-body">
                    {own.map((skill) => (
                      <SkillRow
                        key={skill.id}
                        skill={skill}
                        color={safeColor(category.color)}
                        onEdit={() => open({ kind: 'skill', editing: skill, categoryId: skill.category_id })}
                        onDelete={() => once(() => perform(() => deleteSkill(skill.id)))}
                      />
                    ))}
                    <button
                      type="button"
                      class="add-skill"
                      onClick={() => open({ kind: 'skill', editing: null, categoryId: category.id })}
                    >
                      <Plus size={14} />
                      添加技能
                    </button>
                  </div>
                )}
              </div>
            );
          })}
        </div>
      )}
      {dialog?.kind === 'category' && (
        <CategoryDialog
          key={`category:${dialog.editing?.id ?? 'new'}:${dialog.opening}`}
          editing={dialog.editing}
          onClose={closeDialog}
          submit={submit}
        />
      )}
      {dialog?.kind === 'skill' && (
        <SkillDialog
          key={`skill:${dialog.editing?.id ?? 'new'}:${dialog.opening}`}
          editing={dialog.editing}
          categoryId={dialog.categoryId}
          categories={categories}
          onClose={closeDialog}
          submit={submit}
        />
      )}
    </div>
  );
}
