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
  applyChanges,
  compareBytewise,
  dashboardStore,
  findSkill,
  forgetSkillData,
  mergeLoaded,
  NO_DATA,
  refreshSkillData,
  reloadSkillData,
  type SkillData,
  skillDataStore,
  treeWrites,
} from '../src/skillData';
import type { RecordChanges } from '../src/api';
import { NO_QUERY, shownGroups, type TreeQuery } from '../src/skillQuery';
import { pageStore, type View } from '../src/store';
import { callsOf, type Invoke } from './fakeBackend';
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

// A get_changes answer that is not full.
function changes(patch: Partial<RecordChanges>): RecordChanges {
  return { revision: 2, categories: [], skills: [], deleted: [], full: false, ...patch };
}
const a2 = () => held.groups.get('a')?.[1] as Skill;

describe('a changes answer applied to the held lists', () => {
  const edited = (patch: Partial<Skill>) => changes({ skills: [{ ...a2(), ...patch }] });

  it.each<[string, RecordChanges, Record<string, string[]>]>([
    ['an edit in place', edited({ level: 5 }), { a: ['Alpha', 'Beta', 'Delta'], b: ['Echo'] }],
    ['a rename that moves the row', edited({ name: 'Zulu' }), { a: ['Alpha', 'Delta', 'Zulu'], b: ['Echo'] }],
    [
      'a move to another category',
      edited({ category_id: 'b' }),
      { a: ['Alpha', 'Delta'], b: ['Beta', 'Echo'] },
    ],
    [
      'created skills, in name order',
      changes({ skills: [skill('a5', 'a', { name: 'Echo' }), skill('a4', 'a', { name: 'Charlie' })] }),
      { a: ['Alpha', 'Beta', 'Charlie', 'Delta', 'Echo'], b: ['Echo'] },
    ],
    [
      'a created skill in a category without any',
      changes({ skills: [skill('c1', 'c', { name: 'Fox' })] }),
      { a: ['Alpha', 'Beta', 'Delta'], b: ['Echo'], c: ['Fox'] },
    ],
    ['a deleted skill', changes({ deleted: ['a1'] }), { a: ['Beta', 'Delta'], b: ['Echo'] }],
    ['the last skill of a category deleted', changes({ deleted: ['b1'] }), { a: ['Alpha', 'Beta', 'Delta'] }],
    ['a deleted category, with its skills', changes({ deleted: ['a', 'a1', 'a2', 'a3'] }), { b: ['Echo'] }],
    ['an unknown id', changes({ deleted: ['zz'] }), { a: ['Alpha', 'Beta', 'Delta'], b: ['Echo'] }],
  ])('%s', (_, answer, expected) => {
    const next = applyChanges(held, answer) as SkillData;
    expect(Object.fromEntries([...next.groups].map(([id, g]) => [id, g.map((s) => s.name)]))).toEqual(
      expected,
    );
    // A list the answer did not touch is the held one, and so is every record it did not name.
    const named = new Set([...answer.deleted, ...answer.skills.map((s) => s.id)]);
    for (const [id, group] of next.groups)
      if (!answer.skills.some((s) => s.category_id === id) && !group.some((s) => named.has(s.id)))
        if (held.groups.has(id) && names(held, id).join() === names(next, id).join())
          expect(group).toBe(held.groups.get(id));
    const before = new Set(allSkills(held));
    for (const s of allSkills(next)) if (!named.has(s.id)) expect(before.has(s)).toBe(true);
  });

  it('holds the record exactly as the backend stored it: its defaults and its time', () => {
    const stored = {
      ...a2(),
      level: 1,
      progress: 0,
      target_level: 5,
      notes: '',
      updated_at: '2026-01-01T00:00:00.123456+00:00',
    };
    const next = applyChanges(held, changes({ skills: [stored] })) as SkillData;
    expect(next.groups.get('a')?.[1]).toBe(stored);
    expect(next.groups.get('b')).toBe(held.groups.get('b'));
  });

  it('keeps the held object of a record told again unchanged (its values sealed anew)', () => {
    const next = applyChanges(
      held,
      changes({ skills: [{ ...a2() }], categories: [{ ...cats[0]! }] }),
    ) as SkillData;
    expect(next.categories).toBe(held.categories);
    expect(next.groups.get('a')).toBe(held.groups.get('a'));
    expect(applyChanges(held, changes({}))).toBe(held);
  });

  it.each<[string, RecordChanges, string[]]>([
    ['created, at the end', changes({ categories: [category('c', 3)] }), ['a', 'b', 'c']],
    ['created, in its place', changes({ categories: [category('c', 0)] }), ['c', 'a', 'b']],
    ['moved by another device', changes({ categories: [category('a', 7)] }), ['b', 'a']],
    ['deleted', changes({ deleted: ['a'] }), ['b']],
  ])('keeps the categories in the backend order when one is %s', (_, answer, expected) => {
    expect((applyChanges(held, answer) as SkillData).categories.map((c) => c.id)).toEqual(expected);
  });

  it('takes an edited category as stored, the others staying', () => {
    const stored = { ...cats[1]!, name: '后端', icon: '📚', color: '#30b0c7' };
    const next = applyChanges(held, changes({ categories: [stored] })) as SkillData;
    expect(next.categories[1]).toBe(stored);
    expect(next.categories[0]).toBe(held.categories[0]);
  });

  it('cannot place a category sharing its sort order with another, and says so', () => {
    expect(applyChanges(held, changes({ categories: [category('c', 2)] }))).toBeNull();
  });

  it.each([
    ['upper case before lower case', ['b', 'B', 'a'], ['B', 'a', 'b']],
    ['Latin before Chinese', ['编程', 'Zed'], ['Zed', '编程']],
    // UTF-16 would put the emoji (a surrogate pair) before U+FF01; the backend sorts bytes.
    ['code points above U+FFFF last', ['🎸', '！', 'z'], ['z', '！', '🎸']],
  ])('orders names byte-wise as the backend does: %s', (_, given, expected) => {
    const data = mergeLoaded(NO_DATA, cats, []);
    const next = applyChanges(
      data,
      changes({ skills: given.map((name, i) => skill(`n${i}`, 'a', { name })) }),
    );
    expect(names(next as SkillData, 'a')).toEqual(expected);
    expect([...given].sort(compareBytewise).slice(0, 1)).toEqual(expected.slice(0, 1));
  });

  it.each<[string, Partial<TreeQuery>, Partial<Skill>, string[]]>([
    ['the level order', { sort: 'level' }, { level: 1 }, ['Delta', 'Alpha', 'Beta']],
    ['a search that the new name no longer meets', { text: 'bet' }, { name: 'Gamma' }, []],
    ['a search that the new notes meet', { text: 'flex' }, { notes: 'flexbox' }, ['Beta']],
    ['the below-target filter', { belowTarget: true }, { level: 5, target_level: 5 }, ['Alpha', 'Delta']],
  ])('keeps %s right after an edit', (_, patch, edit, expected) => {
    const query = { ...NO_QUERY, ...patch };
    shownGroups(held.categories, held.groups, query); // derived once before, as the page does
    const next = applyChanges(held, edited(edit)) as SkillData;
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
});

// The backend as these tests play it: records stored with its own defaults, order and time, and
// a revision per write; get_changes answers from it. `hold` keeps get_changes answers back.
function storingBackend() {
  let revision = 1; // the categories' writes
  let clock = 0;
  const categories = new Map<string, SkillCategory>(cats.map((c) => [c.id, c]));
  const skills = new Map<string, Skill>();
  const written = new Map<string, number>();
  const gone = new Map<string, number>();
  const wrote = (id: string) => {
    revision += 1;
    written.set(id, revision);
    gone.delete(id);
  };
  const now = () => `2026-03-04T05:06:07.${String(123456 + clock++).padStart(6, '0')}+00:00`;
  const held: (() => void)[] = [];
  const state = { hold: false };
  const answer = (since: number) => {
    const full = since === 0;
    const changed = (id: string) => full || (written.get(id) ?? 0) > since;
    return {
      revision,
      categories: [...categories.values()].filter((c) => changed(c.id)),
      skills: [...skills.values()].filter((s) => changed(s.id)),
      deleted: full ? [] : [...gone].filter(([, r]) => r > since).map(([id]) => id),
      full,
    };
  };
  const invoke = vi.fn<Invoke>((command, args) => {
    const req = (args.req ?? {}) as {
      id: string;
      category_id: string;
      name: string;
      level?: number;
      progress?: number;
      target_level?: number;
      notes?: string;
    };
    switch (command) {
      case 'get_changes': {
        const reply = () => answer(args.since as number);
        if (!state.hold) return Promise.resolve(reply());
        // Read when it arrives at the backend, answered when the test says.
        const read = reply();
        return new Promise((resolve) => held.push(() => resolve(read)));
      }
      case 'create_skill': {
        const at = now();
        const stored = {
          ...skill(`s${revision + 1}`, req.category_id, { name: req.name }),
          started_at: at,
          updated_at: at,
        };
        skills.set(stored.id, stored);
        wrote(stored.id);
        return Promise.resolve(stored);
      }
      case 'update_skill': {
        const old = skills.get(req.id) as Skill;
        skills.set(req.id, {
          ...old,
          category_id: req.category_id,
          name: req.name,
          level: req.level ?? 1,
          progress: req.progress ?? 0,
          target_level: req.target_level ?? 5,
          notes: req.notes ?? '',
          updated_at: now(),
        });
        wrote(req.id);
        return Promise.resolve(null);
      }
      case 'delete_skill':
        skills.delete(args.id as string);
        revision += 1;
        gone.set(args.id as string, revision);
        return Promise.resolve(null);
      default:
        return Promise.resolve(null);
    }
  });
  return { invoke, skills, state, held, answerNext: () => held.shift()?.() };
}

describe('loading into the store', () => {
  let backend: ReturnType<typeof storingBackend>;

  beforeEach(() => {
    forgetSkillData();
    backend = storingBackend();
    window.__lumenvine = { invoke: backend.invoke };
  });
  afterEach(() => forgetSkillData());

  const asked = () => callsOf(backend.invoke, 'get_changes').map((args) => args.since);
  const answerNext = async () => {
    await vi.waitFor(() => expect(backend.held.length).toBeGreaterThan(0));
    backend.answerNext();
  };
  const heldSkills = () => allSkills(skillDataStore.getState());

  it('after a create and an edit holds what the backend stored: its defaults, order and time', async () => {
    await reloadSkillData();
    await treeWrites.createSkill({ category_id: 'a', name: 'Zeta' });
    await treeWrites.createSkill({ category_id: 'a', name: 'Alpha' });
    expect(names(skillDataStore.getState(), 'a')).toEqual(['Alpha', 'Zeta']);
    expect(heldSkills()).toEqual([...backend.skills.values()].sort((x, y) => (x.name < y.name ? -1 : 1)));

    const zeta = heldSkills()[1] as Skill;
    await treeWrites.updateSkill({ id: zeta.id, category_id: 'a', name: 'Beta', progress: 40 });
    const stored = backend.skills.get(zeta.id);
    expect(stored?.updated_at).toMatch(/\.\d{6}\+00:00$/);
    expect(findSkill(skillDataStore.getState(), zeta.id)).toEqual(stored);
    expect(findSkill(skillDataStore.getState(), zeta.id)?.level).toBe(1);
    // Each write asked only for what changed since the revision held.
    expect(asked()).toEqual([0, 1, 2, 3]);
  });

  it('serves calls during a load with one more load after it, which sees the writes before them', async () => {
    backend.state.hold = true;
    const first = reloadSkillData();
    await vi.waitFor(() => expect(backend.held.length).toBe(1));
    backend.state.hold = false;
    await backend.invoke('create_skill', { req: { category_id: 'a', name: 'Beta' } });
    const second = reloadSkillData();
    const third = reloadSkillData();
    backend.answerNext();
    await first;
    expect(heldSkills()).toEqual([]);
    await Promise.all([second, third]);
    expect(asked()).toEqual([0, 1]);
    expect(names(skillDataStore.getState(), 'a')).toEqual(['Beta']);
  });

  it.each<[string, (s: Skill) => Promise<unknown>, string[]]>([
    ['a delete', (s) => treeWrites.deleteSkill(s.id), []],
    ['a create', () => treeWrites.createSkill({ category_id: 'a', name: 'Beta' }), ['Alpha', 'Beta']],
    ['an edit', (s) => treeWrites.updateSkill({ id: s.id, category_id: 'a', name: 'Zeta' }), ['Zeta']],
  ])('shows %s of its own made while an older load was under way', async (_, write, expected) => {
    await treeWrites.createSkill({ category_id: 'a', name: 'Alpha' });
    const alpha = heldSkills()[0] as Skill;
    backend.state.hold = true;
    const load = reloadSkillData();
    await vi.waitFor(() => expect(backend.held.length).toBe(1));
    const writing = write(alpha); // the answer under way was read before it
    await answerNext();
    await load;
    await answerNext();
    await writing;
    expect(names(skillDataStore.getState(), 'a')).toEqual(expected);
  });

  it('lets a visit join a load under way instead of asking again', async () => {
    const load = reloadSkillData();
    const visit = refreshSkillData();
    await Promise.all([load, visit]);
    expect(asked()).toEqual([0]);
    await refreshSkillData(); // nothing under way: a load of its own
    expect(asked()).toEqual([0, 1]);
  });

  it('drops a load under way when the session closes, and starts over from everything', async () => {
    await treeWrites.createSkill({ category_id: 'a', name: 'Alpha' });
    backend.state.hold = true;
    const load = reloadSkillData();
    forgetSkillData();
    await answerNext();
    await load;
    expect(skillDataStore.getState()).toBe(NO_DATA);
    backend.state.hold = false;
    await reloadSkillData();
    expect(asked().slice(-1)).toEqual([0]);
    expect(names(skillDataStore.getState(), 'a')).toEqual(['Alpha']);
  });

  it('asks for everything when a changed category cannot be placed exactly', async () => {
    let answers = 0;
    backend.invoke.mockImplementation(async (command, args) => {
      if (command !== 'get_changes') return null;
      answers += 1;
      if (args.since === 0)
        return {
          revision: 5,
          categories: [...cats, category('c', answers > 1 ? 2 : 3)],
          skills: [],
          deleted: [],
          full: true,
        };
      return { revision: 4, categories: [category('c', 2)], skills: [], deleted: [], full: false };
    });
    await reloadSkillData();
    await reloadSkillData();
    expect(asked()).toEqual([0, 5, 0]);
    expect(skillDataStore.getState().categories.map((c) => c.id)).toEqual(['a', 'b', 'c']);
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
