import { describe, expect, it } from 'vitest';
import { listRows, rowAt, rowHeight, rowOffsets, segments, visibleRows } from '../src/pages/listWindow';
import {
  NO_QUERY,
  narrows,
  passesFilters,
  searchText,
  selectSkills,
  sortSkills,
  textMatcher,
  type TreeQuery,
} from '../src/skillQuery';
import type { Skill } from '../src/types';

function skill(id: string, patch: Partial<Skill> = {}): Skill {
  return {
    id,
    category_id: 'a',
    name: id,
    level: 1,
    progress: 0,
    target_level: 5,
    notes: '',
    started_at: '2024-01-01T00:00:00+00:00',
    updated_at: '2024-01-01T00:00:00+00:00',
    ...patch,
  };
}

describe('window arithmetic', () => {
  // Rows of 10, 20, 30 and 40 px: they start at 0, 10, 30 and 60; the list ends at 100.
  const offsets = rowOffsets([10, 20, 30, 40]);

  it('puts each row where the ones before it end', () => {
    expect([...offsets]).toEqual([0, 10, 30, 60, 100]);
    expect([...rowOffsets([])]).toEqual([0]);
  });

  it.each([
    [-5, 0],
    [0, 0],
    [9.9, 0],
    [10, 1], // a row's end belongs to the next one
    [59, 2],
    [99, 3],
    [100, 4], // past the end: the row count
    [1e9, 4],
  ])('the row at y = %d is %d', (y, row) => {
    expect(rowAt(offsets, y)).toBe(row);
  });

  it.each([
    ['the start', 0, 15, 0, { first: 0, end: 2 }],
    ['the middle', 35, 10, 0, { first: 2, end: 3 }],
    ['a viewport ending on a row boundary', 10, 20, 0, { first: 1, end: 2 }],
    ['overscan on both sides', 35, 10, 10, { first: 1, end: 3 }],
    ['overscan reaching the next rows', 35, 10, 20, { first: 1, end: 4 }],
    ['a viewport taller than the list', -50, 500, 0, { first: 0, end: 4 }],
    ['the list still below the viewport', -200, 150, 0, { first: 0, end: 0 }],
    ['the list above the viewport', 150, 100, 20, { first: 0, end: 0 }],
    ['the last pixel', 99, 1, 0, { first: 3, end: 4 }],
  ])('%s', (_, top, height, overscan, range) => {
    expect(visibleRows(offsets, top, height, overscan)).toEqual(range);
  });

  it('draws about a screen of rows out of 100,000 wherever the viewport is', () => {
    const big = rowOffsets(new Array(100_000).fill(68));
    for (const top of [0, 1234, 3_400_000, 6_799_000]) {
      const { first, end } = visibleRows(big, top, 680, 640);
      expect(end - first).toBeLessThanOrEqual(Math.ceil((680 + 2 * 640) / 68) + 1);
      expect(big[first]! <= Math.max(0, top - 640)).toBe(true);
      expect(big[end]! >= Math.min(big[100_000]!, top + 680 + 640)).toBe(true);
    }
  });
});

describe('list rows', () => {
  const categories = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];
  const skillsOf = new Map([
    ['a', ['a1', 'a2']],
    ['c', ['c1']],
  ]);
  const kinds = (rows: ReturnType<typeof listRows>) =>
    rows.map((r) =>
      r.kind === 'skill' ? `${r.skill}:${r.position}/${r.size}` : `${r.kind}:${r.category.id}`,
    );

  it.each([
    [
      'open groups: header, skills with place and size, add button',
      () => true,
      false,
      ['header:a', 'a1:1/2', 'a2:2/2', 'add:a', 'header:b', 'add:b', 'header:c', 'c1:1/1', 'add:c'],
    ],
    ['closed groups: headers only', () => false, false, ['header:a', 'header:b', 'header:c']],
    [
      'narrowed: empty groups left out',
      (id: string) => id === 'c',
      true,
      ['header:a', 'header:c', 'c1:1/1', 'add:c'],
    ],
  ])('%s', (_, isOpen, hideEmpty, expected) => {
    expect(kinds(listRows(categories, skillsOf, isOpen, hideEmpty))).toEqual(expected);
  });

  it('spaces every group but the first, and cuts a window into one part per group', () => {
    const rows = listRows(categories, skillsOf, () => true, false);
    expect(rows.map(rowHeight)).toEqual([48, 68, 68, 52, 60, 52, 60, 68, 52]);
    expect(segments(rows.slice(2, 7)).map((part) => part.map((r) => r.kind))).toEqual([
      ['skill', 'add'],
      ['header', 'add'],
      ['header'],
    ]);
  });
});

