import { Component } from 'preact';
import { type Language, translate } from '../i18n';
import { DEFAULT_SCALE, levelName, starsOf } from '../skillScale';
import type { Skill } from '../types';
import { progressWidth } from './skillTree';

// What a press on one of a row's buttons asks for. The rows hold no handlers of their own:
// the list listens once for all of them (see rowAction).
export type RowAction = { kind: 'edit' | 'remove' | 'select'; skillId: string };

interface SkillRowProps {
  skill: Skill;
  /** Place in its group, from 1, and the group's number of skills. */
  position: number;
  size: number;
  /** The texts' language: a row is drawn again when it changes. */
  language: Language;
  /** The top level of the settings' scale. */
  scale: number;
  /** Among the skills chosen for a move or a delete of several at once. */
  selected?: boolean;
  /** In a list of every category's skills: the category it is in. */
  categoryName?: string;
}

// One skill in a group: its name, a star per level of the scale and the level name (or "+n"
// above the scale), the target level, the progress bar, the progress and its two buttons.
// Kept to a few elements (the stars, icons and the bar's fill are drawn by the style sheet;
// an empty span over the stars gives them their spoken name); the group sets the colour
// (--c). A row is drawn again only when what it shows has changed.
export class SkillRow extends Component<SkillRowProps> {
  override shouldComponentUpdate({
    skill,
    position,
    size,
    language,
    scale,
    selected,
    categoryName,
  }: SkillRowProps): boolean {
    const shown = this.props.skill;
    return (
      skill.id !== shown.id ||
      skill.name !== shown.name ||
      skill.level !== shown.level ||
      skill.progress !== shown.progress ||
      skill.target_level !== shown.target_level ||
      position !== this.props.position ||
      size !== this.props.size ||
      language !== this.props.language ||
      scale !== this.props.scale ||
      selected !== this.props.selected ||
      categoryName !== this.props.categoryName
    );
  }

  override render() {
    const { skill, position, size, language, scale, selected = false, categoryName } = this.props;
    const t = translate(language);
    const { filled, beyond } = starsOf(skill.level, scale);
    return (
      <div
        class={selected ? 'skill-row selected' : 'skill-row'}
        role="listitem"
        aria-posinset={position}
        aria-setsize={size}
        data-skill-row={skill.id}
      >
        {/* A button, so Space toggles it and the list's Tab handling counts it. */}
        <button
          type="button"
          class="skill-select"
          role="checkbox"
          aria-checked={selected}
          aria-label={t('select.skill', { name: skill.name })}
        />
        <div class="skill-name" title={categoryName ? `${skill.name} · ${categoryName}` : skill.name}>
          {skill.name}
          {categoryName && <span class="skill-category">{` · ${categoryName}`}</span>}
        </div>
        <div
          class={`skill-stars stars-${filled}`}
          style={scale === DEFAULT_SCALE ? undefined : { '--scale': scale }}
        >
          <span
            class="stars-picture"
            role="img"
            aria-label={t('level.ofScale', { level: skill.level, max: scale })}
          />
          {beyond || levelName(skill.level, scale, t)}
        </div>
        <div class="progress-track" style={{ '--progress': progressWidth(skill.progress) }} />
        <span class="skill-target">{t('tree.target', { level: skill.target_level })}</span>
        <span class="skill-progress">{`${skill.progress}%`}</span>
        <button
          type="button"
          class="icon-button mask-icon icon-pencil muted"
          aria-label={t('skills.editSkill', { name: skill.name })}
        />
        <button
          type="button"
          class="icon-button mask-icon icon-trash danger"
          aria-label={t('skills.deleteSkill', { name: skill.name })}
        />
      </div>
    );
  }
}

// The action of a click that reached the list, if it was on a row's button.
export function rowAction(target: EventTarget | null): RowAction | null {
  if (!(target instanceof Element)) return null;
  const button = target.closest('button');
  const row = button?.closest<HTMLElement>('[data-skill-row]');
  const skillId = row?.dataset.skillRow;
  if (!button || !skillId || button.parentElement !== row) return null;
  if (button.classList.contains('icon-pencil')) return { kind: 'edit', skillId };
  if (button.classList.contains('icon-trash')) return { kind: 'remove', skillId };
  if (button.classList.contains('skill-select')) return { kind: 'select', skillId };
  return null;
}

// A Shift or Ctrl (⌘) click on a row outside its buttons selects.
export function rowSelectClick(event: MouseEvent): RowAction | null {
  if (!(event.shiftKey || event.ctrlKey || event.metaKey) || !(event.target instanceof Element)) return null;
  if (event.target.closest('button')) return null;
  const skillId = event.target.closest<HTMLElement>('[data-skill-row]')?.dataset.skillRow;
  return skillId ? { kind: 'select', skillId } : null;
}

// A Shift click that selects a range of rows would otherwise also select the page's text.
export function keepTextUnselected(event: MouseEvent): void {
  if (event.shiftKey && rowSelectClick(event)) event.preventDefault();
}
