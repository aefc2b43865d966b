import { Plus } from 'lucide-preact';
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useInFlight } from '../components/buttonState';
import { useT } from '../i18n';
import { allSkills, findSkill, treeWrites } from '../skillData';
import { narrows, newestAcross, prepareSearchTexts, shownGroups } from '../skillQuery';
import { pageStore, usePageStore } from '../store';
import { SkillList } from './SkillList';
import { SkillMap, type TreeView, ViewSwitch } from './SkillMap';
import { CategoryDialog, SkillDialog } from './SkillTreeDialogs';
import { FlatSkillList } from './FlatSkillList';
import { MergeDialog, SelectionBar, selectionAfter } from './MergeAndMove';
import { movesBack } from '../undoStep';
import { type IdSet, toggleExpanded } from './skillTree';
import { TreeToolbar } from './TreeToolbar';
import type { Skill, SkillCategory } from '../types';
import { useSkillTree } from './useSkillTree';

/** "/" or Ctrl+F (⌘F) outside a text field, with no dialog open. */
function asksForSearch(e: KeyboardEvent): boolean {
  const target = e.target as Element | null;
  const typing = target?.closest?.('input, textarea, select, [contenteditable="true"]') != null;
  if (document.querySelector('[aria-modal="true"]')) return false;
  if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'f') return true;
  return e.key === '/' && !typing && !e.ctrlKey && !e.metaKey && !e.altKey;
}

// The shown skills as one list for the map, made once per result.
const flatShown = new WeakMap<ReadonlyMap<string, readonly Skill[]>, readonly Skill[]>();
function mapSkills(skillsOf: ReadonlyMap<string, readonly Skill[]>): readonly Skill[] {
  let flat = flatShown.get(skillsOf);
  if (!flat) {
    flat = [...skillsOf.values()].flat();
    flatShown.set(skillsOf, flat);
  }
  return flat;
}

