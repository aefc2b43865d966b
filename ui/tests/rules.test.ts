import { describe, expect, it } from 'vitest';
import { oneDecimal, readNumberText, readWholeNumber } from '../src/format';
import {
  expandedAfterLoad,
  filledStars,
  groupSkills,
  progressWidth,
  toggleExpanded,
} from '../src/pages/skillTree';
import { levelName } from '../src/skillScale';

describe('oneDecimal', () => {
  it.each([
    [0, '0.0'],
    [3, '3.0'],
    [4, '4.0'],
    [2.25, '2.3'], // an exact half goes up
    [2.75, '2.8'],
    [7 / 3, '2.3'],
    [1.04, '1.0'],
    [4.96, '5.0'],
    [10, '10.0'],
  ])('%d -> %s', (value, shown) => {
    expect(oneDecimal(value)).toBe(shown);
  });
});

describe('readWholeNumber', () => {
  it.each([
    ['3', 1, 3],
    ['3.7', 1, 3], // leading integer part
    ['7', 1, 7], // outside the step range, kept
    ['150', 0, 150],
    ['-2', 1, -2],
    ['90', 5, 90],
    ['', 1, 1], // nothing typed: fallback
    ['', 5, 5],
    ['0', 5, 5], // 0 also gives the fallback
    ['0', 0, 0],
    ['-0', 1, 1],
    ['abc', 5, 5],
    ['12abc', 5, 12],
  ])('%j with fallback %d -> %d', (text, fallback, stored) => {
    expect(readWholeNumber(text, fallback)).toBe(stored);
  });
});

describe('readNumberText', () => {
  it.each([
    ['3', 1, { kind: 'number', value: 3 }],
    ['-2', 1, { kind: 'number', value: -2 }],
    ['', 1, { kind: 'fallback', value: 1 }], // shown selected, so the next digit replaces it
    ['0', 5, { kind: 'fallback', value: 5 }],
    ['2147483647', 1, { kind: 'number', value: 2147483647 }],
    ['-2147483648', 1, { kind: 'number', value: -2147483648 }],
    ['2147483648', 1, { kind: 'out-of-range' }],
    ['-2147483649', 1, { kind: 'out-of-range' }],
    ['99999999999999999999', 0, { kind: 'out-of-range' }],
  ] as const)('%j with fallback %d -> %j', (text, fallback, read) => {
    expect(readNumberText(text, fallback)).toEqual(read);
  });
});

describe('progressWidth', () => {
  it.each([
    [40, '40%'],
    [0, '0%'],
    [-5, '0%'], // a valid width, so an update in place empties the bar too
    [150, '150%'],
  ])('%d -> %s', (progress, width) => {
    expect(progressWidth(progress)).toBe(width);
  });
});

describe('expanded groups', () => {
  const received = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];

  it.each([
    ['empty at start: every received group opens', [], ['b'], received, ['a', 'b'], ['a', 'b', 'c']],
    ['empty at start, nothing received: stays', [], [], [], [], []],
    ['something open at start: kept as it is', ['a'], ['a'], received, ['a', 'b', 'c'], ['a']],
    ['a category not there before opens', ['a'], ['a'], received, ['a', 'b'], ['a', 'c']],
    ["a new category opens beside the user's choice", ['b'], ['a'], received, ['a', 'b'], ['a', 'c']],
    ['deleted ids stay in the set', ['gone'], ['gone'], received, ['a', 'b', 'c', 'gone'], ['gone']],
  ] as const)('%s', (_, atStart, current, got, known, expected) => {
    const next = expandedAfterLoad(new Set(atStart), new Set(current), got, new Set(known));
    expect([...next].sort()).toEqual([...expected]);
  });

  it('toggles one id without touching the others', () => {
    const open = toggleExpanded(new Set(['a']), 'b');
    expect([...open].sort()).toEqual(['a', 'b']);
    expect([...toggleExpanded(open, 'a')]).toEqual(['b']);
  });
});

describe('level names', () => {
  it.each([
    [1, '入门'],
    [2, '初级'],
    [3, '中级'],
    [4, '高级'],
    [5, '精通'],
    [0, ''],
    [6, ''],
    [7, ''],
    [-2, ''],
  ])('level %d -> %j', (level, name) => {
    expect(levelName(level)).toBe(name);
  });
});

describe('filledStars', () => {
  it.each([
    [1, 1],
    [3, 3],
    [5, 5],
    [7, 5], // above the range: all five
    [0, 0],
    [-2, 0],
  ])('level %d fills %d', (level, stars) => {
    expect(filledStars(level)).toBe(stars);
  });
});

describe('groupSkills', () => {
  it('keeps list order within each category and leaves out nothing', () => {
    const skills = [
      { id: '1', category_id: 'a' },
      { id: '2', category_id: 'b' },
      { id: '3', category_id: 'a' },
      { id: '4', category_id: 'gone' },
    ];
    const groups = groupSkills(skills);
    expect([...groups].map(([id, list]) => [id, list.map((s) => s.id)])).toEqual([
      ['a', ['1', '3']],
      ['b', ['2']],
      ['gone', ['4']],
    ]);
  });
});
