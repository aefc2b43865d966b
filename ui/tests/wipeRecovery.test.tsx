import { cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LockScreen } from '../src/components/LockScreen';
import { formatDateTime } from '../src/i18n';
import { SettingsPage } from '../src/pages/SettingsPage';
import { pageStore } from '../src/store';
import { type Answers, callsOf as callsIn, fakeBackend, type Invoke, settle } from './fakeBackend';

let invoke: ReturnType<typeof vi.fn<Invoke>>;
const callsOf = (command: string) => callsIn(invoke, command);

const RECOVERY = { created_at: '2026-03-01T08:00:05+00:00', categories: 2, skills: 7 };
const BACKUP = {
  id: 'lumenvine-20260301-080005.lvbackup',
  created_at: '2026-03-01T08:00:05+00:00',
  categories: 2,
  skills: 7,
  bytes: 4096,
  reason: 'before_wipe',
};

const backend = (answers: Answers = {}) =>
  fakeBackend(
    {
      get_settings: { auto_lock_minutes: 5, max_level: 5 },
      list_backups: [BACKUP, { ...BACKUP, id: 'old.lvbackup', reason: null }],
      list_deleted: [],
      get_wipe_recovery: RECOVERY,
    },
    answers,
  );

beforeEach(() => {
  vi.useFakeTimers();
  invoke = vi.fn<Invoke>(backend());
  window.__lumenvine = { invoke };
  pageStore.setState({ view: 'setup', page: 'settings', error: '', language: 'zh-CN' });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const offerText = (language: 'zh-CN' | 'en') =>
  language === 'zh-CN'
    ? `可以恢复清除前的数据（2 个分类、7 个技能，${formatDateTime(RECOVERY.created_at, 'zh-CN')}）`
    : `The data from before the wipe can be restored (2 categories, 7 skills, ${formatDateTime(RECOVERY.created_at, 'en')})`;

describe('the setup screen after a wipe', () => {
  it.each([
    ['zh-CN', '恢复', '永久删除'],
    ['en', 'Restore', 'Delete for good'],
  ] as const)('offers the recovery with its counts and date (%s)', async (language, restore, discard) => {
    pageStore.setState({ language });
    render(<LockScreen />);
    await settle();
    const offer = screen.getByRole('region', { name: offerText(language) });
    expect(within(offer).getByRole('button', { name: restore })).toBeTruthy();
    expect(within(offer).getByRole('button', { name: discard })).toBeTruthy();
  });

  it.each([
    ['nothing to recover', async () => null],
    ['an older backend', async () => Promise.reject('Command get_wipe_recovery not found')],
  ])('offers nothing with %s, and says nothing', async (_, answer) => {
    invoke.mockImplementation(backend({ get_wipe_recovery: answer }));
    render(<LockScreen />);
    await settle();
    expect(screen.queryByRole('region')).toBeNull();
    expect(pageStore.getState().error).toBe('');
  });

  it('is not offered on the unlock screen', async () => {
    pageStore.setState({ view: 'unlock' });
    render(<LockScreen />);
    await settle();
    expect(callsOf('get_wipe_recovery')).toEqual([]);
    expect(screen.queryByRole('region')).toBeNull();
  });

  it('restores with the password of before the wipe in a modal dialog, then opens the data', async () => {
    const answers: Array<() => Promise<unknown>> = [
      () => Promise.reject('主密码错误'),
      async () => ({ categories: 2, skills: 7 }),
    ];
    invoke.mockImplementation(backend({ restore_wipe_recovery: () => answers.shift()!() }));
    render(<LockScreen />);
    await settle();
    const opener = screen.getByRole('button', { name: '恢复' });
    fireEvent.click(opener);
    const dialog = screen.getByRole('dialog', { name: '恢复清除前的数据' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    const field = within(dialog).getByLabelText('清除前的主密码') as HTMLInputElement;
    expect(document.activeElement).toBe(field);

    fireEvent.click(within(dialog).getByRole('button', { name: '恢复' }));
    await settle();
    expect(callsOf('restore_wipe_recovery')).toEqual([]); // an empty field sends nothing

    fireEvent.input(field, { target: { value: 'guess' } });
    fireEvent.submit(field.form!);
    await settle();
    expect(pageStore.getState().error).toBe('主密码错误');
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(pageStore.getState().view).toBe('setup');

    fireEvent.input(field, { target: { value: 'old password' } });
    fireEvent.click(within(dialog).getByRole('button', { name: '恢复' }));
    await settle();
    expect(callsOf('restore_wipe_recovery')).toEqual([{ password: 'guess' }, { password: 'old password' }]);
    expect(pageStore.getState().view).toBe('main');
    expect(pageStore.getState().error).toBe('');
    expect(callsOf('setup_master_password')).toEqual([]);
  });

  it('leaves the dialog on Escape with nothing sent, focus back on its button', async () => {
    render(<LockScreen />);
    await settle();
    const opener = screen.getByRole('button', { name: '恢复' });
    opener.focus();
    fireEvent.click(opener);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
    expect(callsOf('restore_wipe_recovery')).toEqual([]);
  });

  it('deletes for good only once it is confirmed, and the offer goes', async () => {
    render(<LockScreen />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: '永久删除' }));
    const dialog = screen.getByRole('dialog', { name: '永久删除清除前的数据' });
    fireEvent.click(within(dialog).getByRole('button', { name: '取消' }));
    await settle();
    expect(callsOf('discard_wipe_recovery')).toEqual([]);
    expect(screen.getByRole('region')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '永久删除' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '永久删除' }));
    await settle();
    expect(callsOf('discard_wipe_recovery')).toEqual([{}]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryByRole('region')).toBeNull();
    // The setup form is still there to start afresh.
    expect(screen.getByPlaceholderText('确认密码')).toBeTruthy();
  });
});

