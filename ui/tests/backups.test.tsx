import { cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../src/components/App';
// Loaded before the fake clock starts, so the unlocked layout's part comes at once.
import '../src/components/MainLayout';
import { SettingsPage } from '../src/pages/SettingsPage';
import { pageStore } from '../src/store';
import { type Answers, callsOf as callsIn, elapse, fakeBackend, type Invoke, settle } from './fakeBackend';

let invoke: ReturnType<typeof vi.fn<Invoke>>;
const callsOf = (command: string) => callsIn(invoke, command);

const BACKUP = {
  id: 'lumenvine-20260301-080000.lvbackup',
  created_at: '2026-03-01T08:00:00+00:00',
  categories: 3,
  skills: 42,
  bytes: 2.5 * 1024 * 1024,
  old_password: false,
};
const CATEGORY = {
  id: 'c1',
  name: '编程',
  icon: '📚',
  color: '#30b0c7',
  sort_order: 1,
  created_at: '2026-01-01T00:00:00+00:00',
};
const SKILL = {
  id: 's1',
  category_id: 'c1',
  name: 'Rust',
  level: 2,
  progress: 0,
  target_level: 5,
  notes: '',
  started_at: '2026-01-01T00:00:00+00:00',
  updated_at: '2026-01-01T00:00:00+00:00',
};

// The backend of a settings page with one backup and one skill; `answers` overrides any answer.
const backend = (answers: Answers = {}) =>
  fakeBackend(
    {
      get_settings: { auto_lock_minutes: 5, max_level: 5 },
      list_backups: [BACKUP],
      list_deleted: [],
      get_categories: [CATEGORY],
      get_skills: [SKILL],
      check_has_master_password: true,
    },
    answers,
  );

beforeEach(() => {
  vi.useFakeTimers();
  invoke = vi.fn<Invoke>(backend());
  window.__lumenvine = { invoke };
  pageStore.setState({ view: 'main', page: 'settings', error: '', language: 'zh-CN', undo: null });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the backups section', () => {
  it('backs up at once and says so in the button for 2000 ms', async () => {
    render(<SettingsPage />);
    await settle();
    const button = screen.getByRole('button', { name: '立即备份' });
    fireEvent.click(button);
    await settle();
    expect(callsOf('create_backup')).toEqual([{}]);
    expect(button.textContent).toBe('已备份 ✓');
    await elapse(1999);
    expect(button.textContent).toBe('已备份 ✓');
    await elapse(1);
    expect(button.textContent).toBe('立即备份');
  });

  it('lists each backup with its counts and size', async () => {
    render(<SettingsPage />);
    await settle();
    const item = screen.getByRole('listitem');
    expect(item.textContent).toContain('3 个分类、42 个技能 · 2.5 MB');
    expect(within(item).getByRole('button', { name: /^恢复 .* 的备份$/ })).toBeTruthy();
    expect(item.textContent).not.toContain('旧密码');
  });

  it('marks a backup of an earlier password', async () => {
    invoke.mockImplementation(backend({ list_backups: async () => [{ ...BACKUP, old_password: true }] }));
    render(<SettingsPage />);
    await settle();
    expect(screen.getByRole('listitem').textContent).toContain('2.5 MB · 旧密码');
  });

  it('creates a recovery code from the settings and shows it once in a dialog', async () => {
    invoke.mockImplementation(backend({ create_recovery_code: async () => ({ code: 'ABCDE-FGHJK' }) }));
    render(<SettingsPage />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: '创建恢复码' }));
    await settle();
    const dialog = screen.getByRole('dialog', { name: '恢复码' });
    expect(within(dialog).getByRole('status').textContent).toBe('ABCDE-FGHJK');
    fireEvent.click(within(dialog).getByRole('button', { name: '关闭' }));
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(callsOf('create_recovery_code')).toEqual([{}]);
  });

  it('asks in a modal dialog, then for the password of another key, and reports the counts', async () => {
    const answers: Array<() => Promise<unknown>> = [
      () => Promise.reject('需要该备份的主密码'),
      () => Promise.reject('主密码错误'),
      async () => ({ categories: 3, skills: 42 }),
    ];
    invoke.mockImplementation(backend({ restore_backup: () => answers.shift()!() }));
    render(<SettingsPage />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: /^恢复 .* 的备份$/ }));
    const dialog = screen.getByRole('dialog', { name: '恢复备份' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(callsOf('restore_backup')).toEqual([]);

    fireEvent.click(within(dialog).getByRole('button', { name: '恢复' }));
    await settle();
    expect(callsOf('restore_backup')).toEqual([{ id: BACKUP.id }]);
    const password = within(dialog).getByLabelText('备份时的主密码') as HTMLInputElement;
    expect(document.activeElement).toBe(password);

    fireEvent.input(password, { target: { value: 'wrong' } });
    fireEvent.click(within(dialog).getByRole('button', { name: '恢复' }));
    await settle();
    expect(pageStore.getState().error).toBe('主密码错误');
    expect(screen.getByRole('dialog')).toBeTruthy();

    fireEvent.input(password, { target: { value: 'then' } });
    fireEvent.click(within(dialog).getByRole('button', { name: '恢复' }));
    await settle();
    expect(callsOf('restore_backup').at(-1)).toEqual({ id: BACKUP.id, password: 'then' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('status').textContent).toBe('已恢复 3 个分类、42 个技能');
  });

  it.each([
    ['取消', () => fireEvent.click(screen.getByRole('button', { name: '取消' }))],
    ['Escape', () => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' })],
  ])('restores nothing when the dialog is left by %s, focus back on its button', async (_, leave) => {
    render(<SettingsPage />);
    await settle();
    const opener = screen.getByRole('button', { name: /^恢复 .* 的备份$/ });
    opener.focus();
    fireEvent.click(opener);
    expect(screen.getByRole('dialog', { name: '恢复备份' }).getAttribute('aria-describedby')).toBe(
      'restore-text',
    );
    leave();
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(callsOf('restore_backup')).toEqual([]);
    expect(document.activeElement).toBe(opener);
  });
});

describe('the backup list', () => {
  it('is asked for again after a change made elsewhere (an import, a restore, a sync)', async () => {
    render(<SettingsPage />);
    await settle();
    const asked = callsOf('list_backups').length;
    pageStore.getState().dataChanged();
    await settle();
    expect(callsOf('list_backups').length).toBe(asked + 1);
  });
});

describe('recently deleted', () => {
  it('lists what was deleted and brings it back', async () => {
    const deleted = [
      { id: 'c9', kind: 'category', name: '旧分类', deleted_at: '2026-03-01T08:00:00+00:00', skills: 4 },
    ];
    invoke.mockImplementation(backend({ list_deleted: async () => deleted.splice(0) }));
    render(<SettingsPage />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: '恢复「旧分类」' }));
    await settle();
    expect(callsOf('restore_deleted')).toEqual([{ id: 'c9' }]);
    expect(screen.getByText('没有最近删除的内容')).toBeTruthy();
  });
});

