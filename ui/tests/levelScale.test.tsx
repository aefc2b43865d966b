import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { countLevels, levelBars, levelsLabel, targetRows } from '../src/charts/dashboardCharts';
import { levelRadius } from '../src/charts/mapLayout';
import { forgetDrafts } from '../src/drafts';
import { translate } from '../src/i18n';
import { SettingsPage } from '../src/pages/SettingsPage';
import { SkillTreePage } from '../src/pages/SkillTreePage';
import { forgetSkillData } from '../src/skillData';
import { levelName, levelScale, levelsOf, starsOf } from '../src/skillScale';
import { pageStore } from '../src/store';
import type { Skill, SkillCategory } from '../src/types';

describe('the scale the saved maximum level sets', () => {
  it.each([
    [3, 3],
    [5, 5],
    [10, 10],
    [7, 7],
    // Stored outside 3-10 (the backend keeps any value): the nearest end.
    [2, 3],
    [0, 3],
    [-40, 3],
    [11, 10],
    [2147483647, 10],
  ])('max_level %d gives levels 1 to %d', (stored, top) => {
    pageStore.getState().setMaxLevel(stored);
    expect(pageStore.getState().levelScale).toBe(top);
    expect(levelsOf(levelScale(stored))).toEqual(Array.from({ length: top }, (_, i) => i + 1));
  });

  it('keeps the five names of today for five levels, in both languages', () => {
    expect(levelsOf(5).map((level) => levelName(level, 5, translate('zh-CN')))).toEqual([
      '入门',
      '初级',
      '中级',
      '高级',
      '精通',
    ]);
    expect(levelsOf(5).map((level) => levelName(level, 5, translate('en')))).toEqual([
      'Novice',
      'Beginner',
      'Intermediate',
      'Advanced',
      'Expert',
    ]);
  });

  it.each([
    [3, ['入门', '熟练', '宗师'], ['Novice', 'Proficient', 'Grandmaster']],
    [10, ['入门', '新手', '初级', '进阶', '中级', '熟练', '高级', '精通', '大师', '宗师'], null],
  ])('names the %d levels from the lowest to the top step', (scale, zh, en) => {
    expect(levelsOf(scale).map((level) => levelName(level, scale, translate('zh-CN')))).toEqual(zh);
    if (en) expect(levelsOf(scale).map((level) => levelName(level, scale, translate('en')))).toEqual(en);
  });

  it('gives every level of every scale a name of its own, and none outside the scale', () => {
    for (const language of ['zh-CN', 'en'] as const) {
      for (let scale = 3; scale <= 10; scale += 1) {
        const names = levelsOf(scale).map((level) => levelName(level, scale, translate(language)));
        expect(names.every((name) => name !== '')).toBe(true);
        expect(new Set(names).size).toBe(scale);
        for (const outside of [0, -2, scale + 1, 2.5])
          expect(levelName(outside, scale, translate(language))).toBe('');
      }
    }
  });

  it.each([
    [7, 10, 7, ''],
    [10, 10, 10, ''],
    [7, 5, 5, '+2'], // above the scale: every star and how far beyond
    [12, 10, 10, '+2'],
    [4, 3, 3, '+1'],
    [0, 10, 0, ''],
    [-2, 5, 0, ''],
  ])('level %d on a scale of %d fills %d stars and adds %j', (level, scale, filled, beyond) => {
    expect(starsOf(level, scale)).toEqual({ filled, beyond });
  });

  it('draws the charts and the map on the scale', () => {
    const skills = [1, 7, 10, 11, 5].map((level, i) => skill(`s${i}`, level));
    const ten = countLevels(skills, 10);
    expect(ten).toEqual({ perLevel: [1, 0, 0, 0, 1, 0, 1, 0, 0, 1], outside: 1 });
    expect(levelBars(ten).map((bar) => bar.level)).toEqual(levelsOf(10));
    expect(levelsLabel(ten)).toContain('另有 1 个技能的等级不在 1 到 10 之间');
    expect(countLevels(skills, 3)).toEqual({ perLevel: [1, 0, 0], outside: 4 });
    const row = { category: frontEnd, skillCount: 1, avgLevel: 5, avgTarget: 10 };
    const { rows, barStart, barEnd } = targetRows([row], 10);
    expect(rows[0]?.levelWidth).toBeCloseTo((barEnd - barStart) / 2);
    expect(rows[0]?.targetWidth).toBeCloseTo(barEnd - barStart);
    // The top of any scale draws the largest disc; half of ten sits halfway.
    expect(levelRadius(10, 10)).toBe(levelRadius(5, 5));
    expect(levelRadius(5, 10)).toBe(8);
    expect(levelRadius(7, 5)).toBe(levelRadius(5, 5));
  });
});

const frontEnd: SkillCategory = {
  id: 'c1',
  name: '前端',
  icon: '💻',
  color: '#30b0c7',
  sort_order: 1,
  created_at: '2024-01-01T00:00:00+00:00',
};

function skill(id: string, level: number): Skill {
  return {
    id,
    category_id: 'c1',
    name: id,
    level,
    progress: 0,
    target_level: 5,
    notes: '',
    started_at: '2024-01-01T00:00:00+00:00',
    updated_at: '2024-01-01T00:00:00+00:00',
  };
}

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;
let invoke: ReturnType<typeof vi.fn<Invoke>>;
let skills: Skill[];

function callsOf(command: string): Record<string, unknown>[] {
  return invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args);
}

