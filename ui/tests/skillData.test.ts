import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  blockHeight,
  listBlocks,
  listRows,
  rowOffsets,
  rowHeight,
  visibleRows,
  windowRows,
} from '../src/pages/listWindow';
import {
  allSkills,
  applyChange,
  type Change,
  dashboardStore,
  forgetSkillData,
  mergeLoaded,
  NO_DATA,
  refreshSkillData,
  reloadSkillData,
  type SkillData,
  skillDataStore,
  timestampNow,
  treeWrites,
} from '../src/skillData';
import { NO_QUERY, shownGroups, type TreeQuery } from '../src/skillQuery';
import { pageStore, type View } from '../src/store';
import type { DashboardStats, Skill, SkillCategory } from '../src/types';

function skill(id: string, category_id: string, patch: Partial<Skill> = {}): Skill {
  return {
    id,
    category_id,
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

function category(id: string, sort_order: number): SkillCategory {
  return { id, name: id, icon: '📚', color: '#30b0c7', sort_order, created_at: '2024-01-01T00:00:00+00:00' };
}

const cats = [category('a', 1), category('b', 2)];
const held = mergeLoaded(NO_DATA, cats, [
  skill('a1', 'a', { name: 'Alpha', level: 2 }),
  skill('a2', 'a', { name: 'Beta', level: 4, notes: 'grid' }),
  skill('a3', 'a', { name: 'Delta', level: 3 }),
  skill('b1', 'b', { name: 'Echo', level: 1 }),
]);
const names = (data: SkillData, id: string) => (data.groups.get(id) ?? []).map((s) => s.name);

describe('a change applied to the held lists', () => {
  const update = (patch: Partial<Skill>): Change => ({
    kind: 'updatedSkill',
    req: { id: 'a2', category_id: 'a', name: 'Beta', level: 4, ...patch },
    updatedAt: '2026-01-01T00:00:00.5+00:00',
  });

  it.each<[string, Change, Record<string, string[]>]>([
    ['an edit in place', update({ level: 5 }), { a: ['Alpha', 'Beta', 'Delta'], b: ['Echo'] }],
    ['a rename that moves the row', update({ name: 'Zulu' }), { a: ['Alpha', 'Delta', 'Zulu'], b: ['Echo'] }],
    [
      'a move to another category',
      update({ category_id: 'b' }),
      { a: ['Alpha', 'Delta'], b: ['Beta', 'Echo'] },
    ],
    [
      'a created skill, in name order',
      { kind: 'createdSkill', skill: skill('a4', 'a', { name: 'Charlie' }) },
      { a: ['Alpha', 'Beta', 'Charlie', 'Delta'], b: ['Echo'] },
    ],
    [
      'a created skill in a category without any',
      { kind: 'createdSkill', skill: skill('c1', 'c', { name: 'Fox' }) },
      { a: ['Alpha', 'Beta', 'Delta'], b: ['Echo'], c: ['Fox'] },
    ],
    ['a deleted skill', { kind: 'deletedSkill', id: 'a1' }, { a: ['Beta', 'Delta'], b: ['Echo'] }],
    [
      'the last skill of a category deleted',
      { kind: 'deletedSkill', id: 'b1' },
      { a: ['Alpha', 'Beta', 'Delta'] },
    ],
    ['a deleted category, with its skills', { kind: 'deletedCategory', id: 'a' }, { b: ['Echo'] }],
    ['an unknown id', { kind: 'deletedSkill', id: 'zz' }, { a: ['Alpha', 'Beta', 'Delta'], b: ['Echo'] }],
  ])('%s', (_, change, expected) => {
    const next = applyChange(held, change);
    expect(Object.fromEntries([...next.groups].map(([id, g]) => [id, g.map((s) => s.name)]))).toEqual(
      expected,
    );
    // Every list the change did not touch is the held one, and so is every other record.
    for (const [id, group] of next.groups) {
      if (names(held, id).join() === names(next, id).join() && change.kind !== 'updatedSkill')
        expect(group).toBe(held.groups.get(id));
    }
    const before = new Set(allSkills(held));
    const changedIds = new Set(['a2', 'a4', 'c1']);
    for (const s of allSkills(next)) if (!changedIds.has(s.id)) expect(before.has(s)).toBe(true);
  });

  it('writes what the backend stores for an edit: the defaults of left-out fields and the new time', () => {
    const next = applyChange(held, {
      kind: 'updatedSkill',
      req: { id: 'a2', category_id: 'a', name: 'Beta' },
      updatedAt: '2026-01-01T00:00:00+00:00',
    });
    expect(next.groups.get('a')?.[1]).toEqual({
      ...held.groups.get('a')?.[1],
      level: 1,
      progress: 0,
      target_level: 5,
      notes: '',
      updated_at: '2026-01-01T00:00:00+00:00',
    });
    expect(next.groups.get('b')).toBe(held.groups.get('b'));
  });

  it.each<[string, Change, string[]]>([
    ['created, at the end', { kind: 'createdCategory', category: category('c', 3) }, ['a', 'b', 'c']],
    ['deleted', { kind: 'deletedCategory', id: 'a' }, ['b']],
  ])('keeps the categories in order when one is %s', (_, change, expected) => {
    expect(applyChange(held, change).categories.map((c) => c.id)).toEqual(expected);
  });

  it('gives an edited category the default icon and colour of fields left out', () => {
    const next = applyChange(held, { kind: 'updatedCategory', req: { id: 'b', name: '后端' } });
    expect(next.categories[1]).toEqual({ ...cats[1], name: '后端', icon: '📚', color: '#30b0c7' });
    expect(next.categories[0]).toBe(held.categories[0]);
  });

  it.each<[string, Partial<TreeQuery>, Change, string[]]>([
    ['the level order', { sort: 'level' }, update({ level: 1 }), ['Delta', 'Alpha', 'Beta']],
    ['a search that the new name no longer meets', { text: 'bet' }, update({ name: 'Gamma' }), []],
    ['a search that the new notes meet', { text: 'flex' }, update({ notes: 'flexbox' }), ['Beta']],
    [
      'the below-target filter',
      { belowTarget: true },
      update({ level: 5, target_level: 5 }),
      ['Alpha', 'Delta'],
    ],
  ])('keeps %s right after an edit', (_, patch, change, expected) => {
    const query = { ...NO_QUERY, ...patch };
    shownGroups(held.categories, held.groups, query); // derived once before, as the page does
    const next = applyChange(held, change);
    expect((shownGroups(next.categories, next.groups, query).get('a') ?? []).map((s) => s.name)).toEqual(
      expected,
    );
  });
});

describe('a load merged into the held lists', () => {
  it('keeps every unchanged record and list, and takes changed, new and removed ones', () => {
    const a2 = held.groups.get('a')?.[1] as Skill;
    const next = mergeLoaded(
      held,
      [...cats, category('c', 3)],
      [
        ...(held.groups.get('a') ?? []).map((s) => ({ ...s })),
        { ...(held.groups.get('b')?.[0] as Skill), level: 2 },
        skill('c1', 'c'),
      ],
    );
    expect(next.groups.get('a')).toBe(held.groups.get('a'));
    expect(next.groups.get('a')?.[1]).toBe(a2);
    expect(next.groups.get('b')).not.toBe(held.groups.get('b'));
    expect(next.groups.get('b')?.[0]?.level).toBe(2);
    expect(next.categories[0]).toBe(held.categories[0]);
    expect(next.categories.map((c) => c.id)).toEqual(['a', 'b', 'c']);
    expect(names(next, 'c')).toEqual(['c1']);
    expect(next.loaded).toBe(true);

    const same = mergeLoaded(
      next,
      next.categories.map((c) => ({ ...c })),
      allSkills(next).map((s) => ({ ...s })),
    );
    expect(same.categories).toBe(next.categories);
    expect([...same.groups.values()]).toEqual([...next.groups.values()]);
    for (const [id, group] of same.groups) expect(group).toBe(next.groups.get(id));

    const gone = mergeLoaded(next, cats, []);
    expect(gone.groups.size).toBe(0);
  });

  it.each([
    [new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 0)), '2026-01-02T03:04:05+00:00'],
    [new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 120)), '2026-01-02T03:04:05.120+00:00'],
  ])('stamps %s as the backend writes it: %s', (date, text) => {
    expect(timestampNow(date)).toBe(text);
  });
});

