import { Search } from 'lucide-preact';
import type { Ref } from 'preact';
import { LEVELS, levelName } from '../skillScale';
import type { SortKey, TreeQuery } from '../skillQuery';
import type { SkillCategory } from '../types';

const SORTS: readonly { key: SortKey; label: string }[] = [
  { key: 'order', label: '默认顺序' },
  { key: 'name', label: '名称' },
  { key: 'level', label: '等级' },
  { key: 'progress', label: '进度' },
  { key: 'updated', label: '最近更改' },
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
  return (
    <div class="tree-toolbar">
      <div class="search-wrap">
        <Search size={14} aria-hidden="true" />
        <input
          ref={searchRef}
          type="search"
          class="field search-field"
          placeholder="搜索技能"
          aria-label="搜索技能"
          value={query.text}
          onInput={(e) => onChange({ text: e.currentTarget.value })}
          onKeyDown={(e) => {
            if (e.key !== 'Escape' || query.text === '') return;
            e.preventDefault();
            onChange({ text: '' });
          }}
        />
      </div>
      <select
        class="field tree-filter"
        aria-label="筛选分类"
        value={query.categoryId}
        onChange={(e) => onChange({ categoryId: e.currentTarget.value })}
      >
        <option value="">全部分类</option>
        {categories.map((c) => (
          <option key={c.id} value={c.id}>
            {`${c.icon} ${c.name}`.trim()}
          </option>
        ))}
      </select>
      <select
        class="field tree-filter"
        aria-label="筛选等级"
        value={String(query.level)}
        onChange={(e) => onChange({ level: Number(e.currentTarget.value) })}
      >
        <option value="0">全部等级</option>
        {LEVELS.map((level) => (
          <option key={level} value={String(level)}>
            {`${level} 级 ${levelName(level)}`}
          </option>
        ))}
      </select>
      <label class="tree-check">
        <input
          type="checkbox"
          checked={query.belowTarget}
          onChange={(e) => onChange({ belowTarget: e.currentTarget.checked })}
        />
        未达目标
      </label>
      <select
        class="field tree-filter"
        aria-label="排序"
        value={query.sort}
        onChange={(e) => onChange({ sort: e.currentTarget.value as SortKey })}
      >
        {SORTS.map(({ key, label }) => (
          <option key={key} value={key}>
            {label}
          </option>
        ))}
      </select>
      <span class="tree-results" role="status">
        {results === null ? '' : `${results} 个结果`}
      </span>
    </div>
  );
}
