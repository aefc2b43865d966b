import { Search } from 'lucide-preact';
import type { Ref } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { type PlainKey, useT } from '../i18n';
import { levelName, levelsOf } from '../skillScale';
import { usePageStore } from '../store';
import type { SortKey, TreeQuery } from '../skillQuery';
import type { SkillCategory } from '../types';
import { CategoryFilter } from './CategoryFilter';

const SORTS: readonly { key: SortKey; label: PlainKey }[] = [
  { key: 'order', label: 'tree.sortOrder' },
  { key: 'name', label: 'tree.sortName' },
  { key: 'level', label: 'tree.sortLevel' },
  { key: 'progress', label: 'tree.sortProgress' },
  { key: 'updated', label: 'tree.sortUpdated' },
  { key: 'updatedAll', label: 'tree.sortUpdatedAll' },
];

interface TreeToolbarProps {
  query: TreeQuery;
  categories: readonly SkillCategory[];
  /** The number of matching skills while something narrows the list, else null. */
  results: number | null;
  searchRef: Ref<HTMLInputElement>;
  onChange(patch: Partial<TreeQuery>): void;
}

/** Search, filters and order of the skill tree, above the list and the map. */
export function TreeToolbar({ query, categories, results, searchRef, onChange }: TreeToolbarProps) {
  const t = useT();
  const scale = usePageStore((s) => s.levelScale);
  // A filter chosen on a larger scale stays offered until it is changed.
  const levels = query.level > scale ? [...levelsOf(scale), query.level] : levelsOf(scale);
  // The count sits at the field's end, so the row never moves or wraps when it appears; the
  // field's text keeps clear of it.
  const wrap = useRef<HTMLDivElement>(null);
  const count = useRef<HTMLSpanElement>(null);
  const countText = results === null ? '' : t('tree.results', { count: results });
  useLayoutEffect(() => {
    wrap.current?.style.setProperty('--results-width', `${count.current?.offsetWidth ?? 0}px`);
  }, [countText]);
  return (
    <div class="tree-toolbar">
      <div ref={wrap} class="search-wrap">
        <Search size={14} aria-hidden="true" />
        <input
          ref={searchRef}
          type="search"
          class="field search-field"
          placeholder={t('tree.search')}
          aria-label={t('tree.search')}
          value={query.text}
          onInput={(e) => onChange({ text: e.currentTarget.value })}
          onKeyDown={(e) => {
            if (e.key !== 'Escape' || query.text === '') return;
            e.preventDefault();
            onChange({ text: '' });
          }}
        />
        <span ref={count} class="tree-results" role="status">
          {countText}
        </span>
      </div>
      <CategoryFilter
        categories={categories}
        value={query.categoryId}
        onChange={(categoryId) => onChange({ categoryId })}
      />
      <select
        class="field tree-filter"
        aria-label={t('tree.filterLevel')}
        value={String(query.level)}
        onChange={(e) => onChange({ level: Number(e.currentTarget.value) })}
      >
        <option value="0">{t('tree.allLevels')}</option>
        {levels.map((level) => (
          <option key={level} value={String(level)}>
            {t('charts.levelTick', { level, name: levelName(level, scale, t) }).trim()}
          </option>
        ))}
      </select>
      <label class="tree-check">
        <input
          type="checkbox"
          checked={query.belowTarget}
          onChange={(e) => onChange({ belowTarget: e.currentTarget.checked })}
        />
        {t('tree.belowTarget')}
      </label>
      <select
        class="field tree-filter"
        aria-label={t('tree.sort')}
        value={query.sort}
        onChange={(e) => onChange({ sort: e.currentTarget.value as SortKey })}
      >
        {SORTS.map(({ key, label }) => (
          <option key={key} value={key}>
            {t(label)}
          </option>
        ))}
      </select>
    </div>
  );
}