describe('loading into the store', () => {
  type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;
  let answers: ((value: unknown) => void)[];
  let invoke: ReturnType<typeof vi.fn<Invoke>>;
  let skills: Skill[];

  beforeEach(() => {
    forgetSkillData();
    answers = [];
    skills = [skill('a1', 'a', { name: 'Alpha' })];
    // get_skills answers when the test says; the rest at once.
    invoke = vi.fn<Invoke>((command) => {
      if (command === 'get_categories') return Promise.resolve(cats);
      if (command === 'get_skills') {
        const sent = [...skills];
        return new Promise((resolve) => answers.push(() => resolve(sent)));
      }
      return Promise.resolve(null);
    });
    window.__lumenvine = { invoke };
  });
  afterEach(() => forgetSkillData());

  const loads = () => invoke.mock.calls.filter(([name]) => name === 'get_skills').length;
  const answerNext = async () => {
    await vi.waitFor(() => expect(answers.length).toBeGreaterThan(0));
    answers.shift()?.(undefined);
  };

  it('serves calls during a load with one more load after it', async () => {
    const first = reloadSkillData();
    skills = [skill('a1', 'a', { name: 'Alpha' }), skill('a2', 'a', { name: 'Beta' })];
    const second = reloadSkillData();
    const third = reloadSkillData();
    await answerNext();
    await first;
    expect(names(skillDataStore.getState(), 'a')).toEqual(['Alpha']);
    await answerNext();
    await Promise.all([second, third]);
    expect(loads()).toBe(2);
    expect(names(skillDataStore.getState(), 'a')).toEqual(['Alpha', 'Beta']);
  });

  it.each<[string, () => Promise<unknown>, string[]]>([
    ['a delete', () => treeWrites.deleteSkill('a1'), []],
    ['a create', () => treeWrites.createSkill({ category_id: 'a', name: 'Beta' }), ['Alpha', 'Beta']],
    ['an edit', () => treeWrites.updateSkill({ id: 'a1', category_id: 'a', name: 'Zeta' }), ['Zeta']],
  ])('applies a load that began before %s of its own with the change over it', async (_, write, expected) => {
    invoke.mockImplementation((command) => {
      if (command === 'get_categories') return Promise.resolve(cats);
      if (command === 'get_skills') {
        const sent = [...skills];
        return new Promise((resolve) => answers.push(() => resolve(sent)));
      }
      if (command === 'create_skill') return Promise.resolve(skill('a2', 'a', { name: 'Beta' }));
      return Promise.resolve(null);
    });
    const load = reloadSkillData();
    await vi.waitFor(() => expect(answers.length).toBe(1));
    await write(); // the answer, read before it, does not hold it
    await answerNext();
    await load;
    expect(loads()).toBe(1);
    expect(names(skillDataStore.getState(), 'a')).toEqual(expected);
    // A later load that holds the change agrees; nothing is doubled.
    skills = allSkills(skillDataStore.getState()).map((s) => ({ ...s }));
    const again = reloadSkillData();
    await answerNext();
    await again;
    expect(names(skillDataStore.getState(), 'a')).toEqual(expected);
  });

  it('lets a visit join a load under way instead of asking again', async () => {
    const load = reloadSkillData();
    const visit = refreshSkillData();
    await answerNext();
    await Promise.all([load, visit]);
    expect(loads()).toBe(1);
    expect(names(skillDataStore.getState(), 'a')).toEqual(['Alpha']);
    const later = refreshSkillData(); // nothing under way: a load of its own
    await answerNext();
    await later;
    expect(loads()).toBe(2);
  });

  it('drops a load under way when the session closes', async () => {
    const load = reloadSkillData();
    forgetSkillData();
    await answerNext();
    await load;
    expect(skillDataStore.getState()).toBe(NO_DATA);
    expect(loads()).toBe(1);
  });
});

