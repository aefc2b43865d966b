import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DashboardPage } from '../src/pages/DashboardPage';
import { SkillTreePage } from '../src/pages/SkillTreePage';
import { forgetSkillData } from '../src/skillData';
import { pageStore } from '../src/store';
import type { ProgressOverview, Skill, SkillCategory } from '../src/types';

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;
let invoke: ReturnType<typeof vi.fn<Invoke>>;

const frontEnd: SkillCategory = {
  id: 'c1',
  name: '前端',
  icon: '🎨',
  color: '#ff9500',
  sort_order: 1,
  created_at: '2026-01-01T00:00:00+00:00',
};
const backEnd: SkillCategory = { ...frontEnd, id: 'c2', name: '后端', icon: '🛠', color: 'url(#x)' };

function skill(id: string, category_id: string, level: number, target_level: number): Skill {
  return {
    id,
    category_id,
    name: id.toUpperCase(),
    level,
    progress: 40,
    target_level,
    notes: `notes of ${id}`,
    started_at: '2026-01-01T00:00:00+00:00',
    updated_at: '2026-01-01T00:00:00+00:00',
  };
}

const SKILLS = [skill('css', 'c1', 4, 4), skill('html', 'c1', 5, 5), skill('rust', 'c2', 2, 5)];
const DASHBOARD = {
  total_skills: 3,
  total_categories: 2,
  avg_level: 11 / 3,
  mastered_count: 2,
  category_stats: [],
};
const OVERVIEW: ProgressOverview = {
  daily: [
    { date: '2026-03-01', total_level: 0 },
    { date: '2026-03-02', total_level: 7 },
    { date: '2026-03-03', total_level: 11 },
  ],
  level_ups: [
    { skill_id: 'css', skill_name: 'CSS', from: 3, to: 4, recorded_at: '2026-03-03T08:00:00+00:00' },
  ],
};

// What the backend answers, by command; an Error rejects with its text.
function answer(results: Record<string, unknown>): Invoke {
  return async (command) => {
    const result = results[command];
    if (result instanceof Error) throw result.message;
    return result ?? null;
  };
}

const label = (svg: Element) => svg.getAttribute('aria-label');

beforeEach(() => {
  invoke = vi.fn<Invoke>(
    answer({
      get_dashboard: DASHBOARD,
      get_categories: [frontEnd, backEnd],
      get_skills: SKILLS,
      get_progress_overview: OVERVIEW,
    }),
  );
  window.__lumenvine = { invoke };
  pageStore.setState({ error: '' });
  forgetSkillData();
});

afterEach(cleanup);

describe('dashboard charts', () => {
  it('states each chart in words and asks for days in the local offset', async () => {
    render(<DashboardPage />);
    await waitFor(() => expect(screen.getAllByRole('img')).toHaveLength(3));
    expect(screen.getAllByRole('img').map(label)).toEqual([
      '各等级技能数：1 级 0 个，2 级 1 个，3 级 0 个，4 级 1 个，5 级 1 个',
      '各分类平均等级与平均目标等级：前端 平均等级 4.5，平均目标等级 4.5；后端 平均等级 2.0，平均目标等级 5.0',
      '近 3 天等级总和：2026-03-01 为 0，2026-03-03 为 11，最高 11（2026-03-03）',
    ]);
    expect(invoke).toHaveBeenCalledWith('get_progress_overview', {
      utc_offset_minutes: -new Date().getTimezoneOffset(),
    });
    expect(screen.getByText('3 → 4')).toBeTruthy();
    // A colour that is not plain is drawn as the default.
    const fills = [...document.querySelectorAll('rect[fill]')].map((r) => r.getAttribute('fill'));
    expect(new Set(fills)).toEqual(new Set(['#ff9500', '#30b0c7']));
  });

  it('says what the mastered count counts, as a tooltip and to a screen reader', async () => {
    render(<DashboardPage />);
    const card = (await screen.findByText('已精通')).closest('.stat-card');
    expect(card?.getAttribute('title')).toBe('达到目标等级的技能');
    const described = document.getElementById(card?.getAttribute('aria-describedby') ?? '');
    expect(described?.textContent).toBe('达到目标等级的技能');
    // The other cards need no such word.
    expect(screen.getByText('技能总数').closest('.stat-card')?.hasAttribute('title')).toBe(false);
  });

  it('shows an empty state for each chart when there are no skills', async () => {
    invoke.mockImplementation(
      answer({
        get_dashboard: DASHBOARD,
        get_categories: [frontEnd],
        get_skills: [],
        get_progress_overview: OVERVIEW,
      }),
    );
    render(<DashboardPage />);
    await waitFor(() => expect(screen.getAllByText('暂无技能，添加技能后这里会显示图表')).toHaveLength(3));
    expect(screen.queryAllByRole('img')).toHaveLength(0);
  });

  it.each([
    ['the daily summary', { get_progress_overview: new Error('未知命令: get_progress_overview') }, 2],
    ['the lists', { get_skills: new Error('应用已锁定') }, 1],
  ])('leaves out what a failed load of %s would show, without a message', async (_, failing, charts) => {
    invoke.mockImplementation(
      answer({
        get_dashboard: DASHBOARD,
        get_categories: [frontEnd, backEnd],
        get_skills: SKILLS,
        get_progress_overview: OVERVIEW,
        ...failing,
      }),
    );
    render(<DashboardPage />);
    await screen.findByRole('heading', { name: '分类概览' });
    await waitFor(() => expect(screen.getAllByRole('img')).toHaveLength(charts));
    expect(pageStore.getState().error).toBe('');
  });
});