describe('deleting all data and backups', () => {
  beforeEach(() => pageStore.setState({ view: 'main' }));

  it('asks for the master password in a modal dialog and ends on the setup form', async () => {
    const answers: Array<() => Promise<unknown>> = [() => Promise.reject('主密码错误'), async () => null];
    invoke.mockImplementation(backend({ wipe_everything: () => answers.shift()!() }));
    render(<SettingsPage />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: '清除所有数据和备份' }));
    const dialog = screen.getByRole('dialog', { name: '清除所有数据和备份' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(callsOf('wipe_everything')).toEqual([]);
    const field = within(dialog).getByLabelText('主密码') as HTMLInputElement;

    fireEvent.input(field, { target: { value: 'wrong' } });
    fireEvent.click(within(dialog).getByRole('button', { name: '全部清除' }));
    await settle();
    expect(pageStore.getState().error).toBe('主密码错误');
    expect(pageStore.getState().view).toBe('main');

    fireEvent.input(field, { target: { value: 'pw' } });
    fireEvent.click(within(dialog).getByRole('button', { name: '全部清除' }));
    await settle();
    expect(callsOf('wipe_everything')).toEqual([{ password: 'wrong' }, { password: 'pw' }]);
    expect(callsOf('wipe_all_data')).toEqual([]);
    expect(pageStore.getState().view).toBe('setup');
  });

  it('reads the same in English', async () => {
    pageStore.setState({ language: 'en' });
    render(<SettingsPage />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Delete all data and backups' }));
    const dialog = screen.getByRole('dialog', { name: 'Delete all data and backups' });
    expect(within(dialog).getByLabelText('Master password')).toBeTruthy();
    expect(within(dialog).getByRole('button', { name: 'Delete everything' })).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(callsOf('wipe_everything')).toEqual([]);
  });
});

describe('the backup list', () => {
  beforeEach(() => pageStore.setState({ view: 'main' }));

  it.each([
    ['zh-CN', '清除所有数据前'],
    ['en', 'Before deleting all data'],
  ] as const)('shows why each backup was made and its time to the second (%s)', async (language, reason) => {
    pageStore.setState({ language });
    render(<SettingsPage />);
    await settle();
    const [wiped, old] = screen.getAllByRole('listitem');
    expect(wiped!.textContent).toContain(reason);
    // The local time of 08:00:05 UTC, seconds included, whatever the zone.
    expect(wiped!.querySelector('.backup-when')!.textContent).toMatch(/:05/);
    expect(old!.querySelector('.backup-reason')).toBeNull();
  });
});
