import { cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SyncNotices } from '../src/components/SyncNotices';
import { SettingsPage } from '../src/pages/SettingsPage';
import { SkillTreePage } from '../src/pages/SkillTreePage';
import { forgetSkillData } from '../src/skillData';
import { watchSession } from '../src/sessionLock';
import { createPageStore, pageStore } from '../src/store';
import { SYNC_POLL_MS, announceSyncFolder, watchSync } from '../src/syncWatch';
import { type Answers, callsOf as callsIn, elapse, fakeBackend, type Invoke, settle } from './fakeBackend';

let invoke: ReturnType<typeof vi.fn<Invoke>>;
const callsOf = (command: string) => callsIn(invoke, command);

const NO_FOLDER = { folder: null, last_sync: null, devices: 0, skipped: 0 };
const SYNCING = { folder: '/home/me/Sync', last_sync: '2026-03-01T08:00:00+00:00', devices: 2, skipped: 0 };

const backend = (answers: Answers = {}) =>
  fakeBackend(
    {
      get_settings: { auto_lock_minutes: 5, max_level: 5 },
      list_backups: [],
      list_deleted: [],
      get_sync_status: NO_FOLDER,
      get_sync_revision: { revision: 0 },
    },
    answers,
  );

beforeEach(() => {
  vi.useFakeTimers();
  invoke = vi.fn<Invoke>(backend());
  window.__lumenvine = { invoke };
  delete window.__lumenvineShell;
  pageStore.setState({ view: 'main', page: 'settings', error: '', language: 'zh-CN', undo: null });
});

afterEach(() => {
  cleanup();
  delete window.__lumenvineShell;
  vi.useRealTimers();
});

const section = () => screen.getByRole('region', { name: '同步' });

