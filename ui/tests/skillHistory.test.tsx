import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { localDateTime } from '../src/format';
import { SkillTreePage } from '../src/pages/SkillTreePage';
import { pageStore } from '../src/store';
import type { Skill, SkillCategory, SkillHistoryEntry } from '../src/types';

const category: SkillCategory = {
  id: 'c1',
  name: '前端',
  icon: '🎨',
  color: '#ff9500',
  sort_order: 1,
  created_at: '2024-01-01T00:00:00+00:00',
};
const skill: Skill = {
  id: 's1',
  category_id: 'c1',
  name: 'CSS',
  level: 3,
  progress: 40,
  target_level: 4,
  notes: '',
  started_at: '2024-01-01T00:00:00+00:00',
  updated_at: '2024-01-01T00:00:00+00:00',
};

// Row n (from 1) of a history of the given length, oldest first as the backend sends it.
function history(length: number): SkillHistoryEntry[] {
  return Array.from({ length }, (_, i) => ({
    level: 1 + (i % 5),
    progress: i,
    target_level: 5,
    recorded_at: `2024-01-${String(1 + i).padStart(2, '0')}T08:00:00+00:00`,
  }));
}

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;
let invoke: ReturnType<typeof vi.fn<Invoke>>;
let rows: SkillHistoryEntry[] | Error;

beforeEach(() => {
  vi.stubEnv('TZ', 'UTC');
  rows = [];
  invoke = vi.fn<Invoke>(async (command) => {
    if (command === 'get_categories') return [category];
    if (command === 'get_skills') return [skill];
    if (command !== 'get_skill_history') return null;
    if (rows instanceof Error) throw rows.message;
    return rows;
  });
  window.__lumenvine = { invoke };
  pageStore.setState({ error: '' });
});

afterEach(() => {
  cleanup();
  vi.unstubAllEnvs();
});

async function openSkill() {
  render(<SkillTreePage />);
  fireEvent.click(await screen.findByRole('button', { name: '编辑技能 CSS' }));
}

// The shown rows as [date, level, progress, target] texts, top to bottom.
async function shownRows(): Promise<string[][]> {
  const region = await screen.findByRole('region', { name: '历史记录' });
  const bodyRows = within(region).getAllByRole('row').slice(1);
  return bodyRows.map((row) =>
    within(row)
      .getAllByRole('cell')
      .map((cell) => cell.textContent ?? ''),
  );
}

describe('skill history in the skill dialog', () => {
  it('asks for the edited skill and lists its rows newest first under the notes', async () => {
    rows = history(3);
    rows[2] = { level: 4, progress: 75, target_level: 5, recorded_at: '2024-03-01T20:30:00+00:00' };
    await openSkill();
    // Each figure that changed from the state before shows where it came from.
    expect(await shownRows()).toEqual([
      ['2024-03-01 20:30', '2 → 4', '1% → 75%', '5'],
      ['2024-01-02 08:00', '1 → 2', '0% → 1%', '5'],
      ['2024-01-01 08:00', '1', '0%', '5'],
    ]);
    expect(invoke.mock.calls.filter(([name]) => name === 'get_skill_history')).toEqual([
      ['get_skill_history', { id: 's1' }],
    ]);
    const notes = screen.getByPlaceholderText('备注');
    const region = screen.getByRole('region', { name: '历史记录' });
    expect(notes.compareDocumentPosition(region) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it.each([
    [20, 20, false],
    [21, 20, true],
    [45, 20, true],
  ])('of %i rows shows %i at first, with a button for all: %s', async (length, first, hasButton) => {
    rows = history(length);
    await openSkill();
    const shown = await shownRows();
    expect(shown).toHaveLength(first);
    expect(shown[0]?.[2]).toBe(`${length - 2}% → ${length - 1}%`); // the newest first
    const button = screen.queryByRole('button', { name: `显示全部 ${length} 条` });
    expect(button !== null).toBe(hasButton);
    if (!button) return;
    expect(button.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(button);
    expect(await shownRows()).toHaveLength(length);
    const fewer = screen.getByRole('button', { name: '只显示最近 20 条' });
    expect(fewer.getAttribute('aria-expanded')).toBe('true');
    fireEvent.click(fewer);
    expect(await shownRows()).toHaveLength(20);
  });

  it('shows no history for a new skill, and none asked for', async () => {
    render(<SkillTreePage />);
    fireEvent.click(await screen.findByRole('button', { name: '添加技能' }));
    expect(screen.queryByText('历史记录')).toBeNull();
    expect(invoke.mock.calls.some(([name]) => name === 'get_skill_history')).toBe(false);
  });

  it('shows a failure in the error toast and keeps the dialog usable', async () => {
    rows = new Error('未找到记录: s1');
    await openSkill();
    await waitFor(() => expect(pageStore.getState().error).toBe('未找到记录: s1'));
    expect(screen.getByText('暂无记录')).toBeTruthy();
    expect(screen.getByRole('button', { name: '保存' })).toBeTruthy();
  });
});

describe('local date and time of a timestamp', () => {
  it.each([
    ['UTC', '2024-03-01T20:30:00+00:00', '2024-03-01 20:30'],
    ['Asia/Shanghai', '2024-03-01T20:30:00+00:00', '2024-03-02 04:30'],
    ['America/New_York', '2024-01-01T03:05:09+00:00', '2023-12-31 22:05'],
    ['UTC', 'not a time', 'not a time'],
  ])('in %s shows %s as %s', (zone, timestamp, shown) => {
    vi.stubEnv('TZ', zone);
    expect(localDateTime(timestamp)).toBe(shown);
  });
});
