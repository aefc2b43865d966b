import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LockScreen } from '../src/components/LockScreen';
import { SettingsPage } from '../src/pages/SettingsPage';
import { pageStore } from '../src/store';

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;
let invoke: ReturnType<typeof vi.fn<Invoke>>;

const commands = () => invoke.mock.calls.map(([name, args]) => [name, args]);

// What the backend answers, by command; anything else resolves with null.
function answer(results: Record<string, unknown>): Invoke {
  return async (command) => {
    const result = results[command];
    if (result instanceof Error) throw result.message;
    return result ?? null;
  };
}

const DEFAULTS = { get_settings: { auto_lock_minutes: 5, max_level: 5 } };

beforeEach(() => {
  invoke = vi.fn<Invoke>(answer(DEFAULTS));
  window.__lumenvine = { invoke };
  pageStore.setState({ view: 'unlock', page: 'dashboard', error: '' });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('lock screen', () => {
  const password = () => screen.getByPlaceholderText('主密码');
  const confirmation = () => screen.getByPlaceholderText('确认密码');

  it('sends setup only from the confirmation field, and only when both texts match', async () => {
    pageStore.setState({ view: 'setup' });
    render(<LockScreen />);
    // The setup screen asks once whether a wipe can be undone; that aside, nothing is sent.
    const sent = () => commands().filter(([name]) => name !== 'get_wipe_recovery');
    expect(commands()).toEqual([['get_wipe_recovery', {}]]);
    fireEvent.input(password(), { target: { value: ' pw ' } });
    fireEvent.keyDown(password(), { key: 'Enter' });
    expect(sent()).toEqual([]);
    expect(pageStore.getState().error).toBe('');

    fireEvent.keyDown(confirmation(), { key: 'Enter' });
    expect(pageStore.getState().error).toBe('两次密码不一致');
    fireEvent.input(confirmation(), { target: { value: ' pw ' } });
    fireEvent.keyDown(confirmation(), { key: 'Enter' });
    // The answer that chose the form is asked again first.
    await waitFor(() => expect(pageStore.getState().view).toBe('main'));
    expect(sent()).toEqual([
      ['check_has_master_password', {}],
      ['setup_master_password', { password: ' pw ' }],
    ]);
  });

  it('sets no password over one stored since the form was chosen', async () => {
    invoke.mockImplementation(answer({ ...DEFAULTS, check_has_master_password: true }));
    pageStore.setState({ view: 'setup' });
    render(<LockScreen />);
    fireEvent.input(password(), { target: { value: 'pw' } });
    fireEvent.input(confirmation(), { target: { value: 'pw' } });
    fireEvent.keyDown(confirmation(), { key: 'Enter' });
    await waitFor(() => expect(pageStore.getState().view).toBe('unlock'));
    // The setup form also asks whether a wipe can be undone; setup is never sent.
    expect(commands().filter(([name]) => name !== 'get_wipe_recovery')).toEqual([
      ['check_has_master_password', {}],
    ]);
  });

  it('unlocks with a recovery code and a new password, then shows the fresh code', async () => {
    invoke.mockImplementation(answer({ ...DEFAULTS, unlock_with_recovery_code: { code: 'FRESH-CODE2' } }));
    render(<LockScreen />);
    fireEvent.click(screen.getByRole('button', { name: '忘记主密码？' }));
    fireEvent.input(screen.getByPlaceholderText('恢复码'), { target: { value: 'abcde fghjk' } });
    fireEvent.input(screen.getByPlaceholderText('新密码'), { target: { value: 'next' } });
    fireEvent.input(confirmation(), { target: { value: 'next' } });
    expect(screen.getByText('忘记主密码且没有恢复码，数据将无法找回。')).toBeTruthy();
    fireEvent.keyDown(confirmation(), { key: 'Enter' });
    const dialog = await screen.findByRole('dialog', { name: '恢复码' });
    expect(within(dialog).getByRole('status').textContent).toBe('FRESH-CODE2');
    expect(commands()).toEqual([
      ['unlock_with_recovery_code', { code: 'abcde fghjk', new_password: 'next' }],
    ]);
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    await waitFor(() => expect(pageStore.getState().view).toBe('main'));
  });

  it('ignores an empty password', () => {
    render(<LockScreen />);
    fireEvent.click(screen.getByRole('button', { name: '解锁' }));
    expect(commands()).toEqual([]);
  });

  it('is busy while unlocking and keeps the input after a failure', async () => {
    let reject: (reason: unknown) => void = () => {};
    invoke.mockImplementation(() => new Promise((_, r) => (reject = r)));
    render(<LockScreen />);
    fireEvent.input(password(), { target: { value: 'guess' } });
    fireEvent.keyDown(password(), { key: 'Enter' });
    const busy = await screen.findByRole('button', { name: '处理中...' });
    expect((busy as HTMLButtonElement).disabled).toBe(true);
    await act(() => reject('主密码错误'));
    await screen.findByRole('button', { name: '解锁' });
    expect(pageStore.getState().error).toBe('主密码错误');
    expect(pageStore.getState().view).toBe('unlock');
    expect((password() as HTMLInputElement).value).toBe('guess');
    expect(commands()).toEqual([['unlock', { password: 'guess' }]]);
  });

  it('shows and hides both fields with the one toggle, keeping the text across a mode change', async () => {
    render(<LockScreen />);
    fireEvent.input(password(), { target: { value: 'typed' } });
    act(() => pageStore.getState().setView('setup'));
    await screen.findByPlaceholderText('确认密码');
    expect((password() as HTMLInputElement).value).toBe('typed');
    fireEvent.click(screen.getByRole('button', { name: '显示密码' }));
    expect([password().getAttribute('type'), confirmation().getAttribute('type')]).toEqual(['text', 'text']);
    fireEvent.click(screen.getByRole('button', { name: '隐藏密码' }));
    expect([password().getAttribute('type'), confirmation().getAttribute('type')]).toEqual([
      'password',
      'password',
    ]);
  });
});

describe('settings page', () => {
  const autoLock = () => screen.getByLabelText('自动锁定（分钟）') as HTMLInputElement;
  const maxLevel = () => screen.getByLabelText('最大等级') as HTMLInputElement;

  it('keeps 5 and 5 when the load fails, and sends what the fields show', async () => {
    invoke.mockImplementation(answer({ get_settings: new Error('数据库错误: locked') }));
    render(<SettingsPage />);
    // The page also loads its backup and recently-deleted lists: the settings once.
    await waitFor(() =>
      expect(commands().filter(([name]) => name === 'get_settings')).toEqual([['get_settings', {}]]),
    );
    expect([autoLock().value, maxLevel().value]).toEqual(['5', '5']);
    fireEvent.input(autoLock(), { target: { value: '90' } });
    fireEvent.input(maxLevel(), { target: { value: '0' } });
    expect(maxLevel().value).toBe('5');
    fireEvent.click(screen.getByRole('button', { name: '保存设置' }));
    await screen.findByRole('button', { name: '已保存 ✓' });
    expect(commands().at(-1)).toEqual([
      'save_settings',
      { settings: { auto_lock_minutes: 90, max_level: 5 } },
    ]);
    expect(pageStore.getState().error).toBe('');
  });

  it('lets the first save timer end a later confirmation early', async () => {
    vi.useFakeTimers();
    invoke.mockImplementation(answer({ get_settings: { auto_lock_minutes: 10, max_level: 8 } }));
    render(<SettingsPage />);
    await act(async () => {});
    expect([autoLock().value, maxLevel().value]).toEqual(['10', '8']);
    const saveButton = () => screen.getByRole('button', { name: /保存设置|已保存 ✓/ });
    await act(async () => {
      fireEvent.click(saveButton());
    });
    expect(saveButton().textContent).toBe('已保存 ✓');
    await act(async () => {
      vi.advanceTimersByTime(1500);
    });
    await act(async () => {
      fireEvent.click(saveButton());
    });
    await act(async () => {
      vi.advanceTimersByTime(499);
    });
    expect(saveButton().textContent).toBe('已保存 ✓');
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    expect(saveButton().textContent).toBe('保存设置');
  });

  it('downloads exactly the exported text as skills_export.json', async () => {
    const text = '{\n  "categories": [],\n  "skills": []\n}';
    invoke.mockImplementation(answer({ ...DEFAULTS, export_data: text }));
    const blobs: Blob[] = [];
    const created = vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      blobs.push(blob as Blob);
      return 'blob:export';
    });
    const revoked = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    const clicks: { href: string; download: string; attached: boolean }[] = [];
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      clicks.push({ href: this.href, download: this.download, attached: this.isConnected });
    });
    try {
      render(<SettingsPage />);
      fireEvent.click(screen.getByRole('button', { name: '导出数据' }));
      await waitFor(() => expect(revoked).toHaveBeenCalledWith('blob:export'));
      expect(clicks).toEqual([{ href: 'blob:export', download: 'skills_export.json', attached: false }]);
      expect(blobs[0]?.type).toBe('application/json');
      expect(await blobs[0]?.text()).toBe(text);
      // The button says that it is done.
      await screen.findByRole('button', { name: '已导出 ✓' });
    } finally {
      created.mockRestore();
      revoked.mockRestore();
      click.mockRestore();
    }
  });

  it.each([
    ['a finished export', 'text', '已导出 ✓'],
    ['a refused one', new Error('数据校验失败: s1'), '导出数据'],
  ])('shows %s in the export button for 2000 ms', async (_, result, shown) => {
    vi.useFakeTimers();
    invoke.mockImplementation(answer({ ...DEFAULTS, export_data: result }));
    const created = vi.spyOn(URL, 'createObjectURL').mockImplementation(() => 'blob:export');
    const revoked = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
    try {
      render(<SettingsPage />);
      const exportButton = () => screen.getByRole('button', { name: /导出数据|已导出 ✓/ });
      await act(async () => {
        fireEvent.click(exportButton());
      });
      expect(exportButton().textContent).toBe(shown);
      await act(async () => {
        vi.advanceTimersByTime(1999);
      });
      expect(exportButton().textContent).toBe(shown);
      await act(async () => {
        vi.advanceTimersByTime(1);
      });
      expect(exportButton().textContent).toBe('导出数据');
    } finally {
      created.mockRestore();
      revoked.mockRestore();
      click.mockRestore();
    }
  });

  it('returns to setup after a wipe, keeping the page', async () => {
    pageStore.setState({ view: 'main', page: 'settings' });
    render(<SettingsPage />);
    fireEvent.click(screen.getByRole('button', { name: '清除所有数据' }));
    await waitFor(() => expect(pageStore.getState().view).toBe('setup'));
    expect(pageStore.getState().page).toBe('settings');
    expect(commands().at(-1)).toEqual(['wipe_all_data', {}]);
  });
});