describe('the sync section', () => {
  it('without a folder offers the path, the password with its hint, and the chooser only from the shell', async () => {
    render(<SettingsPage />);
    await settle();
    const own = within(section());
    expect(own.getByText('未设置同步文件夹：数据只保存在本机。')).toBeTruthy();
    expect(own.getByLabelText('文件夹的绝对路径')).toBeTruthy();
    const password = own.getByLabelText('同步密码') as HTMLInputElement;
    expect(password.type).toBe('password');
    const hint = document.getElementById(password.getAttribute('aria-describedby') ?? '');
    expect(hint?.textContent).toContain('新建同步集时可以沿用本机的主密码');
    expect(hint?.textContent).toContain('加入已有的同步集时填它的同步密码');
    expect(own.getByText('修改主密码不会改变同步密码')).toBeTruthy();
    expect(own.queryByRole('button', { name: '选择同步文件夹' })).toBeNull();
    cleanup();

    const chosen: Array<string | null> = [null, '/home/me/Sync'];
    window.__lumenvineShell = { chooseFolder: true };
    invoke.mockImplementation(backend({ choose_folder: async () => chosen.shift() ?? null }));
    render(<SettingsPage />);
    await settle();
    const path = within(section()).getByLabelText('文件夹的绝对路径') as HTMLInputElement;
    fireEvent.input(path, { target: { value: '/typed' } });
    const choose = within(section()).getByRole('button', { name: '选择同步文件夹' });
    fireEvent.click(choose);
    await settle();
    expect(path.value).toBe('/typed');
    fireEvent.click(choose);
    await settle();
    expect(path.value).toBe('/home/me/Sync');
    expect(callsOf('choose_folder')).toEqual([{ title: '选择同步文件夹' }, { title: '选择同步文件夹' }]);
  });

  it('sets the folder with the password, shows a refusal in the section, then the status', async () => {
    const answers: Array<() => Promise<unknown>> = [
      () => Promise.reject('同步密码错误'),
      async () => ({ devices: 2 }),
    ];
    let status: unknown = NO_FOLDER;
    invoke.mockImplementation(
      backend({
        set_sync_folder: () => answers.shift()!(),
        get_sync_status: async () => status,
      }),
    );
    render(<SettingsPage />);
    await settle();
    const own = within(section());
    fireEvent.input(own.getByLabelText('文件夹的绝对路径'), { target: { value: ' /home/me/Sync ' } });
    fireEvent.input(own.getByLabelText('同步密码'), { target: { value: 'pw' } });
    fireEvent.click(own.getByRole('button', { name: '开始同步' }));
    await settle();
    expect(callsOf('set_sync_folder')).toEqual([{ path: '/home/me/Sync', password: 'pw' }]);
    expect(own.getByRole('alert').textContent).toBe('同步密码错误');

    status = { ...SYNCING, skipped: 3 };
    const version = pageStore.getState().dataVersion;
    fireEvent.click(own.getByRole('button', { name: '开始同步' }));
    await settle();
    expect(pageStore.getState().dataVersion).toBe(version + 1);
    expect(own.queryByRole('alert')).toBeNull();
    expect(own.getByText('同步文件夹：/home/me/Sync')).toBeTruthy();
    expect(section().textContent).toMatch(/上次同步：.* · 2 台设备/);
    expect(section().textContent).toContain('3 个文件未能读取，下次同步时重试');
  });

  it('syncs now, and stops only after a modal confirmation that keeps the folder', async () => {
    let status: unknown = SYNCING;
    invoke.mockImplementation(
      backend({
        get_sync_status: async () => status,
        sync_now: async () => ({ sent: 0, received: 4 }),
        leave_sync_folder: async () => {
          status = NO_FOLDER;
          return null;
        },
      }),
    );
    render(<SettingsPage />);
    await settle();
    expect(section().textContent).not.toContain('未能读取');
    const version = pageStore.getState().dataVersion;
    const now = within(section()).getByRole('button', { name: '立即同步' });
    fireEvent.click(now);
    await settle();
    expect(callsOf('sync_now')).toEqual([{}]);
    expect(now.textContent).toBe('已同步 ✓');
    expect(pageStore.getState().dataVersion).toBe(version + 1);

    fireEvent.click(within(section()).getByRole('button', { name: '停止同步' }));
    const dialog = screen.getByRole('dialog', { name: '停止同步' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.textContent).toContain('文件夹和其中的文件保持原样');
    fireEvent.keyDown(document.activeElement ?? dialog, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(callsOf('leave_sync_folder')).toEqual([]);

    fireEvent.click(within(section()).getByRole('button', { name: '停止同步' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '停止同步' }));
    await settle();
    expect(callsOf('leave_sync_folder')).toEqual([{}]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(within(section()).getByLabelText('文件夹的绝对路径')).toBeTruthy();
  });

  it('shows a refusal in the chosen language', async () => {
    pageStore.setState({ language: 'en' });
    invoke.mockImplementation(
      backend({
        get_sync_status: async () => SYNCING,
        sync_now: () => Promise.reject('同步失败: 同步文件夹无法读取: 没有那个文件或目录'),
      }),
    );
    render(<SettingsPage />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Sync now' }));
    await settle();
    expect(screen.getByRole('region', { name: 'Sync' }).querySelector('[role="alert"]')?.textContent).toBe(
      'Sync failed: the sync folder cannot be read: 没有那个文件或目录',
    );
  });

  it('creates a folder that does not exist only when asked', async () => {
    const answers: Array<() => Promise<unknown>> = [
      () => Promise.reject('同步失败: 文件夹不存在: /media/stick/Sync'),
      async () => ({ devices: 1 }),
    ];
    invoke.mockImplementation(backend({ set_sync_folder: () => answers.shift()!() }));
    pageStore.setState({ language: 'en' });
    render(<SettingsPage />);
    await settle();
    const own = within(screen.getByRole('region', { name: 'Sync' }));
    fireEvent.input(own.getByLabelText('Absolute path of the folder'), {
      target: { value: '/media/stick/Sync' },
    });
    fireEvent.input(own.getByLabelText('Sync password'), { target: { value: 'pw' } });
    fireEvent.click(own.getByRole('button', { name: 'Start syncing' }));
    await settle();
    expect(own.getByRole('alert').textContent).toBe(
      'Sync failed: the folder does not exist: /media/stick/Sync',
    );
    const create = own.getByRole('checkbox', {
      name: 'Create the folder if it does not exist',
    }) as HTMLInputElement;
    expect(create.checked).toBe(false);
    fireEvent.click(create);
    fireEvent.click(own.getByRole('button', { name: 'Start syncing' }));
    await settle();
    expect(callsOf('set_sync_folder')).toEqual([
      { path: '/media/stick/Sync', password: 'pw' },
      { path: '/media/stick/Sync', password: 'pw', create: true },
    ]);
  });

  it('asks for the new sync password after another device changed it, and joins again with it', async () => {
    let status: unknown = { ...SYNCING, error: '同步密码已更换，请输入新的同步密码' };
    invoke.mockImplementation(
      backend({
        get_sync_status: async () => status,
        set_sync_folder: async () => {
          status = { ...SYNCING, error: null };
          return { devices: 2 };
        },
      }),
    );
    render(<SettingsPage />);
    await settle();
    const own = within(section());
    expect(own.getByRole('alert').textContent).toContain('同步密码已在另一台设备上更换');
    fireEvent.input(own.getByLabelText('新的同步密码'), { target: { value: 'new' } });
    fireEvent.click(own.getByRole('button', { name: '继续同步' }));
    await settle();
    expect(callsOf('set_sync_folder')).toEqual([{ path: '/home/me/Sync', password: 'new' }]);
    expect(own.queryByLabelText('新的同步密码')).toBeNull();
  });

  it('changes the sync password with the current one, and says a refusal', async () => {
    const answers: Array<() => Promise<unknown>> = [() => Promise.reject('同步密码错误'), async () => null];
    invoke.mockImplementation(
      backend({ get_sync_status: async () => SYNCING, change_sync_password: () => answers.shift()!() }),
    );
    render(<SettingsPage />);
    await settle();
    const own = within(section());
    const open = own.getByRole('button', { name: '更改同步密码' });
    expect(open.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(open);
    fireEvent.input(own.getByLabelText('当前同步密码'), { target: { value: 'old' } });
    fireEvent.input(own.getByLabelText('新的同步密码'), { target: { value: 'new' } });
    const form = own.getByRole('form', { name: '更改同步密码' });
    fireEvent.submit(form);
    await settle();
    expect(own.getByRole('alert').textContent).toBe('同步密码错误');
    fireEvent.submit(form);
    await settle();
    expect(callsOf('change_sync_password')).toEqual([
      { password: 'old', new_password: 'new' },
      { password: 'old', new_password: 'new' },
    ]);
    expect(own.queryByLabelText('当前同步密码')).toBeNull();
    expect(own.queryByRole('alert')).toBeNull();
    expect(open.textContent).toBe('同步密码已更改 ✓');
  });

  it('shows the notice of a restored or copied data directory once, in the chosen language', async () => {
    const notice = '这台设备的数据来自备份或副本，已作为新设备加入';
    let status: unknown = { ...SYNCING, notice };
    invoke.mockImplementation(backend({ get_sync_status: async () => status }));
    pageStore.setState({ language: 'en' });
    render(<SettingsPage />);
    await settle();
    const region = screen.getByRole('region', { name: 'Sync' });
    expect(within(region).getByRole('status').textContent).toBe(
      "this device's data came from a backup or a copy, so it joined as a new device",
    );
    cleanup();
    render(<SettingsPage />);
    await settle();
    expect(screen.getByRole('region', { name: 'Sync' }).querySelector('[role="status"]')).toBeNull();
    status = { ...SYNCING, last_sync: '2026-03-02T09:00:00+00:00', notice };
    cleanup();
    render(<SettingsPage />);
    await settle();
    expect(screen.getByRole('region', { name: 'Sync' }).querySelector('[role="status"]')).not.toBeNull();
  });
});

describe('the sync section while a round runs, and the device names', () => {
  it.each([
    ['zh-CN', '同步中…', '同步', '其他设备：书房、Laptop'],
    ['en', 'Syncing…', 'Sync', 'Other devices: 书房, Laptop'],
  ] as const)(
    'in %s says a round runs and names the other devices',
    async (language, running, title, others) => {
      pageStore.setState({ language });
      invoke.mockImplementation(
        backend({
          get_sync_status: async () => ({
            ...SYNCING,
            running: true,
            device_names: ['本机', '书房', 'Laptop'],
          }),
        }),
      );
      render(<SettingsPage />);
      await settle();
      const own = within(screen.getByRole('region', { name: title }));
      expect(own.getByRole('status').textContent).toBe(running);
      expect(own.getByText(others)).toBeTruthy();
    },
  );

  it('shows nothing of a round when none runs, and saves the device name trimmed', async () => {
    let names = ['本机', '书房'];
    invoke.mockImplementation(
      backend({
        get_sync_status: async () => ({ ...SYNCING, running: false, device_names: names }),
        set_device_name: async ({ name }) => {
          names = [name as string, '书房'];
          return null;
        },
      }),
    );
    render(<SettingsPage />);
    await settle();
    const own = within(section());
    expect(own.queryByText('同步中…')).toBeNull();
    const field = own.getByLabelText('本机名称') as HTMLInputElement;
    expect(field.value).toBe('本机');
    fireEvent.input(field, { target: { value: '  客厅的电脑 ' } });
    fireEvent.click(own.getByRole('button', { name: '保存名称' }));
    await settle();
    expect(callsOf('set_device_name')).toEqual([{ name: '客厅的电脑' }]);
    expect((own.getByLabelText('本机名称') as HTMLInputElement).value).toBe('客厅的电脑');
  });
});

describe('the notices of sync rounds', () => {
  const rust = {
    id: 's1',
    category_id: 'c1',
    name: 'Rust',
    level: 2,
    progress: 0,
    target_level: 5,
    notes: 'kept here',
    started_at: '2024-01-01T00:00:00+00:00',
    updated_at: '2024-01-01T00:00:00+00:00',
  };
  const code = {
    id: 'c1',
    name: '编程',
    icon: '📚',
    color: '#30b0c7',
    sort_order: 1,
    created_at: '2024-01-01T00:00:00+00:00',
  };
  const notices = [
    { kind: 'merged', skill_id: 's1', name: 'Rust' },
    { kind: 'merged', skill_id: 's1', name: 'Rust' },
    { kind: 'kept_against_delete', skill_id: 's1', name: 'Rust' },
  ];

  beforeEach(() => {
    forgetSkillData();
    pageStore.setState({ page: 'dashboard', syncNotices: [], skillToOpen: null });
  });

  it.each([
    [
      'zh-CN',
      '同步合并了 3 处同时修改',
      '「Rust」已在另一台设备上删除，这里的修改保留了它',
      '打开「Rust」',
      '知道了',
      '编辑技能',
    ],
    [
      'en',
      'Sync merged 3 simultaneous changes',
      '“Rust” was deleted on another device; the change here kept it',
      'Open “Rust”',
      'Dismiss',
      'Edit skill',
    ],
  ] as const)(
    'in %s gather in one toast, name the skill and open its dialog',
    async (language, merged, kept, open, dismiss, heading) => {
      pageStore.setState({ language });
      const waiting = [notices[0], ...notices];
      invoke.mockImplementation(
        backend({
          get_sync_status: async () => ({ ...SYNCING, notices: waiting.splice(0) }),
          get_categories: async () => [code],
          get_skills: async () => [rust],
        }),
      );
      // The section's status answer carries the notices; the layout shows them over any page.
      render(
        <>
          <SettingsPage />
          <SyncNotices />
        </>,
      );
      await settle();
      const toast = screen.getByText(kept).closest('[role="status"]') as HTMLElement;
      expect(toast.textContent).toContain(merged);
      expect(screen.getAllByText(merged)).toHaveLength(1);

      fireEvent.click(within(toast).getAllByRole('button', { name: open }).at(-1)!);
      expect(pageStore.getState().page).toBe('skills');
      render(<SkillTreePage />);
      await settle();
      expect(screen.getByRole('heading', { name: heading })).toBeTruthy();
      expect((screen.getByDisplayValue('kept here') as HTMLTextAreaElement).value).toBe('kept here');

      fireEvent.click(within(toast).getByRole('button', { name: dismiss }));
      expect(screen.queryByText(kept)).toBeNull();
    },
  );

  it('are forgotten when the session locks', async () => {
    const store = createPageStore();
    store.setState({ view: 'main' });
    store.getState().addSyncNotices(notices as never);
    expect(store.getState().syncNotices).toHaveLength(3);
    store.getState().setView('unlock');
    expect(store.getState().syncNotices).toEqual([]);
  });
});

describe('the page follows syncs', () => {
  let store: ReturnType<typeof createPageStore>;
  const stops: Array<() => void> = [];
  const revisions = () => callsOf('get_sync_revision').length;

  beforeEach(() => {
    store = createPageStore();
  });
  afterEach(() => {
    for (const stop of stops.splice(0)) stop();
  });

  it('asks every few seconds while unlocked with a folder, and reloads the data when the revision moves', async () => {
    let revision = 7;
    let folder: string | null = null;
    invoke.mockImplementation(
      backend({
        get_sync_status: async () => ({ ...NO_FOLDER, folder }),
        get_sync_revision: async () => ({ revision }),
      }),
    );
    stops.push(watchSync(window, store));
    store.getState().setView('main');
    await elapse(3 * SYNC_POLL_MS);
    expect(revisions()).toBe(0);

    folder = '/f';
    announceSyncFolder(window, true);
    await elapse(0);
    expect(revisions()).toBe(1);
    await elapse(2 * SYNC_POLL_MS);
    expect(revisions()).toBe(3);
    expect(store.getState().dataVersion).toBe(0);
    revision = 8;
    await elapse(SYNC_POLL_MS);
    expect(store.getState().dataVersion).toBe(1);
    await elapse(SYNC_POLL_MS);
    expect(store.getState().dataVersion).toBe(1);

    store.getState().setView('unlock');
    const asked = revisions();
    await elapse(5 * SYNC_POLL_MS);
    expect(revisions()).toBe(asked);
    revision = 9;
    store.getState().setView('main');
    await elapse(0);
    expect(store.getState().dataVersion).toBe(2);

    announceSyncFolder(window, false);
    const last = revisions();
    await elapse(5 * SYNC_POLL_MS);
    expect(revisions()).toBe(last);
  });

  it('polling is not input: the page still locks after the idle minutes', async () => {
    invoke.mockImplementation(
      backend({
        get_settings: async () => ({ auto_lock_minutes: 1, max_level: 5 }),
        get_sync_status: async () => SYNCING,
      }),
    );
    stops.push(watchSession(window, store), watchSync(window, store));
    store.getState().setView('main');
    await elapse(59_999);
    expect(revisions()).toBeGreaterThanOrEqual(11);
    expect(store.getState().view).toBe('main');
    await elapse(1);
    expect(callsOf('lock')).toEqual([{}]);
    expect(store.getState().view).toBe('unlock');
    const asked = revisions();
    await elapse(60_000);
    expect(revisions()).toBe(asked);
  });
});
