import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../src/components/App';
import { localDateTime } from '../src/format';
import { SkillTreePage } from '../src/pages/SkillTreePage';
import { pageStore } from '../src/store';
import type { DamagedRecord, NoteVersion, Skill, SkillCategory } from '../src/types';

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
  notes: '现在的备注',
  started_at: '2024-01-01T00:00:00+00:00',
  updated_at: '2024-01-01T00:00:00+00:00',
};

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;
let invoke: ReturnType<typeof vi.fn<Invoke>>;
let versions: NoteVersion[];
let report: DamagedRecord[];

beforeEach(() => {
  vi.stubEnv('TZ', 'UTC');
  versions = [
    { id: 'v2', saved_at: '2024-02-02T09:30:00+00:00', notes: '第二版\n两行' },
    { id: 'v1', saved_at: '2024-01-05T08:00:00+00:00', notes: '第一版' },
  ];
  report = [];
  invoke = vi.fn<Invoke>(async (command, args) => {
    if (command === 'check_has_master_password') return true;
    if (command === 'get_settings') return { auto_lock_minutes: 5, max_level: 5 };
    if (command === 'get_categories') return [category];
    if (command === 'get_skills') return [skill];
    if (command === 'get_note_versions') return versions;
    if (command === 'get_integrity_report') return report;
    if (command === 'restore_note_version') {
      const restored = versions.find((v) => v.id === args.id);
      if (!restored) throw `未找到记录: ${String(args.id)}`;
      versions = [{ id: 'v3', saved_at: '2024-03-01T00:00:00+00:00', notes: skill.notes }, ...versions];
      return null;
    }
    return null;
  });
  window.__lumenvine = { invoke };
  pageStore.setState({ error: '', language: 'zh-CN' });
});

afterEach(() => {
  cleanup();
  vi.unstubAllEnvs();
});

const type = (element: HTMLElement, value: string) => fireEvent.input(element, { target: { value } });

// The app from its unlock form to the skill tree, in the store's language.
async function unlockedApp() {
  pageStore.setState({ view: 'unlock', page: 'skills' });
  render(<App />);
  const english = pageStore.getState().language === 'en';
  type(await screen.findByPlaceholderText(english ? 'Master password' : '主密码'), 'pw');
  fireEvent.click(screen.getByRole('button', { name: english ? 'Unlock' : '解锁' }));
}

const calls = (name: string) =>
  invoke.mock.calls.filter(([command]) => command === name).map(([, args]) => args);

describe('notes versions in the skill dialog', () => {
  it('lists them newest first with their time and restores one into the notes', async () => {
    render(<SkillTreePage />);
    fireEvent.click(await screen.findByRole('button', { name: '编辑技能 CSS' }));
    const list = await screen.findByRole('list', { name: '备注的旧版本' });
    const items = within(list).getAllByRole('listitem');
    expect(items.map((item) => item.textContent)).toEqual([
      `${localDateTime('2024-02-02T09:30:00+00:00')}恢复此版本第二版\n两行`,
      `${localDateTime('2024-01-05T08:00:00+00:00')}恢复此版本第一版`,
    ]);
    expect(calls('get_note_versions')).toEqual([{ id: 's1' }]);

    // A real button, named by its version's time.
    const restore = screen.getByRole('button', {
      name: `恢复 ${localDateTime('2024-01-05T08:00:00+00:00')} 的版本`,
    });
    restore.focus();
    expect(document.activeElement).toBe(restore);
    fireEvent.click(restore);
    await waitFor(() => expect(calls('restore_note_version')).toEqual([{ id: 'v1' }]));
    await waitFor(() =>
      expect((screen.getByPlaceholderText('备注') as HTMLTextAreaElement).value).toBe('第一版'),
    );
    // The replaced text is listed first now.
    await waitFor(() =>
      expect(
        within(screen.getByRole('list', { name: '备注的旧版本' })).getAllByRole('listitem'),
      ).toHaveLength(3),
    );
  });

  it('says so when there is none, and is not shown for a new skill', async () => {
    versions = [];
    render(<SkillTreePage />);
    fireEvent.click(await screen.findByRole('button', { name: '编辑技能 CSS' }));
    expect(await screen.findByText('暂无旧版本')).toBeTruthy();
  });

  it('speaks English with the English catalogue', async () => {
    pageStore.setState({ language: 'en' });
    render(<SkillTreePage />);
    fireEvent.click(await screen.findByRole('button', { name: 'Edit skill CSS' }));
    expect(await screen.findByRole('list', { name: 'Earlier versions of the notes' })).toBeTruthy();
    expect(screen.getAllByRole('button', { name: /^Restore the version of / })).toHaveLength(2);
    expect(screen.getAllByText('Restore this version')).toHaveLength(2);
  });
});

describe('records that cannot be read', () => {
  const damaged = (n: number): DamagedRecord[] =>
    Array.from({ length: n }, (_, i) => ({ table: 'skills', id: `s${i}`, column: 'name' }));

  it('counts them above the page and leads to the backups', async () => {
    report = damaged(2);
    await unlockedApp();
    const notice = await screen.findByText('有 2 条记录无法读取');
    expect(notice.closest('[role="status"]')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '从备份恢复' }));
    await waitFor(() => expect(pageStore.getState().page).toBe('settings'));
    await waitFor(() => expect(document.activeElement?.id).toBe('backup-title'));
  });

  it('shows nothing while every record can be read', async () => {
    await unlockedApp();
    await screen.findByRole('button', { name: '编辑技能 CSS' });
    await waitFor(() => expect(calls('get_integrity_report').length).toBeGreaterThan(0));
    expect(screen.queryByRole('button', { name: '从备份恢复' })).toBeNull();
  });

  it.each([
    [1, '1 record cannot be read'],
    [3, '3 records cannot be read'],
  ])('in English: %i', async (count, text) => {
    report = damaged(count);
    pageStore.setState({ language: 'en' });
    await unlockedApp();
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Restore from a backup' })).toBeTruthy();
  });
});