describe('skill map', () => {
  async function showMap() {
    render(<SkillTreePage />);
    await screen.findByRole('group', { name: '前端' });
    fireEvent.click(screen.getByRole('button', { name: '图谱' }));
    return screen.getByRole('group', { name: '技能图谱：2 个分类，3 个技能' });
  }

  it('starts as the list and draws one node per skill once switched', async () => {
    render(<SkillTreePage />);
    await screen.findByRole('group', { name: '前端' });
    expect(screen.getByRole('button', { name: '列表' }).getAttribute('aria-pressed')).toBe('true');
    expect(document.querySelectorAll('[data-skill-id]')).toHaveLength(0);
    cleanup();

    const map = await showMap();
    const nodes = [...map.querySelectorAll('[data-skill-id]')];
    expect(nodes.map((n) => n.getAttribute('data-skill-id'))).toEqual(['css', 'html', 'rust']);
    expect(nodes.map((n) => [n.getAttribute('title'), n.getAttribute('aria-label')])).toEqual([
      ['CSS：等级 4（高级），进度 40%，目标等级 4', 'CSS：等级 4（高级），进度 40%，目标等级 4'],
      ['HTML：等级 5（精通），进度 40%，目标等级 5', 'HTML：等级 5（精通），进度 40%，目标等级 5'],
      ['RUST：等级 2（初级），进度 40%，目标等级 5', 'RUST：等级 2（初级），进度 40%，目标等级 5'],
    ]);
    expect(nodes.every((n) => n.tagName === 'BUTTON')).toBe(true);
    expect(screen.queryByRole('group', { name: '后端' })).toBeNull();
  });

  it.each([['a click', (node: Element) => fireEvent.click(node)]])(
    'opens the skill dialog of the node on %s',
    async (_, activate) => {
      const map = await showMap();
      activate(map.querySelector('[data-skill-id="rust"]')!);
      await screen.findByRole('heading', { name: '编辑技能' });
      expect((screen.getByPlaceholderText('技能名称 *') as HTMLInputElement).value).toBe('RUST');
      expect((screen.getByPlaceholderText('备注') as HTMLTextAreaElement).value).toBe('notes of rust');
    },
  );

  it('opens no dialog for a drag, and the next plain click still opens one', async () => {
    const map = await showMap();
    const node = map.querySelector('[data-skill-id="css"]')!;
    const drag = (click: boolean) => {
      fireEvent.pointerDown(node, { pointerId: 1, button: 0, clientX: 10, clientY: 10 });
      fireEvent.pointerMove(node, { pointerId: 1, clientX: 60, clientY: 40 });
      fireEvent.pointerUp(node, { pointerId: 1, clientX: 60, clientY: 40 });
      if (click) fireEvent.click(node);
    };
    drag(true);
    // A drag may also end where no click follows.
    drag(false);
    expect(screen.queryByRole('dialog')).toBeNull();

    fireEvent.pointerDown(node, { pointerId: 2, button: 0, clientX: 10, clientY: 10 });
    fireEvent.pointerUp(node, { pointerId: 2, clientX: 10, clientY: 10 });
    fireEvent.click(node);
    await screen.findByRole('heading', { name: '编辑技能' });
    expect((screen.getByPlaceholderText('技能名称 *') as HTMLInputElement).value).toBe('CSS');
  });
});