describe('the held lists at a lock', () => {
  const stats: DashboardStats = {
    total_skills: 1,
    total_categories: 1,
    avg_level: 1,
    mastered_count: 0,
    category_stats: [],
  };
  let invoke: ReturnType<typeof vi.fn>;

  beforeEach(async () => {
    invoke = vi.fn((command: string) =>
      Promise.resolve(
        command === 'get_categories' ? cats : command === 'get_skills' ? [skill('a1', 'a')] : null,
      ),
    );
    window.__lumenvine = { invoke };
    pageStore.getState().setView('main');
    await reloadSkillData();
    dashboardStore.setState({ stats });
  });
  afterEach(() => pageStore.getState().setView('unlock'));

  const held = () => [skillDataStore.getState().loaded, dashboardStore.getState().stats !== null];

  it.each<View>(['unlock', 'relock'])('are forgotten when the view turns %s', (view) => {
    expect(held()).toEqual([true, true]);
    pageStore.getState().setView(view);
    expect(skillDataStore.getState()).toBe(NO_DATA);
    expect(held()).toEqual([false, false]);
  });

  it('load again when the session opens under the kept layout', async () => {
    pageStore.getState().setView('relock');
    const before = pageStore.getState().dataVersion;
    pageStore.getState().setView('main');
    expect(pageStore.getState().dataVersion).toBe(before + 1);
    await vi.waitFor(() => expect(skillDataStore.getState().loaded).toBe(true));
    expect(allSkills(skillDataStore.getState()).map((s) => s.id)).toEqual(['a1']);
  });
});

