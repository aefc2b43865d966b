import { Component } from 'preact';
import type { Skill } from '../types';
import { filledStars, levelName, progressWidth } from './skillTree';

export interface RowActions {
  edit(skill: Skill): void;
  remove(skill: Skill): void;
}

interface SkillRowProps {
  skill: Skill;
  // The same object on every draw of the page, so that an unchanged row is skipped.
  actions: RowActions;
}

// One skill in a group: its name, five stars and the level name, the progress bar, the
// progress and its two buttons. Kept to a few elements (the stars and icons are drawn by
// the style sheet), since a page may hold thousands; the group sets the colour (--c).
export class SkillRow extends Component<SkillRowProps> {
  override shouldComponentUpdate({ skill, actions }: SkillRowProps): boolean {
    const shown = this.props.skill;
    return (
      actions !== this.props.actions ||
      skill.id !== shown.id ||
      skill.name !== shown.name ||
      skill.level !== shown.level ||
      skill.progress !== shown.progress
    );
  }

  override render() {
    const { skill, actions } = this.props;
    return (
      <div class="skill-row">
        <div class="skill-main">
          <div class="skill-name">{skill.name}</div>
          <div class={`skill-stars stars-${filledStars(skill.level)}`}>{levelName(skill.level)}</div>
          <div class="progress-track">
            <div class="progress-fill" style={{ width: progressWidth(skill.progress) }} />
          </div>
        </div>
        <span class="skill-progress">{`${skill.progress}%`}</span>
        <button
          type="button"
          class="icon-button mask-icon icon-pencil muted"
          aria-label={`编辑技能 ${skill.name}`}
          onClick={() => actions.edit(skill)}
        />
        <button
          type="button"
          class="icon-button mask-icon icon-trash danger"
          aria-label={`删除技能 ${skill.name}`}
          onClick={() => actions.remove(skill)}
        />
      </div>
    );
  }
}
