import { cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../src/components/App';
// Loaded before the fake clock starts, so the unlocked layout's part comes at once.
import '../src/components/MainLayout';
import { selectionAfter } from '../src/pages/MergeAndMove';
import { pageStore } from '../src/store';
import type { Skill, SkillCategory } from '../src/types';
import { callsOf as callsIn, fakeBackend, type Invoke, settle } from './fakeBackend';

let invoke: ReturnType<typeof vi.fn<Invoke>>;
const callsOf = (command: string) => callsIn(invoke, command);

const category = (id: string, name: string, sort_order: number): SkillCategory => ({
  id,
  name,
  icon: '📚',
  color: '#30b0c7',
  sort_order,
  created_at: '2026-01-01T00:00:00+00:00',
});
const skill = (id: string, category_id: string, name: string): Skill => ({
  id,
  category_id,
  name,
  level: 2,
  progress: 0,
  target_level: 5,
  notes: '',
  started_at: '2026-01-01T00:00:00+00:00',
  updated_at: '2026-01-01T00:00:00+00:00',
});
const COOKING = category('c1', '烹饪 Cooking', 1);
const KITCHEN = category('c2', '厨房', 2);
const SKILLS = [skill('s1', 'c1', '面包'), skill('s2', 'c1', '汤'), skill('s3', 'c2', '刀工')];

const toast = () => document.querySelector<HTMLElement>('.undo-toast');

beforeEach(async () => {
  vi.useFakeTimers();
  invoke = vi.fn<Invoke>(
    fakeBackend({
      get_settings: { auto_lock_minutes: 5, max_level: 5 },
      get_categories: [COOKING, KITCHEN],
      get_skills: SKILLS,
      check_has_master_password: true,
    }),
  );
  window.__lumenvine = { invoke };
  pageStore.setState({
    view: 'main',
    page: 'skills',
    error: '',
    language: 'zh-CN',
    undo: null,
    sessionDeletes: [],
  });
  render(<App />);
  await settle();
  pageStore.getState().setView('main');
  await settle();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('merging a category', () => {
  it('asks for the target in a modal dialog, merges, and takes it back as one step', async () => {
    fireEvent.click(screen.getByRole('button', { name: '将分类 烹饪 Cooking 合并到…' }));
    const dialog = screen.getByRole('dialog', { name: '合并分类' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    const target = within(dialog).getByRole('combobox', { name: '合并到' });
    expect(document.activeElement).toBe(target);
    // Only the other categories can take the skills.
    expect(
      within(target)
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['📚 厨房']);
    fireEvent.click(within(dialog).getByRole('button', { name: '合并' }));
    await settle();
    expect(callsOf('merge_categories')).toEqual([{ id: 'c1', target_id: 'c2' }]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(toast()?.textContent).toContain('已将「烹饪 Cooking」合并到「厨房」');

    fireEvent.click(within(toast()!).getByRole('button', { name: '撤销' }));
    await settle();
    expect(callsOf('restore_deleted')).toEqual([{ id: 'c1' }]);
    expect(callsOf('move_skills')).toEqual([{ ids: ['s1', 's2'], category_id: 'c1' }]);
    const order = invoke.mock.calls.map(([name]) => name);
    expect(order.lastIndexOf('restore_deleted')).toBeLessThan(order.lastIndexOf('move_skills'));
  });
});

describe('several skills at once', () => {
  const box = (name: string) => screen.getByRole('checkbox', { name: `选择技能 ${name}` });

  it('moves the selected skills and moves them back on Ctrl+Z', async () => {
    fireEvent.click(box('面包'));
    fireEvent.click(box('刀工'));
    expect(box('面包').getAttribute('aria-checked')).toBe('true');
    const bar = screen.getByRole('toolbar', { name: '所选技能' });
    expect(bar.textContent).toContain('已选 2 个技能');
    fireEvent.change(within(bar).getByRole('combobox', { name: '移动到' }), { target: { value: 'c2' } });
    fireEvent.click(within(bar).getByRole('button', { name: '移动' }));
    await settle();
    // 刀工 is there already: only 面包 moves.
    expect(callsOf('move_skills')).toEqual([{ ids: ['s1'], category_id: 'c2' }]);
    expect(toast()?.textContent).toContain('已将 1 个技能移到「厨房」');
    expect(screen.queryByRole('toolbar', { name: '所选技能' })).toBeNull();

    fireEvent.keyDown(document.body, { key: 'z', ctrlKey: true });
    await settle();
    expect(callsOf('move_skills')).toEqual([
      { ids: ['s1'], category_id: 'c2' },
      { ids: ['s1'], category_id: 'c1' },
    ]);
  });

  it('deletes the selected skills in one command and restores each on undo', async () => {
    fireEvent.click(box('面包'));
    // A Shift click on a row takes in every skill from the last one chosen.
    fireEvent.click(screen.getByText('刀工'), { shiftKey: true });
    expect(screen.getByRole('toolbar', { name: '所选技能' }).textContent).toContain('已选 3 个技能');
    fireEvent.click(screen.getByRole('button', { name: '删除所选' }));
    await settle();
    expect(callsOf('delete_skills')).toEqual([{ ids: ['s1', 's2', 's3'] }]);
    expect(toast()?.textContent).toContain('已删除 3 个技能');

    fireEvent.click(within(toast()!).getByRole('button', { name: '撤销' }));
    await settle();
    expect(callsOf('restore_deleted')).toEqual([{ id: 's1' }, { id: 's2' }, { id: 's3' }]);
  });
});

describe('selectionAfter', () => {
  const order = ['a', 'b', 'c', 'd'];
  it.each([
    { from: [], anchor: null, id: 'b', range: false, expected: ['b'] },
    { from: ['b'], anchor: 'b', id: 'b', range: false, expected: [] },
    { from: ['b'], anchor: 'b', id: 'd', range: true, expected: ['b', 'c', 'd'] },
    { from: ['d'], anchor: 'd', id: 'a', range: true, expected: ['d', 'a', 'b', 'c'] },
    // A range with no start (or one no longer shown) takes only the one clicked.
    { from: [], anchor: 'gone', id: 'c', range: true, expected: ['c'] },
  ])('$from, $anchor → $id (range $range)', ({ from, anchor, id, range, expected }) => {
    expect([...selectionAfter(new Set(from), order, anchor, id, { range, toggle: !range })]).toEqual(
      expected,
    );
  });
});