export function SkillTreePage() {
  const t = useT();
  const tree = useSkillTree();
  const { data, categories, loaded, expanded, dialog, open, closeDialog, perform, submit } = tree;
  const query = usePageStore((s) => s.treeQuery);
  const setQuery = pageStore.getState().setTreeQuery;
  const [view, setView] = useState<TreeView>('list');
  const [, once] = useInFlight();
  const searchRef = useRef<HTMLInputElement>(null);
  // A delete is kept for 30 days; the toast offers to take it back at once.
  const offerUndo = ({ id, name }: { id: string; name: string }, skills?: number) =>
    pageStore.getState().offerUndo(skills === undefined ? { id, name } : { id, name, skills });

  // Several skills chosen for a move or a delete at once, and the one a Shift click counts from.
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());
  const [anchor, setAnchor] = useState<string | null>(null);
  const [merging, setMerging] = useState<SkillCategory | null>(null);
  // Skills gone (deleted, here or elsewhere) leave the selection.
  useEffect(() => {
    if (selected.size === 0) return;
    const held = [...selected].filter((id) => findSkill(data, id) !== undefined);
    if (held.length !== selected.size) setSelected(new Set(held));
  }, [data]);
  // Each step gets its own name, so that Ctrl+Z and the toast tell the steps apart.
  const steps = useRef(0);
  const stepId = (kind: string) => `${kind}:${Date.now()}:${(steps.current += 1)}`;
  const clearSelection = () => {
    setSelected(new Set());
    setAnchor(null);
  };

  // A filter on a category that is gone (deleted here or elsewhere) would show nothing.
  useEffect(() => {
    if (loaded && query.categoryId !== '' && !categories.some((c) => c.id === query.categoryId)) {
      setQuery({ categoryId: '' });
    }
  }, [loaded, categories, query.categoryId]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!asksForSearch(e)) return;
      e.preventDefault();
      searchRef.current?.focus();
      searchRef.current?.select();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  useEffect(() => prepareSearchTexts(allSkills(data)), [data.groups]);

  const narrowed = narrows(query);
  // Each category's order and search texts are kept with its held list (see skillQuery), so
  // a key press or an edit derives again only what it changed.
  const skillsOf = useMemo(
    () => shownGroups(categories, data.groups, query),
    [categories, data.groups, query],
  );
  const shownCategories = useMemo(
    () => (narrowed ? categories.filter((c) => skillsOf.has(c.id)) : categories),
    [categories, skillsOf, narrowed],
  );
  const shownCount = useMemo(() => {
    let n = 0;
    for (const group of skillsOf.values()) n += group.length;
    return n;
  }, [skillsOf]);

  // While narrowed, every group with a match is open unless closed since the query changed.
  const [closedWhileNarrowed, setClosed] = useState<IdSet>(() => new Set());
  useEffect(() => setClosed(new Set()), [query]);
  const isOpen = useCallback(
    (id: string) => (narrowed ? !closedWhileNarrowed.has(id) : expanded.has(id)),
    [narrowed, closedWhileNarrowed, expanded],
  );
  const toggle = (id: string) => {
    if (narrowed) setClosed((set) => toggleExpanded(set, id));
    else tree.toggle(id);
  };

  const editSkill = (skill: { id: string }) => {
    const full = findSkill(data, skill.id);
    if (full) open({ kind: 'skill', editing: full, categoryId: full.category_id });
  };

  // A skill asked for elsewhere (a sync notice) opens once the tree holds it.
  const skillToOpen = usePageStore((s) => s.skillToOpen);
  useEffect(() => {
    if (skillToOpen === null || !loaded) return;
    pageStore.getState().openSkill(null);
    editSkill({ id: skillToOpen });
  }, [skillToOpen, loaded, data]);

  const categoryName = (id: string) => categories.find((c) => c.id === id)?.name ?? '';
  const selectSkill = (skill: Skill, how: { range: boolean; toggle: boolean }) => {
    const order =
      query.sort === 'updatedAll'
        ? newestAcross(skillsOf).map((s) => s.id)
        : shownCategories.flatMap((c) => (skillsOf.get(c.id) ?? []).map((s) => s.id));
    setSelected((current) => selectionAfter(current, order, anchor, skill.id, how));
    if (!how.range) setAnchor(skill.id);
  };
  const mergeInto = (source: SkillCategory, target: SkillCategory) => {
    const moved = (data.groups.get(source.id) ?? []).map((s) => s.id);
    return perform(
      () => treeWrites.mergeCategories(source.id, target.id),
      () => {
        setMerging(null);
        pageStore.getState().offerUndo({
          id: stepId('merge'),
          name: source.name,
          step: {
            kind: 'merged',
            target: target.name,
            restore: [source.id],
            moveBack: moved.length > 0 ? [{ categoryId: source.id, ids: moved }] : [],
          },
        });
      },
    );
  };
  const moveSelected = (categoryId: string) => {
    const skills = [...selected]
      .map((id) => findSkill(data, id))
      .filter((s): s is Skill => s !== undefined && s.category_id !== categoryId);
    const ids = skills.map((s) => s.id);
    if (ids.length === 0) return;
    once(() =>
      perform(
        () => treeWrites.moveSkills(ids, categoryId),
        () => {
          clearSelection();
          pageStore.getState().offerUndo({
            id: stepId('move'),
            name: '',
            step: {
              kind: 'movedSkills',
              count: ids.length,
              target: categoryName(categoryId),
              restore: [],
              moveBack: movesBack(skills),
            },
          });
        },
      ),
    );
  };
  const deleteSelected = () => {
    const ids = [...selected];
    once(() =>
      perform(
        () => treeWrites.deleteSkills(ids),
        () => {
          clearSelection();
          pageStore.getState().offerUndo({
            id: stepId('delete'),
            name: '',
            step: { kind: 'deletedSkills', count: ids.length, restore: ids, moveBack: [] },
          });
        },
      ),
    );
  };

  let body;
  if (categories.length === 0) {
    // Nothing is claimed until the first load has answered.
    body = loaded && <p class="empty-hint">{t('skills.empty')}</p>;
  } else if (narrowed && shownCount === 0) {
    body = <p class="empty-hint">{t('tree.noMatch')}</p>;
  } else if (view === 'list' && query.sort === 'updatedAll') {
    body = (
      <FlatSkillList
        skills={newestAcross(skillsOf)}
        categories={categories}
        selected={selected}
        onSelect={selectSkill}
        onEditSkill={editSkill}
        onDeleteSkill={(skill) =>
          once(() =>
            perform(
              () => treeWrites.deleteSkill(skill.id),
              () => offerUndo(skill),
            ),
          )
        }
      />
    );
  } else if (view === 'map') {
    body = <SkillMap categories={shownCategories} skills={mapSkills(skillsOf)} onEdit={editSkill} />;
  } else {
    body = (
      <SkillList
        categories={shownCategories}
        skillsOf={skillsOf}
        isOpen={isOpen}
        hideEmpty={narrowed}
        onToggle={toggle}
        onEditCategory={(category) => open({ kind: 'category', editing: category })}
        onDeleteCategory={(category) => {
          const skills = data.groups.get(category.id)?.length ?? 0;
          once(() =>
            perform(
              () => treeWrites.deleteCategory(category.id),
              () => offerUndo(category, skills),
            ),
          );
        }}
        onMergeCategory={setMerging}
        selected={selected}
        onSelect={selectSkill}
        onAddSkill={(categoryId) => open({ kind: 'skill', editing: null, categoryId })}
        onEditSkill={editSkill}
        onDeleteSkill={(skill) =>
          once(() =>
            perform(
              () => treeWrites.deleteSkill(skill.id),
              () => offerUndo(skill),
            ),
          )
        }
      />
    );
  }

  return (
    <div class={view === 'map' ? 'page map-page' : 'page'}>
      <div class="page-header">
        <h1 class="page-title-inline">{t('skills.title')}</h1>
        <ViewSwitch value={view} onChange={setView} />
        <button
          type="button"
          class="primary-button new-category"
          onClick={() => open({ kind: 'category', editing: null })}
        >
          <Plus size={16} />
          {t('skills.newCategory')}
        </button>
      </div>
      {categories.length > 0 && (
        <TreeToolbar
          query={query}
          categories={categories}
          results={narrowed ? shownCount : null}
          searchRef={searchRef}
          onChange={setQuery}
        />
      )}
      {selected.size > 0 && view === 'list' && (
        <SelectionBar
          count={selected.size}
          categories={categories}
          onMove={moveSelected}
          onDelete={deleteSelected}
          onClear={clearSelection}
        />
      )}
      {body}
      {merging !== null && (
        <MergeDialog
          source={merging}
          skills={data.groups.get(merging.id)?.length ?? 0}
          categories={categories}
          onClose={() => setMerging(null)}
          onMerge={(target) => mergeInto(merging, target)}
        />
      )}
      {dialog?.kind === 'category' && (
        <CategoryDialog
          key={`category:${dialog.editing?.id ?? 'new'}:${dialog.opening}`}
          opened={dialog}
          editing={dialog.editing}
          onClose={closeDialog}
          submit={submit}
        />
      )}
      {dialog?.kind === 'skill' && (
        <SkillDialog
          key={`skill:${dialog.editing?.id ?? 'new'}:${dialog.opening}`}
          opened={dialog}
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
