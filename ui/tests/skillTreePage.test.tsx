import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SkillTreePage } from '../src/pages/SkillTreePage';
import { forgetDrafts } from '../src/drafts';
import { forgetSkillData } from '../src/skillData';
import { pageStore } from '../src/store';
import type { Skill, SkillCategory } from '../src/types';

const frontEnd: SkillCategory = {
  id: 'c1',
  name: '前端',
  icon: '🎨',
  color: '#ff9500',
  sort_order: 1,
  created_at: '2024-01-01T00:00:00+00:00',
};
const backEnd: SkillCategory = {
  ...frontEnd,
  id: 'c2',
  name: '后端',
  icon: '🛠',
  color: '#5856d6',
  sort_order: 2,
};
const css: Skill = {
  id: 's1',
  category_id: 'c1',
  name: 'CSS',
  level: 3,
  progress: 40,
  target_level: 4,
  notes: 'grid',
  started_at: '2024-01-01T00:00:00+00:00',
  updated_at: '2024-01-01T00:00:00+00:00',
};

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;
let invoke: ReturnType<typeof vi.fn<Invoke>>;
let categories: SkillCategory[];

function callsOf(command: string): Record<string, unknown>[] {
  return invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args);
}

// The one `req` sent with the command, with its keys in the order sent.
function sentReq(command: string): [string[], Record<string, unknown>] {
  const calls = callsOf(command);
  expect(calls).toHaveLength(1);
  const req = calls[0]?.req as Record<string, unknown>;
  return [Object.keys(req), req];
}

async function showPage() {
  render(<SkillTreePage />);
  await screen.findByRole('group', { name: '前端' });
}

function type(element: HTMLElement, value: string) {
  fireEvent.input(element, { target: { value } });
}

const save = () => fireEvent.click(screen.getByRole('button', { name: '保存' }));

beforeEach(() => {
  categories = [frontEnd, backEnd];
  invoke = vi.fn<Invoke>(async (command) => {
    if (command === 'get_categories') return categories;
    if (command === 'get_skills') return [css];
    return null;
  });
  window.__lumenvine = { invoke };
  // The page shows only in the unlocked layout.
  pageStore.setState({ error: '', view: 'main' });
  forgetSkillData();
  forgetDrafts();
});

afterEach(cleanup);