const type = (element: HTMLElement, value: string) => fireEvent.input(element, { target: { value } });

async function showTree() {
  render(<SkillTreePage />);
  await screen.findByRole('group', { name: '前端' });
}

beforeEach(() => {
  skills = [skill('钢琴', 7), skill('日语', 12)];
  invoke = vi.fn<Invoke>(async (command) => {
    if (command === 'get_categories') return [frontEnd];
    if (command === 'get_skills') return skills;
    if (command === 'get_settings') return { auto_lock_minutes: 5, max_level: 10 };
    return null;
  });
  window.__lumenvine = { invoke };
  pageStore.setState({ error: '', view: 'main', language: 'zh-CN' });
  forgetSkillData();
  forgetDrafts();
});

afterEach(() => {
  cleanup();
  pageStore.getState().setMaxLevel(5);
});

describe('the skill tree on the saved scale', () => {
  const row = (name: string) =>
    screen.getByRole('button', { name: `编辑技能 ${name}` }).closest('.skill-row') as HTMLElement;

  it.each([
    ['zh-CN', 10, '等级 7 / 10', '等级 12 / 10'],
    ['en', 10, 'Level 7 of 10', 'Level 12 of 10'],
    ['zh-CN', 5, '等级 7 / 5', '等级 12 / 5'],
    ['en', 3, 'Level 7 of 3', 'Level 12 of 3'],
  ] as const)('names each row’s stars in %s on a scale of %d', async (language, scale, seven, twelve) => {
    pageStore.setState({ language });
    pageStore.getState().setMaxLevel(scale);
    await showTree();
    const rowOf = (name: string) => document.querySelector(`[data-skill-row="${name}"]`) as HTMLElement;
    expect(within(rowOf('钢琴')).getByRole('img').getAttribute('aria-label')).toBe(seven);
    expect(within(rowOf('日语')).getByRole('img').getAttribute('aria-label')).toBe(twelve);
  });

  it('fills a star per level up to the scale, names the level, and shows +n above it', async () => {
    pageStore.getState().setMaxLevel(10);
    await showTree();
    const stars = (name: string) => row(name).querySelector('.skill-stars') as HTMLElement;
    expect(stars('钢琴').className).toBe('skill-stars stars-7');
    expect(stars('钢琴').style.getPropertyValue('--scale')).toBe('10');
    expect(stars('钢琴').textContent).toBe('高级');
    expect(stars('日语').className).toBe('skill-stars stars-10');
    expect(stars('日语').textContent).toBe('+2');
    // Lowering the scale redraws the rows; the stored levels stay as they are.
    pageStore.getState().setMaxLevel(5);
    await waitFor(() => expect(stars('钢琴').textContent).toBe('+2'));
    expect(stars('钢琴').className).toBe('skill-stars stars-5');
    expect(stars('钢琴').style.getPropertyValue('--scale')).toBe('');
    expect(callsOf('update_skill')).toHaveLength(0);
  });

  it('offers the levels of the scale in the level filter', async () => {
    pageStore.getState().setMaxLevel(10);
    await showTree();
    const filter = screen.getByRole('combobox', { name: '筛选等级' }) as HTMLSelectElement;
    const options = Array.from(filter.options).map((o) => o.textContent);
    expect(options).toHaveLength(11);
    expect(options[7]).toBe('7 级 高级');
    expect(options[10]).toBe('10 级 宗师');
  });

  it('accepts level 7 on a scale of 10 and refuses 11 with the scale in the message', async () => {
    pageStore.getState().setMaxLevel(10);
    await showTree();
    fireEvent.click(
      within(screen.getByRole('group', { name: '前端' })).getByRole('button', { name: '添加技能' }),
    );
    const level = screen.getByLabelText('当前等级') as HTMLInputElement;
    expect(level.max).toBe('10');
    expect((screen.getByLabelText('目标等级') as HTMLInputElement).value).toBe('10');
    type(level, '11');
    expect(level.getAttribute('aria-invalid')).toBe('true');
    expect(screen.getByText('等级须在 1–10 之间')).toBeTruthy();
    type(level, '7');
    expect(level.getAttribute('aria-invalid')).toBe('false');
    type(screen.getByPlaceholderText('技能名称 *'), '小提琴');
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    await waitFor(() => expect(callsOf('create_skill')).toHaveLength(1));
    expect(callsOf('create_skill')[0]?.req).toMatchObject({ level: 7, target_level: 10, name: '小提琴' });
  });

  it('keeps a stored level above the scale when the dialog saves without touching it', async () => {
    pageStore.getState().setMaxLevel(5);
    await showTree();
    fireEvent.click(screen.getByRole('button', { name: '编辑技能 钢琴' }));
    type(screen.getByPlaceholderText('备注'), '音阶');
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    await waitFor(() => expect(callsOf('update_skill')).toHaveLength(1));
    expect(callsOf('update_skill')[0]?.req).toMatchObject({ level: 7, notes: '音阶' });
  });
});

describe('the settings page', () => {
  it('sets the scale as soon as a maximum level is saved', async () => {
    render(<SettingsPage />);
    const field = screen.getByLabelText('最大等级') as HTMLInputElement;
    await waitFor(() => expect(field.value).toBe('10'));
    type(field, '8');
    fireEvent.click(screen.getByRole('button', { name: '保存设置' }));
    await waitFor(() => expect(pageStore.getState().levelScale).toBe(8));
  });
});
