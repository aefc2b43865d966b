import { ChevronDown } from 'lucide-preact';
import { useId, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useT } from '../i18n';
import type { SkillCategory } from '../types';
import { categoryMatches, filterWindow, OPTION_HEIGHT, SHOWN_OPTIONS } from './categoryFilterList';

interface CategoryFilterProps {
  categories: readonly SkillCategory[];
  /** The chosen category's id, '' for every category. */
  value: string;
  onChange(categoryId: string): void;
}

function label(category: SkillCategory): string {
  return `${category.icon} ${category.name}`.trim();
}

/**
 * The category filter: a text field that narrows a list of the categories as the user types.
 * With thousands of categories, only the options the list shows are in the document.
 */
export function CategoryFilter({ categories, value, onChange }: CategoryFilterProps) {
  const t = useT();
  const id = useId();
  const listId = `${id}-list`;
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  const [active, setActive] = useState(0);
  const [top, setTop] = useState(0);
  const listRef = useRef<HTMLDivElement>(null);

  const labels = useMemo(() => categories.map(label), [categories]);
  const folded = useMemo(() => labels.map((l) => l.toLocaleLowerCase()), [labels]);
  // Indexes into categories; the list's first option is every category.
  const matches = useMemo(() => categoryMatches(folded, text), [folded, text]);
  const optionCount = matches.length + 1;
  const chosen = value === '' ? -1 : categories.findIndex((c) => c.id === value);
  const shownText = open ? text : chosen >= 0 ? (labels[chosen] ?? '') : t('tree.allCategories');

  const optionId = (i: number) => `${id}-option-${i}`;
  const optionValue = (i: number) => (i === 0 ? '' : (categories[matches[i - 1] ?? -1]?.id ?? ''));
  const optionLabel = (i: number) =>
    i === 0 ? t('tree.allCategories') : (labels[matches[i - 1] ?? -1] ?? '');

  // The list scrolls to keep the active option in view; the window follows the scroll.
  const show = (index: number) => {
    const next = Math.max(0, Math.min(optionCount - 1, index));
    setActive(next);
    setTop((now) => {
      const view = SHOWN_OPTIONS * OPTION_HEIGHT;
      if (next * OPTION_HEIGHT < now) return next * OPTION_HEIGHT;
      if ((next + 1) * OPTION_HEIGHT > now + view) return (next + 1) * OPTION_HEIGHT - view;
      return now;
    });
  };
  useLayoutEffect(() => {
    if (listRef.current && listRef.current.scrollTop !== top) listRef.current.scrollTop = top;
  }, [top, open]);

  const openList = () => {
    if (open) return;
    setText('');
    setOpen(true);
    const at = chosen >= 0 ? chosen + 1 : 0;
    setTop(Math.max(0, (at - Math.floor(SHOWN_OPTIONS / 2)) * OPTION_HEIGHT));
    setActive(at);
  };
  const close = () => {
    setOpen(false);
    setText('');
  };
  const choose = (i: number) => {
    close();
    const next = optionValue(i);
    if (next !== value) onChange(next);
  };

  const onKeyDown = (e: KeyboardEvent) => {
    const step: Record<string, number> = {
      ArrowDown: 1,
      ArrowUp: -1,
      PageDown: SHOWN_OPTIONS,
      PageUp: -SHOWN_OPTIONS,
    };
    if (e.key === 'ArrowUp' && e.altKey) {
      if (!open) return;
      e.preventDefault();
      close();
    } else if (e.key in step) {
      e.preventDefault();
      if (!open) openList();
      else show(active + (step[e.key] ?? 0));
    } else if (e.key === 'Enter' && open) {
      e.preventDefault();
      choose(active);
    } else if (e.key === 'Escape' && open) {
      e.preventDefault();
      e.stopPropagation();
      close();
    }
  };

  const drawn = filterWindow(top, optionCount, active);
  return (
    <div class="category-filter">
      <input
        type="text"
        class="field tree-filter category-filter-field"
        role="combobox"
        aria-label={t('tree.filterCategory')}
        aria-expanded={open}
        aria-controls={listId}
        aria-autocomplete="list"
        aria-activedescendant={open ? optionId(active) : undefined}
        autocomplete="off"
        spellcheck={false}
        value={shownText}
        onClick={openList}
        onInput={(e) => {
          const next = e.currentTarget.value;
          if (!open) setOpen(true);
          setText(next);
          // The first match is the one Enter takes.
          const first = next === '' ? 0 : Math.min(1, categoryMatches(folded, next).length);
          setActive(first);
          setTop(0);
        }}
        onKeyDown={onKeyDown}
        onBlur={close}
      />
      <ChevronDown size={14} class="category-filter-chevron" aria-hidden="true" />
      <div
        ref={listRef}
        id={listId}
        class="category-filter-list"
        role="listbox"
        aria-label={t('tree.filterCategory')}
        hidden={!open}
        style={{ height: `${Math.min(optionCount, SHOWN_OPTIONS) * OPTION_HEIGHT + 2}px` }}
        onScroll={(e) => setTop(e.currentTarget.scrollTop)}
        // The field keeps the focus: a click on an option chooses it, the list never takes it.
        onMouseDown={(e) => e.preventDefault()}
      >
        {open && (
          <div class="category-filter-room" style={{ height: `${optionCount * OPTION_HEIGHT}px` }}>
            {drawn.map((i) => (
              <div
                key={i}
                id={optionId(i)}
                role="option"
                class={i === active ? 'category-option active' : 'category-option'}
                aria-selected={i === active}
                aria-setsize={optionCount}
                aria-posinset={i + 1}
                style={{ top: `${i * OPTION_HEIGHT}px` }}
                onMouseMove={() => i !== active && setActive(i)}
                onClick={() => choose(i)}
              >
                <span class="category-option-text">{optionLabel(i)}</span>
                {optionValue(i) === value && <span class="category-option-chosen" aria-hidden="true" />}
              </div>
            ))}
          </div>
        )}
      </div>
      {open && matches.length === 0 && text !== '' && (
        <div class="category-filter-none" role="status">
          {t('tree.noCategoryMatch')}
        </div>
      )}
    </div>
  );
}