describe('the window over blocks', () => {
  const categories = [{ id: 'a' }, { id: 'b' }, { id: 'c' }, { id: 'd' }];
  const skillsOf = new Map([
    ['a', ['a1', 'a2', 'a3']],
    ['c', ['c1']],
    ['d', Array.from({ length: 40 }, (_, i) => `d${i}`)],
  ]);

  it.each([
    ['all open', () => true, false],
    ['some closed', (id: string) => id !== 'c', false],
    ['narrowed', (id: string) => id !== 'a', true],
  ])('finds the same rows as the plain list, %s', (_, isOpen, hideEmpty) => {
    const rows = listRows(categories, skillsOf, isOpen, hideEmpty);
    const rowStarts = rowOffsets(rows.map(rowHeight));
    const blocks = listBlocks(categories, skillsOf, isOpen, hideEmpty);
    const offsets = rowOffsets(blocks.map(blockHeight));
    expect(offsets[offsets.length - 1]).toBe(rowStarts[rowStarts.length - 1]);
    const total = rowStarts[rowStarts.length - 1] ?? 0;
    for (const [top, height, overscan] of [
      [0, 100, 0],
      [-300, 200, 0],
      [47, 1, 0],
      [48, 68, 0],
      [200, 300, 64],
      [total - 10, 400, 100],
      [total + 500, 200, 100],
      [-100, total + 200, 0],
    ] as const) {
      const { first, end } = visibleRows(rowStarts, top, height, overscan);
      const window = windowRows(blocks, offsets, top, height, overscan);
      expect(window.rows).toEqual(rows.slice(first, end));
      expect([window.start, window.end]).toEqual(end > first ? [rowStarts[first], rowStarts[end]] : [0, 0]);
    }
  });
});