describe('category dialog', () => {
  it('sends only the name for a new category whose other fields were not touched', async () => {
    await showPage();
    fireEvent.click(screen.getByRole('button', { name: '新建分类' }));
    expect(screen.getByRole('heading', { name: '新建分类' })).toBeTruthy();
    // The colour the backend gives a category sent without one is the one shown chosen.
    const checked = screen.getAllByRole('radio').filter((r) => (r as HTMLInputElement).checked);
    expect(checked.map((r) => r.getAttribute('aria-label'))).toEqual(['青色']);
    type(screen.getByPlaceholderText('分类名称 *'), '算法');
    save();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(sentReq('create_category')).toEqual([['name'], { name: '算法' }]);
  });

  it('sends an icon typed and emptied again as empty text, and a clicked colour', async () => {
    await showPage();
    fireEvent.click(screen.getByRole('button', { name: '新建分类' }));
    type(screen.getByPlaceholderText('图标 (emoji)'), '🧮');
    type(screen.getByPlaceholderText('图标 (emoji)'), '');
    fireEvent.click(screen.getByRole('radio', { name: '绿色' }));
    type(screen.getByPlaceholderText('分类名称 *'), '算法');
    save();
    await waitFor(() => expect(callsOf('create_category')).toHaveLength(1));
    expect(sentReq('create_category')).toEqual([
      ['icon', 'color', 'name'],
      { icon: '', color: '#34c759', name: '算法' },
    ]);
  });

  it('stops the name and icon at the backend sizes in code points, emoji counted once', async () => {
    await showPage();
    fireEvent.click(screen.getByRole('button', { name: '新建分类' }));
    const name = screen.getByPlaceholderText('分类名称 *') as HTMLInputElement;
    const icon = screen.getByPlaceholderText('图标 (emoji)') as HTMLInputElement;
    expect([name.maxLength, icon.maxLength]).toEqual([400, 32]);
    type(name, '🦀'.repeat(201));
    type(icon, '📚'.repeat(17));
    expect([...name.value]).toHaveLength(200);
    expect(icon.value).toBe('📚'.repeat(16));
    save();
    await waitFor(() => expect(callsOf('create_category')).toHaveLength(1));
    expect(sentReq('create_category')[1]).toEqual({ name: '🦀'.repeat(200), icon: '📚'.repeat(16) });
  });

  it('sends id, name, icon and colour when editing, starting from the record', async () => {
    await showPage();
    const group = screen.getByRole('group', { name: '前端' });
    fireEvent.click(within(group).getByRole('button', { name: '编辑分类 前端' }));
    expect(screen.getByRole('heading', { name: '编辑分类' })).toBeTruthy();
    const checked = screen.getAllByRole('radio').filter((r) => (r as HTMLInputElement).checked);
    expect(checked.map((r) => r.getAttribute('aria-label'))).toEqual(['橙色']);
    type(screen.getByPlaceholderText('分类名称 *'), '前端开发');
    save();
    await waitFor(() => expect(callsOf('update_category')).toHaveLength(1));
    expect(sentReq('update_category')).toEqual([
      ['id', 'name', 'icon', 'color'],
      { id: 'c1', name: '前端开发', icon: '🎨', color: '#ff9500' },
    ]);
  });

  it('refuses a missing or emptied name without sending anything', async () => {
    await showPage();
    fireEvent.click(screen.getByRole('button', { name: '新建分类' }));
    save();
    expect(pageStore.getState().error).toBe('请输入分类名称');
    pageStore.setState({ error: '' });
    type(screen.getByPlaceholderText('分类名称 *'), 'x');
    type(screen.getByPlaceholderText('分类名称 *'), '');
    save();
    expect(pageStore.getState().error).toBe('请输入分类名称');
    pageStore.setState({ error: '' });
    type(screen.getByPlaceholderText('分类名称 *'), ' \u3000 '); // spaces only, the wide one too
    save();
    expect(pageStore.getState().error).toBe('请输入分类名称');
    expect(callsOf('create_category')).toHaveLength(0);
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('keeps the dialog and its input open when the command fails', async () => {
    await showPage();
    invoke.mockImplementation(async (command) => {
      if (command === 'create_category') throw '数据库错误: disk I/O error';
      return command === 'get_categories' ? categories : [css];
    });
    fireEvent.click(screen.getByRole('button', { name: '新建分类' }));
    type(screen.getByPlaceholderText('分类名称 *'), '算法');
    save();
    await waitFor(() => expect(pageStore.getState().error).toBe('数据库错误: disk I/O error'));
    expect((screen.getByPlaceholderText('分类名称 *') as HTMLInputElement).value).toBe('算法');
  });
});

describe('skill dialog', () => {
  it('sends the group, the three numbers and the name for a new skill, notes only once typed', async () => {
    await showPage();
    fireEvent.click(
      within(screen.getByRole('group', { name: '后端' })).getByRole('button', { name: '添加技能' }),
    );
    expect(screen.getByRole('heading', { name: '添加技能' })).toBeTruthy();
    type(screen.getByPlaceholderText('技能名称 *'), 'Rust');
    save();
    await waitFor(() => expect(callsOf('create_skill')).toHaveLength(1));
    expect(sentReq('create_skill')).toEqual([
      ['category_id', 'level', 'progress', 'target_level', 'name'],
      { category_id: 'c2', level: 1, progress: 0, target_level: 5, name: 'Rust' },
    ]);
  });

  it('stops the skill name at 200 code points and the notes at 100000', async () => {
    await showPage();
    fireEvent.click(screen.getAllByRole('button', { name: /添加技能/ })[0] as HTMLElement);
    const notes = screen.getByPlaceholderText('备注') as HTMLTextAreaElement;
    type(screen.getByPlaceholderText('技能名称 *'), 'x'.repeat(250));
    type(notes, '字'.repeat(100_001));
    expect((screen.getByPlaceholderText('技能名称 *') as HTMLInputElement).value).toBe('x'.repeat(200));
    expect(notes.value).toHaveLength(100_000);
  });

  it('applies the number-field rule and sends typed notes', async () => {
    await showPage();
    fireEvent.click(
      within(screen.getByRole('group', { name: '前端' })).getByRole('button', { name: '添加技能' }),
    );
    const level = screen.getByLabelText('当前等级') as HTMLInputElement;
    const progress = screen.getByLabelText('进度 %') as HTMLInputElement;
    const target = screen.getByLabelText('目标等级') as HTMLInputElement;
    type(level, '3.7');
    expect(level.value).toBe('3');
    type(progress, '');
    expect(progress.value).toBe('0'); // emptied: shows the fallback at once
    type(progress, '100');
    type(target, '0');
    expect(target.value).toBe('5');
    type(screen.getByPlaceholderText('技能名称 *'), 'Flexbox');
    type(screen.getByPlaceholderText('备注'), '');
    save();
    await waitFor(() => expect(callsOf('create_skill')).toHaveLength(1));
    expect(sentReq('create_skill')[1]).toEqual({
      category_id: 'c1',
      level: 3,
      progress: 100,
      target_level: 5,
      name: 'Flexbox',
      notes: '',
    });
  });

  it.each([
    ['当前等级', '7', '等级须在 1–5 之间'],
    ['当前等级', '-1', '等级须在 1–5 之间'],
    ['进度 %', '150', '进度须在 0–100 之间'],
    ['进度 %', '-5', '进度须在 0–100 之间'],
    ['目标等级', '6', '目标等级须在 1–5 之间'],
  ])('refuses %s %s, saying why, until a value in range is typed', async (label, text, why) => {
    await showPage();
    fireEvent.click(screen.getByRole('button', { name: '编辑技能 CSS' }));
    const field = screen.getByLabelText(label) as HTMLInputElement;
    const before = field.value;
    type(field, text);
    expect(field.value).toBe(text); // kept as typed, so the user sees what was refused
    expect(field.getAttribute('aria-invalid')).toBe('true');
    const message = document.getElementById(field.getAttribute('aria-describedby') ?? '');
    expect(message?.textContent).toBe(why);
    save();
    await waitFor(() => expect(pageStore.getState().error).toBe(why));
    expect(callsOf('update_skill')).toHaveLength(0);
    expect(screen.getByRole('dialog')).toBeTruthy();

    type(field, before);
    expect(field.getAttribute('aria-invalid')).toBe('false');
    expect(field.getAttribute('aria-describedby')).toBeNull();
    save();
    await waitFor(() => expect(callsOf('update_skill')).toHaveLength(1));
    expect(sentReq('update_skill')[1]).toMatchObject({ level: 3, progress: 40, target_level: 4 });
  });

  it('offers the next level once progress is full below the top level, and takes it in one step', async () => {
    await showPage();
    fireEvent.click(screen.getByRole('button', { name: '编辑技能 CSS' }));
    expect(screen.queryByRole('button', { name: '升到 4 级？' })).toBeNull();
    type(screen.getByLabelText('进度 %') as HTMLInputElement, '100');
    fireEvent.click(screen.getByRole('button', { name: '升到 4 级？' }));
    expect((screen.getByLabelText('当前等级') as HTMLInputElement).value).toBe('4');
    expect((screen.getByLabelText('进度 %') as HTMLInputElement).value).toBe('0');
    // At the top level there is nothing to move up to.
    type(screen.getByLabelText('当前等级') as HTMLInputElement, '5');
    type(screen.getByLabelText('进度 %') as HTMLInputElement, '100');
    expect(screen.queryByRole('button', { name: /^升到/ })).toBeNull();
  });

  it('sends the id followed by every field when editing, including a new category', async () => {
    await showPage();
    fireEvent.click(screen.getByRole('button', { name: '编辑技能 CSS' }));
    expect(screen.getByRole('heading', { name: '编辑技能' })).toBeTruthy();
    expect((screen.getByPlaceholderText('备注') as HTMLTextAreaElement).value).toBe('grid');
    fireEvent.change(screen.getByRole('combobox', { name: '分类' }), { target: { value: 'c2' } });
    save();
    await waitFor(() => expect(callsOf('update_skill')).toHaveLength(1));
    expect(sentReq('update_skill')).toEqual([
      ['id', 'category_id', 'name', 'level', 'progress', 'target_level', 'notes'],
      { id: 's1', category_id: 'c2', name: 'CSS', level: 3, progress: 40, target_level: 4, notes: 'grid' },
    ]);
  });

  it.each([[''], ['   '], ['\t\u3000']])('refuses the name %j', async (name) => {
    await showPage();
    fireEvent.click(screen.getByRole('button', { name: '编辑技能 CSS' }));
    type(screen.getByPlaceholderText('技能名称 *'), name);
    save();
    expect(pageStore.getState().error).toBe('请输入技能名称');
    expect(callsOf('update_skill')).toHaveLength(0);
  });

  it('closes on Escape as on 取消, sending nothing, focus back on what opened it', async () => {
    await showPage();
    const opener = screen.getByRole('button', { name: '编辑技能 CSS' });
    opener.focus();
    fireEvent.click(opener);
    type(screen.getByPlaceholderText('技能名称 *'), 'changed');
    fireEvent.keyDown(screen.getByPlaceholderText('技能名称 *'), { key: 'Escape' });
    // With a change, only after the user chose to discard it.
    fireEvent.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: '放弃' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(document.activeElement).toBe(opener);
    expect(callsOf('update_skill')).toHaveLength(0);
  });
});

describe('groups', () => {
  const header = (name: string) => screen.getByText(name, { selector: '.group-name' });
  const isOpen = (name: string) =>
    within(screen.getByRole('group', { name })).queryByRole('button', { name: '添加技能' }) !== null;

  it('opens every group on the first load, and all again after a change once all were collapsed', async () => {
    await showPage();
    expect([isOpen('前端'), isOpen('后端')]).toEqual([true, true]);
    fireEvent.click(header('前端'));
    fireEvent.click(header('后端'));
    await waitFor(() => expect([isOpen('前端'), isOpen('后端')]).toEqual([false, false]));
    categories = [frontEnd];
    fireEvent.click(screen.getByRole('button', { name: '删除分类 后端' }));
    await waitFor(() => expect(isOpen('前端')).toBe(true));
    expect(callsOf('delete_category')).toEqual([{ id: 'c2' }]);
  });

  it('keeps the set as the user left it when a group was open as the change began, opening a new one', async () => {
    await showPage();
    fireEvent.click(header('后端')); // only 前端 stays open
    categories = [frontEnd, backEnd, { ...backEnd, id: 'c3', name: '算法', sort_order: 3 }];
    fireEvent.click(screen.getByRole('button', { name: '新建分类' }));
    type(screen.getByPlaceholderText('分类名称 *'), '算法');
    save();
    await screen.findByRole('group', { name: '算法' });
    // The new category opens; the others stay as the user left them.
    expect([isOpen('前端'), isOpen('后端'), isOpen('算法')]).toEqual([true, false, true]);
    fireEvent.click(header('算法'));

    // Deleting the one open group leaves the others collapsed.
    categories = [backEnd, { ...backEnd, id: 'c3', name: '算法', sort_order: 3 }];
    fireEvent.click(screen.getByRole('button', { name: '删除分类 前端' }));
    await waitFor(() => expect(screen.queryByRole('group', { name: '前端' })).toBeNull());
    expect([isOpen('后端'), isOpen('算法')]).toEqual([false, false]);
  });
});

describe('keyboard in a long list', () => {
  // 300 skills in one group: only the first screen of rows is drawn at the start.
  const many: Skill[] = Array.from({ length: 300 }, (_, i) => {
    const name = `S ${String(i + 1).padStart(3, '0')}`;
    return { ...css, id: `s${i + 1}`, name };
  });
  const focused = () => document.activeElement?.getAttribute('aria-label');
  const buttons = () => [...document.querySelectorAll<HTMLButtonElement>('.groups button')];

  it('moves the window past its edge on Tab and Shift+Tab instead of leaving the list', async () => {
    invoke.mockImplementation(async (command) => {
      if (command === 'get_categories') return [frontEnd];
      if (command === 'get_skills') return many;
      return null;
    });
    render(<SkillTreePage />);
    await screen.findByRole('button', { name: '编辑技能 S 001' });
    const last = buttons().at(-1) as HTMLButtonElement;
    const lastName = last.getAttribute('aria-label') ?? '';
    expect(lastName).toMatch(/^删除技能 S \d{3}$/);
    const next = `S ${String(Number(lastName.slice(-3)) + 1).padStart(3, '0')}`;
    expect(screen.queryByRole('button', { name: `编辑技能 ${next}` })).toBeNull();

    last.focus();
    fireEvent.keyDown(last, { key: 'Tab' });
    // Each row's first stop is its select box.
    await waitFor(() => expect(focused()).toBe(`选择技能 ${next}`));
    expect(screen.queryByRole('button', { name: '编辑技能 S 001' })).toBeNull();

    const first = buttons()[0] as HTMLButtonElement;
    const firstName = first.getAttribute('aria-label') ?? '';
    expect(firstName).toMatch(/^选择技能 S \d{3}$/);
    const before = `S ${String(Number(firstName.slice(-3)) - 1).padStart(3, '0')}`;
    first.focus();
    fireEvent.keyDown(first, { key: 'Tab', shiftKey: true });
    await waitFor(() => expect(focused()).toBe(`删除技能 ${before}`));

    // Inside the window Tab is the browser's own.
    const inside = document.activeElement as HTMLElement;
    expect(fireEvent.keyDown(inside, { key: 'Tab' })).toBe(true);
  });

  it("leaves Tab to the browser at the list's own end", async () => {
    await showPage();
    const last = buttons().at(-1) as HTMLButtonElement;
    expect(last.textContent).toBe('添加技能');
    last.focus();
    expect(fireEvent.keyDown(last, { key: 'Tab' })).toBe(true);
    expect(document.activeElement).toBe(last);
  });
});

describe('rows and colours', () => {
  const row = (name: string) =>
    screen.getByRole('button', { name: `编辑技能 ${name}` }).closest('.skill-row') as HTMLElement;

  it('redraws a row whose skill changed in the next load', async () => {
    await showPage();
    expect(row('CSS').textContent).toContain('中级');
    expect(row('CSS').querySelector('.stars-3')).not.toBeNull();
    const changed = { ...css, level: 4, progress: -5 };
    invoke.mockImplementation(async (command) => {
      if (command === 'get_categories') return categories;
      if (command === 'get_skills') return [changed];
      return null;
    });
    pageStore.getState().dataChanged(); // the backend changed it (an import, a sync)
    await waitFor(() => expect(row('CSS').textContent).toContain('高级'));
    expect(row('CSS').querySelector('.stars-4')).not.toBeNull();
    expect(row('CSS').textContent).toContain('-5%');
    const track = row('CSS').querySelector('.progress-track') as HTMLElement;
    expect(track.style.getPropertyValue('--progress')).toBe('0%');
  });

  it.each([
    ['#ff9500', '#ff9500'],
    ['url(http://example.com/x.png)', '#30b0c7'],
    ['image-set("x.png" 1x)', '#30b0c7'],
    ['red; background: url(x)', '#30b0c7'],
  ])('draws the stored colour %j as %s', async (stored, drawn) => {
    categories = [{ ...frontEnd, color: stored }];
    await showPage();
    const group = screen.getByRole('group', { name: '前端' });
    expect(group.style.getPropertyValue('--c')).toBe(drawn);
  });
});

describe('最近更改（全部）', () => {
  it('lists every category’s skills as one list, newest change first, each naming its category', async () => {
    const rust = {
      ...css,
      id: 's2',
      category_id: 'c2',
      name: 'Rust',
      updated_at: '2024-03-01T00:00:00+00:00',
    };
    const html = { ...css, id: 's3', name: 'HTML', updated_at: '2024-02-01T00:00:00+00:00' };
    invoke.mockImplementation(async (command) => {
      if (command === 'get_categories') return categories;
      if (command === 'get_skills') return [css, html, rust];
      return null;
    });
    await showPage();
    const sort = screen.getByRole('combobox', { name: '排序' });
    expect(
      within(sort)
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toContain('最近更改（全部）');
    fireEvent.change(sort, { target: { value: 'updatedAll' } });
    const list = await screen.findByRole('group', { name: '最近更改（全部）' });
    const rows = within(list).getAllByRole('listitem');
    expect(rows.map((r) => r.querySelector('.skill-name')?.textContent)).toEqual([
      'Rust · 后端',
      'HTML · 前端',
      'CSS · 前端',
    ]);
    // No category headers: one list across them.
    expect(screen.queryByRole('button', { name: '编辑分类 前端' })).toBeNull();
    pageStore.getState().setTreeQuery({ sort: 'order' });
  });
});

describe('the list across categories, long', () => {
  it('moves its window past the edge on Tab instead of leaving the list', async () => {
    const many: Skill[] = Array.from({ length: 300 }, (_, i) => ({
      ...css,
      id: `s${i + 1}`,
      name: `S ${String(i + 1).padStart(3, '0')}`,
      updated_at: `2024-01-01T00:00:${String(59 - (i % 60)).padStart(2, '0')}+00:00`,
    }));
    invoke.mockImplementation(async (command) => {
      if (command === 'get_categories') return [frontEnd];
      if (command === 'get_skills') return many;
      return null;
    });
    pageStore.getState().setTreeQuery({ sort: 'updatedAll' });
    render(<SkillTreePage />);
    const list = await screen.findByRole('group', { name: '最近更改（全部）' });
    const buttons = () => [...list.querySelectorAll<HTMLButtonElement>('button')];
    const last = buttons().at(-1) as HTMLButtonElement;
    const drawnRows = list.querySelectorAll('.skill-row').length;
    expect(drawnRows).toBeLessThan(300);
    last.focus();
    fireEvent.keyDown(last, { key: 'Tab' });
    await waitFor(() => expect(document.activeElement?.getAttribute('role')).toBe('checkbox'));
    expect(buttons().indexOf(document.activeElement as HTMLButtonElement)).toBeGreaterThan(0);
    expect(document.activeElement?.closest('.skill-row')).not.toBe(last.closest('.skill-row'));
    pageStore.getState().setTreeQuery({ sort: 'order' });
  });
});
