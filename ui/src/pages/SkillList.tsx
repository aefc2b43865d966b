import { ChevronDown, ChevronRight, Combine, Plus } from 'lucide-preact';
import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { safeColor } from '../color';
import { useT } from '../i18n';
import { usePageStore } from '../store';
import type { Skill, SkillCategory } from '../types';
import {
  blockHeight,
  type ListRow,
  listBlocks,
  rowOffsets,
  type RowWindow,
  segments,
  windowRows,
} from './listWindow';
import { keepTextUnselected, rowAction, rowSelectClick, SkillRow } from './SkillRow';

type Row = ListRow<SkillCategory, Skill>;

// Rows are drawn this far beyond the viewport, and drawn anew once the viewport comes
// within MARGIN of the edge of what is drawn: scrolling a little redraws nothing.
const OVERSCAN = 640;
const MARGIN = 160;

interface SkillListProps {
  categories: readonly SkillCategory[];
  skillsOf: ReadonlyMap<string, readonly Skill[]>;
  isOpen(id: string): boolean;
  /** While a search or filter narrows the list, categories without a match are left out. */
  hideEmpty: boolean;
  onToggle(id: string): void;
  onEditCategory(category: SkillCategory): void;
  onDeleteCategory(category: SkillCategory): void;
  onAddSkill(categoryId: string): void;
  onEditSkill(skill: Skill): void;
  onDeleteSkill(skill: Skill): void;
  onMergeCategory(category: SkillCategory): void;
  /** Skills chosen for a move or delete of several. */
  selected: ReadonlySet<string>;
  /** A skill's select box, or a Shift or Ctrl (⌘) click on its row. */
  onSelect(skill: Skill, how: { range: boolean; toggle: boolean }): void;
}

interface Viewport {
  top: number;
  height: number;
}

/** Where the scrolling page shows the list: its viewport in the list's own coordinates. */
function measure(list: HTMLElement): Viewport {
  const scroller = list.closest<HTMLElement>('.page') ?? document.documentElement;
  const height = scroller.clientHeight || window.innerHeight;
  return { top: scroller.getBoundingClientRect().top - list.getBoundingClientRect().top, height };
}

/** Whether the rows drawn reach MARGIN beyond the viewport (or the list's ends). */
function covers(drawn: RowWindow<unknown, unknown>, offsets: Float64Array, viewport: Viewport): boolean {
  const total = offsets[offsets.length - 1] ?? 0;
  const from = Math.max(0, viewport.top - MARGIN);
  const to = Math.min(total, viewport.top + viewport.height + MARGIN);
  if (to <= from) return drawn.rows.length === 0;
  return drawn.rows.length > 0 && drawn.start <= from && drawn.end >= to;
}

/**
 * The groups of skills, of which only the rows near the viewport are in the document; the
 * rest is empty room of the same height above and below them.
 */
