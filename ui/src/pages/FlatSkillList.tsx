import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { safeColor } from '../color';
import { useT } from '../i18n';
import { usePageStore } from '../store';
import type { Skill, SkillCategory } from '../types';
import { ROW_HEIGHT } from './listWindow';
import { keepTextUnselected, rowAction, rowSelectClick, SkillRow } from './SkillRow';

// Rows drawn beyond the viewport on either side.
const OVERSCAN = 640;

interface FlatSkillListProps {
  /** In the order shown. */
  skills: readonly Skill[];
  categories: readonly SkillCategory[];
  selected: ReadonlySet<string>;
  onSelect(skill: Skill, how: { range: boolean; toggle: boolean }): void;
  onEditSkill(skill: Skill): void;
  onDeleteSkill(skill: Skill): void;
}

/**
 * Every category's skills as one list (newest change first), each row in its category's
 * colour and naming it; only the rows near the viewport are in the document.
 */
export function FlatSkillList({ skills, categories, selected, ...props }: FlatSkillListProps) {
  const t = useT();
  const language = usePageStore((s) => s.language);
  const scale = usePageStore((s) => s.levelScale);
  const listRef = useRef<HTMLDivElement>(null);
  const [viewport, setViewport] = useState({ top: 0, height: window.innerHeight });
  const byId = useMemo(() => new Map(categories.map((c) => [c.id, c])), [categories]);

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const scroller = list.closest<HTMLElement>('.page') ?? document.documentElement;
    let frame = 0;
    const follow = () => {
      frame = 0;
      setViewport({
        top: scroller.getBoundingClientRect().top - list.getBoundingClientRect().top,
        height: scroller.clientHeight || window.innerHeight,
      });
    };
    const onScroll = () => {
      if (frame === 0) frame = requestAnimationFrame(follow);
    };
    follow();
    scroller.addEventListener('scroll', onScroll, { passive: true });
    window.addEventListener('resize', onScroll);
    return () => {
      cancelAnimationFrame(frame);
      scroller.removeEventListener('scroll', onScroll);
      window.removeEventListener('resize', onScroll);
    };
  }, []);

  const first = Math.max(0, Math.floor((viewport.top - OVERSCAN) / ROW_HEIGHT.skill));
  const end = Math.min(
    skills.length,
    Math.ceil((viewport.top + viewport.height + OVERSCAN) / ROW_HEIGHT.skill),
  );
  const drawn = skills.slice(first, Math.max(first, end));

  // As in the grouped list: Tab from the last drawn button (Shift+Tab from the first) moves the
  // window past that edge first, so the keyboard never leaves the list while rows remain.
  const tabFrom = useRef<{ button: HTMLElement; backwards: boolean } | null>(null);
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
    const stops = listRef.current?.querySelectorAll('button');
    if (!stops || stops.length === 0) return;
    const backwards = event.shiftKey;
    const edge = backwards ? stops[0] : stops[stops.length - 1];
    const beyond = backwards ? first > 0 : first + drawn.length < skills.length;
    if (event.target !== edge || !edge || !beyond) return;
    event.preventDefault();
    tabFrom.current = { button: edge, backwards };
    const at = (backwards ? first : first + drawn.length) * ROW_HEIGHT.skill;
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

  const onClick = (event: MouseEvent) => {
    const action = rowAction(event.target) ?? rowSelectClick(event);
    const skill = action && drawn.find((s) => s.id === action.skillId);
    if (!action || !skill) return;
    const how = { range: event.shiftKey, toggle: event.ctrlKey || event.metaKey || action.kind === 'select' };
    if (action.kind === 'select') props.onSelect(skill, how);
    else if (action.kind === 'edit') props.onEditSkill(skill);
    else props.onDeleteSkill(skill);
  };

  return (
    <div
      class="groups flat-list"
      ref={listRef}
      onClick={onClick}
      onMouseDown={keepTextUnselected}
      onKeyDown={onKeyDown}
    >
      <div class="group" role="group" aria-label={t('tree.sortUpdatedAll')}>
        <div
          class="group-body"
          role="list"
          style={{
            paddingTop: `${first * ROW_HEIGHT.skill}px`,
            paddingBottom: `${(skills.length - first - drawn.length) * ROW_HEIGHT.skill}px`,
          }}
        >
          {drawn.map((skill, i) => {
            const category = byId.get(skill.category_id);
            return (
              <div key={skill.id} class="flat-row" style={{ '--c': safeColor(category?.color ?? '') }}>
                <SkillRow
                  skill={skill}
                  position={first + i + 1}
                  size={skills.length}
                  language={language}
                  scale={scale}
                  selected={selected.has(skill.id)}
                  categoryName={category?.name ?? ''}
                />
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