describe('search matcher', () => {
  const haystack = searchText(skill('s', { name: 'TypeScript 类型', notes: 'Generics and\nMapped Types' }));
  it.each([
    ['', true],
    ['typescript', true],
    ['TYPESCRIPT', true],
    ['类型', true],
    ['mapped', true], // in the notes
    ['types script', true], // every word, in any order
    ['  script  ', true],
    ['rust', false],
    ['typescript rust', false],
    ['and mapped', true],
    ['and\nmapped', true],
    ['andmapped', false], // the name and the notes do not run together
    ['类型generics', false],
  ])('%j -> %s', (text, found) => {
    expect(textMatcher(text)(haystack)).toBe(found);
  });
});

describe('filters and order', () => {
  const skills = [
    skill('b', {
      name: 'Beta',
      level: 3,
      target_level: 3,
      progress: 50,
      updated_at: '2024-03-01T00:00:00+00:00',
    }),
    skill('a', { name: 'alpha', level: 2, target_level: 4, progress: 90, category_id: 'x' }),
    skill('c', {
      name: 'Gamma 10',
      level: 3,
      target_level: 5,
      progress: 10,
      updated_at: '2024-05-01T00:00:00+00:00',
    }),
    skill('d', { name: 'Gamma 9', level: 5, target_level: 2, progress: 90, notes: 'beta notes' }),
  ];
  const q = (patch: Partial<TreeQuery>): TreeQuery => ({ ...NO_QUERY, ...patch });
  const haystacks = new Map(skills.map((s) => [s.id, searchText(s)]));
  const ids = (list: readonly Skill[]) => list.map((s) => s.id).join('');

  it.each([
    ['nothing', q({}), 'bacd'],
    ['a category', q({ categoryId: 'x' }), 'a'],
    ['a level', q({ level: 3 }), 'bc'],
    ['below target', q({ belowTarget: true }), 'ac'],
    ['level and below target', q({ level: 3, belowTarget: true }), 'c'],
    ['text in a name or notes', q({ text: 'BETA' }), 'bd'],
    ['text, category and level together', q({ text: 'gamma', level: 5 }), 'd'],
    ['no match', q({ text: 'beta', categoryId: 'x' }), ''],
  ])('%s', (_, query, expected) => {
    expect(ids(selectSkills(skills, query))).toBe(expected);
    expect(
      ids(skills.filter((s) => passesFilters(s, query) && textMatcher(query.text)(haystacks.get(s.id)!))),
    ).toBe(expected);
  });

  it.each([
    ['order', 'bacd'],
    ['name', 'abdc'], // alpha, Beta, Gamma 9, Gamma 10: case and numbers as a reader sorts
    ['level', 'dbca'], // highest first, ties in list order
    ['progress', 'adbc'],
    ['updated', 'cbad'], // newest first, ties in list order
    ['updatedAll', 'cbad'],
  ] as const)('sorts by %s', (sort, expected) => {
    const sorted = sortSkills(skills, sort);
    expect(ids(sorted)).toBe(expected);
    expect(sorted).not.toBe(skills);
  });

  it.each([
    [q({}), false],
    [q({ text: '   ' }), false],
    [q({ sort: 'name' }), false], // an order narrows nothing
    [q({ text: 'x' }), true],
    [q({ categoryId: 'x' }), true],
    [q({ level: 1 }), true],
    [q({ belowTarget: true }), true],
  ])('%j narrows: %s', (query, expected) => {
    expect(narrows(query)).toBe(expected);
  });
});