export function SkillList(props: SkillListProps) {
  const { categories, skillsOf, isOpen, hideEmpty } = props;
  const listRef = useRef<HTMLDivElement>(null);
  // One block per category: a load, an edit or a key press costs a walk over the categories,
  // and only the rows in view are made.
  const blocks = useMemo(
    () => listBlocks(categories, skillsOf, isOpen, hideEmpty),
    [categories, skillsOf, isOpen, hideEmpty],
  );
  const offsets = useMemo(() => rowOffsets(blocks.map(blockHeight)), [blocks]);
  const [viewport, setViewport] = useState<Viewport>({ top: 0, height: window.innerHeight });
  const drawn = windowRows(blocks, offsets, viewport.top, viewport.height, OVERSCAN);
  const total = offsets[offsets.length - 1] ?? 0;
  const latest = useRef({ offsets, drawn });
  latest.current = { offsets, drawn };

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const scroller = list.closest<HTMLElement>('.page') ?? window;
    let frame = 0;
    const follow = () => {
      frame = 0;
      const now = measure(list);
      const { offsets: current, drawn: shown } = latest.current;
      if (!covers(shown, current, now)) setViewport(now);
    };
    const onScroll = () => {
      if (frame === 0) frame = requestAnimationFrame(follow);
    };
    setViewport(measure(list));
    scroller.addEventListener('scroll', onScroll, { passive: true });
    window.addEventListener('resize', onScroll);
    return () => {
      cancelAnimationFrame(frame);
      scroller.removeEventListener('scroll', onScroll);
      window.removeEventListener('resize', onScroll);
    };
  }, []);

  // Tab from the last drawn button (Shift+Tab from the first) would leave the list while
  // rows remain beyond it, when the window has not caught up with the focus yet (a fast
  // key repeat, a busy machine): the window moves past that edge first, then focus steps on.
  const tabFrom = useRef<{ button: HTMLElement; backwards: boolean } | null>(null);
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
    const stops = listRef.current?.querySelectorAll('button');
    if (!stops || stops.length === 0) return;
    const backwards = event.shiftKey;
    const edge = backwards ? stops[0] : stops[stops.length - 1];
    const beyond = backwards ? drawn.start > 0 : drawn.end < total;
    if (event.target !== edge || !edge || !beyond) return;
    event.preventDefault();
    tabFrom.current = { button: edge, backwards };
    const at = backwards ? drawn.start : drawn.end;
    setViewport((v) => ({ top: at - v.height / 2, height: v.height }));
  };
  useLayoutEffect(() => {
    const from = tabFrom.current;
    if (!from) return;
    tabFrom.current = null;
    const stops = [...(listRef.current?.querySelectorAll('button') ?? [])];
    const at = stops.indexOf(from.button as HTMLButtonElement);
    if (at >= 0) stops[at + (from.backwards ? -1 : 1)]?.focus();
  });

  // One listener for the buttons of every row; only drawn rows have buttons.
  const onClick = (event: MouseEvent) => {
    const rowClick = rowSelectClick(event);
    const action = rowAction(event.target) ?? rowClick;
    const row = action && drawn.rows.find((r) => r.kind === 'skill' && r.skill.id === action.skillId);
    if (!action || row?.kind !== 'skill') return;
    const how = { range: event.shiftKey, toggle: event.ctrlKey || event.metaKey || action.kind === 'select' };
    if (action.kind === 'select') props.onSelect(row.skill, how);
    else if (action.kind === 'edit') props.onEditSkill(row.skill);
    else props.onDeleteSkill(row.skill);
  };

  const above = drawn.start;
  const below = total - (drawn.rows.length > 0 ? drawn.end : 0);
  return (
    <div
      class="groups"
      ref={listRef}
      onClick={onClick}
      onMouseDown={keepTextUnselected}
      onKeyDown={onKeyDown}
    >
      <div class="list-room" style={{ height: `${above}px` }} />
      {segments(drawn.rows).map((part) => (
        <Group key={part[0]?.category.id} rows={part} {...props} />
      ))}
      <div class="list-room" style={{ height: `${below}px` }} />
    </div>
  );
}

function Group({ rows, ...props }: SkillListProps & { rows: Row[] }) {
  const first = rows[0];
  if (!first) return null;
  const { category } = first;
  const header = first.kind === 'header' ? first : null;
  const t = useT();
  const language = usePageStore((s) => s.language);
  const scale = usePageStore((s) => s.levelScale);
  const skillRows = rows.filter((r): r is Extract<Row, { kind: 'skill' }> => r.kind === 'skill');
  const hasAdd = rows[rows.length - 1]?.kind === 'add';
  return (
    <div
      class={header && !header.first ? 'group spaced' : 'group'}
      role="group"
      aria-label={category.name}
      style={{ '--c': safeColor(category.color) }}
    >
      {header && (
        <div class="group-header" onClick={() => props.onToggle(category.id)}>
          {/* The row toggles on a click anywhere; this button is its keyboard stop. */}
          <button type="button" class="group-toggle" aria-expanded={header.open}>
            {header.open ? <ChevronDown size={16} /> : <ChevronRight size={16} />}
            <span class="group-icon">{category.icon}</span>
            <span class="group-name">{category.name}</span>
            <span class="group-count">{t('skills.count', { count: header.count })}</span>
          </button>
          <button
            type="button"
            class="icon-button mask-icon icon-pencil muted"
            aria-label={t('skills.editCategory', { name: category.name })}
            onClick={(e) => {
              e.stopPropagation();
              props.onEditCategory(category);
            }}
          />
          <button
            type="button"
            class="icon-button muted group-merge"
            aria-label={t('merge.openLabel', { name: category.name })}
            title={t('merge.open')}
            onClick={(e) => {
              e.stopPropagation();
              props.onMergeCategory(category);
            }}
          >
            <Combine size={16} />
          </button>
          <button
            type="button"
            class="icon-button mask-icon icon-trash danger group-delete"
            aria-label={t('skills.deleteCategory', { name: category.name })}
            onClick={(e) => {
              e.stopPropagation();
              props.onDeleteCategory(category);
            }}
          />
        </div>
      )}
      {skillRows.length > 0 && (
        <div class="group-body" role="list">
          {skillRows.map((row) => (
            <SkillRow
              key={row.skill.id}
              skill={row.skill}
              position={row.position}
              size={row.size}
              language={language}
              scale={scale}
              selected={props.selected.has(row.skill.id)}
            />
          ))}
        </div>
      )}
      {hasAdd && (
        <div class="add-row">
          <button type="button" class="add-skill" onClick={() => props.onAddSkill(category.id)}>
            <Plus size={14} />
            {t('skills.addSkill')}
          </button>
        </div>
      )}
    </div>
  );
}
