import { ChevronDown, ChevronRight, Plus } from 'lucide-preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { deleteCategory, deleteSkill, errorText, getCategories, getSkills } from '../api';
import { safeColor } from '../color';
import { useInFlight } from '../components/buttonState';
import { pageStore } from '../store';
import type { Skill, SkillCategory } from '../types';
import { SkillMap, type TreeView, ViewSwitch } from './SkillMap';
import { CategoryDialog, SkillDialog, type Submit } from './SkillTreeDialogs';
import { rowAction, SkillRow } from './SkillRow';
import {
  expandedAfterLoad,
  groupHeightGuess,
  groupSkills,
  groupsForRows,
  type IdSet,
  toggleExpanded,
} from './skillTree';

type OpenDialog =
  | { kind: 'category'; editing: SkillCategory | null }
  | { kind: 'skill'; editing: Skill | null; categoryId: string };

// Each opening is numbered, so a dialog never keeps the form of an earlier one.
type Opened = OpenDialog & { opening: number };

// Rows drawn before the first paint (more than a screen holds), and in each later task.
const FIRST_ROWS = 60;
const MORE_ROWS = 400;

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

  const byCategory = useMemo(() => groupSkills(skills), [skills]);

  // A long list is drawn a part at a time: the groups of the first screen at once, the rest
  // in the tasks after it, so the page shows before thousands of rows are built.
  const [drawnGroups, setDrawnGroups] = useState(0);
  const groupsToDraw = Math.max(drawnGroups, groupsForRows(categories, byCategory, FIRST_ROWS));
  useEffect(() => {
    if (groupsToDraw >= categories.length) return;
    const next = setTimeout(
      () =>
        setDrawnGroups(groupsToDraw + groupsForRows(categories.slice(groupsToDraw), byCategory, MORE_ROWS)),
      0,
    );
    return () => clearTimeout(next);
  }, [groupsToDraw, categories, byCategory]);
  const skillById = useMemo(() => new Map(skills.map((skill) => [skill.id, skill])), [skills]);

  // One listener for the buttons of every row.
  const onRowClick = (event: MouseEvent) => {
    const action = rowAction(event.target);
    const skill = action && skillById.get(action.skillId);
    if (!action || !skill) return;
    if (action.kind === 'edit') open({ kind: 'skill', editing: skill, categoryId: skill.category_id });
    else once(() => perform(() => deleteSkill(skill.id)));
  };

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
        <div class="groups" onClick={onRowClick}>
          {categories.slice(0, groupsToDraw).map((category) => {
            const isOpen = expanded.has(category.id);
            const own = byCategory.get(category.id) ?? [];
            const toggle = () => setExpanded((set) => toggleExpanded(set, category.id));
            return (
              <div
                key={category.id}
                class="group"
                role="group"
                aria-label={category.name}
                // Groups out of view are neither laid out nor painted; this is the room they
                // hold until they have been drawn once.
                style={{
                  '--c': safeColor(category.color),
                  containIntrinsicSize: `auto ${groupHeightGuess(isOpen ? own.length : null)}px`,
                }}
              >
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
                    class="icon-button mask-icon icon-pencil muted"
                    aria-label={`编辑分类 ${category.name}`}
                    onClick={(e) => {
                      e.stopPropagation();
                      open({ kind: 'category', editing: category });
                    }}
                  />
                  <button
                    type="button"
                    class="icon-button mask-icon icon-trash danger group-delete"
                    aria-label={`删除分类 ${category.name}`}
                    onClick={(e) => {
                      e.stopPropagation();
                      once(() => perform(() => deleteCategory(category.id)));
                    }}
                  />
                </div>
                {isOpen && (
                  <div class="group-body">
                    {own.map((skill) => (
                      <SkillRow key={skill.id} skill={skill} />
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