describe('deleting for good', () => {
  const deleted = () => [
    { id: 'c9', kind: 'category', name: '旧分类', deleted_at: '2026-03-01T08:00:00+00:00', skills: 4 },
  ];

  it('asks in a modal dialog naming the entry, and forgets it only when confirmed', async () => {
    let kept = deleted();
    invoke.mockImplementation(
      backend({
        list_deleted: async () => kept,
        forget_deleted: async () => {
          kept = [];
          return null;
        },
      }),
    );
    render(<SettingsPage />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: '永久删除「旧分类」' }));
    const dialog = screen.getByRole('dialog', { name: '永久删除？' });
    expect(dialog.textContent).toContain('「旧分类」将被永久删除，之后无法再恢复。');
    fireEvent.click(within(dialog).getByRole('button', { name: '取消' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(callsOf('forget_deleted')).toEqual([]);

    fireEvent.click(screen.getByRole('button', { name: '永久删除「旧分类」' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '永久删除' }));
    await settle();
    expect(callsOf('forget_deleted')).toEqual([{ id: 'c9' }]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByText('没有最近删除的内容')).toBeTruthy();
  });

  it('keeps the dialog and says why when the backend refuses', async () => {
    invoke.mockImplementation(
      backend({
        list_deleted: async () => deleted(),
        forget_deleted: async () => {
          throw '未找到记录: c9';
        },
      }),
    );
    render(<SettingsPage />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: '永久删除「旧分类」' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '永久删除' }));
    await settle();
    expect(pageStore.getState().error).toBe('未找到记录: c9');
    expect(screen.getByRole('dialog')).toBeTruthy();
  });
});

