import { describe, expect, it } from 'vitest';
import { categoriesOfStats } from '../src/pages/DashboardPage';
import type { CategoryStat, SkillCategory } from '../src/types';

const category = (id: string, name: string): SkillCategory => ({
  id,
  name,
  icon: id.toUpperCase(),
  color: '#3b82f6',
  sort_order: 0,
  created_at: '2026-01-01T00:00:00.000000+00:00',
});
const stat = (name: string): CategoryStat => ({ category_name: name, skill_count: 1, avg_level: 1 });

describe("the overview's icons", () => {
  it.each([
    ['the same order', ['乐器', '语言'], [category('a', '乐器'), category('b', '语言')], ['A', 'B']],
    ['two of one name', ['乐器', '乐器'], [category('a', '乐器'), category('b', '乐器')], ['A', 'B']],
    [
      'a place that disagrees',
      ['乐器', '编程'],
      [category('a', '乐器'), category('b', '语言')],
      ['A', undefined],
    ],
    ['fewer held than counted', ['乐器', '语言'], [category('a', '乐器')], ['A', undefined]],
    ['none held yet', ['乐器'], [], [undefined]],
  ])('%s', (_, names, categories, icons) => {
    const stats = names.map(stat);
    const owners = categoriesOfStats(stats, categories);
    expect(stats.map((s) => owners.get(s)?.icon)).toEqual(icons);
  });
});