describe('the undo toast', () => {
  const toast = () => document.querySelector<HTMLElement>('.undo-toast');

  it('offers "撤销" for 8 s after a delete and puts the skill back', async () => {
    pageStore.setState({ page: 'skills' });
    render(<App />);
    await settle();
    pageStore.getState().setView('main');
    await settle();
    fireEvent.click(screen.getByRole('button', { name: '删除技能 Rust' }));
    await settle();
    expect(callsOf('delete_skill')).toEqual([{ id: 's1' }]);
    expect(toast()?.textContent).toContain('已删除「Rust」');
    const loads = callsOf('get_skills').length;

    fireEvent.click(within(toast()!).getByRole('button', { name: '撤销' }));
    await settle();
    expect(callsOf('restore_deleted')).toEqual([{ id: 's1' }]);
    expect(toast()).toBeNull();
    expect(callsOf('get_skills').length).toBe(loads + 1);
  });

  const showTree = async () => {
    pageStore.setState({ page: 'skills' });
    render(<App />);
    await settle();
    pageStore.getState().setView('main');
    await settle();
  };

  it('names what went with a category, holds the focus, and hands it back on Escape', async () => {
    // The backend tells what went: the category and its skill.
    let deleted = false;
    invoke.mockImplementation(
      backend({
        delete_category: async () => {
          deleted = true;
          return null;
        },
        get_changes: async () =>
          deleted
            ? { revision: 2, categories: [], skills: [], deleted: ['c1', 's1'], full: false }
            : { revision: 1, categories: [CATEGORY], skills: [SKILL], deleted: [], full: true },
      }),
    );
    await showTree();
    pageStore.getState().setTreeQuery({ categoryId: 'c1' });
    await settle();
    fireEvent.click(screen.getByRole('button', { name: '删除分类 编程' }));
    await settle();
    expect(toast()?.textContent).toContain('已删除「编程」及其 1 个技能');
    expect(document.activeElement).toBe(within(toast()!).getByRole('button', { name: '撤销' }));
    // The filter on the deleted category falls back to every category.
    expect(pageStore.getState().treeQuery.categoryId).toBe('');

    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await settle();
    expect(toast()).toBeNull();
    expect(document.activeElement?.tagName).toBe('MAIN');
    expect(callsOf('restore_deleted')).toEqual([]);
  });

  it("takes back this session's deletes with Ctrl+Z, the latest first, but not in a text field", async () => {
    await showTree();
    fireEvent.click(screen.getByRole('button', { name: '删除技能 Rust' }));
    await settle();
    await elapse(8000);
    expect(toast()).toBeNull();

    fireEvent.keyDown(screen.getByRole('searchbox'), { key: 'z', ctrlKey: true });
    await settle();
    expect(callsOf('restore_deleted')).toEqual([]);

    fireEvent.keyDown(document.body, { key: 'z', ctrlKey: true });
    await settle();
    expect(callsOf('restore_deleted')).toEqual([{ id: 's1' }]);
    // Taken back once: a second Ctrl+Z has nothing left to take back.
    fireEvent.keyDown(document.body, { key: 'z', ctrlKey: true });
    await settle();
    expect(callsOf('restore_deleted')).toEqual([{ id: 's1' }]);
  });

  it("forgets the session's deletes at the lock", async () => {
    await showTree();
    fireEvent.click(screen.getByRole('button', { name: '删除技能 Rust' }));
    await settle();
    pageStore.getState().setView('unlock');
    pageStore.getState().setView('main');
    await settle();
    fireEvent.keyDown(document.body, { key: 'z', ctrlKey: true });
    await settle();
    expect(callsOf('restore_deleted')).toEqual([]);
  });

  it('goes away by itself after 8 s', async () => {
    pageStore.setState({ page: 'skills' });
    render(<App />);
    await settle();
    pageStore.getState().setView('main');
    await settle();
    fireEvent.click(screen.getByRole('button', { name: '删除分类 编程' }));
    await settle();
    expect(toast()?.textContent).toContain('已删除「编程」');
    await elapse(7999);
    expect(toast()).not.toBeNull();
    await elapse(1);
    expect(toast()).toBeNull();
  });
});
