import { cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SettingsPage } from '../src/pages/SettingsPage';
import { pageStore } from '../src/store';
import { callsOf as callsIn, elapse, fakeBackend, type Invoke } from './fakeBackend';

let invoke: ReturnType<typeof vi.fn<Invoke>>;

const SETTINGS = { auto_lock_minutes: 5, max_level: 5 };
const callsOf = (command: string) => callsIn(invoke, command);
const error = () => pageStore.getState().error;

// One step of the clock: pending answers and the redraws they cause, nothing after them.
const settle = () => elapse(0);

// Answers the given command through `answer`, the settings load with SETTINGS, and the rest with null.
const backend = (command: string, answer: (args: Record<string, unknown>) => Promise<unknown>) =>
  fakeBackend({ get_settings: SETTINGS }, { [command]: answer });

beforeEach(() => {
  vi.useFakeTimers();
  invoke = vi.fn<Invoke>(backend('', async () => null));
  window.__lumenvine = { invoke };
  pageStore.setState({ view: 'main', page: 'settings', error: '' });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('import', () => {
  const chooser = () => screen.getByLabelText('选择要导入的文件') as HTMLInputElement;
  const importButton = () => screen.getByRole('button', { name: /导入/ });
  const choose = (file: File) => fireEvent.change(chooser(), { target: { files: [file] } });
  const exportFile = (text: string) => new File([text], 'skills_export.json', { type: 'application/json' });

  it('opens the file chooser for a .json file from a real button', async () => {
    render(<SettingsPage />);
    await settle();
    const opened = vi.spyOn(chooser(), 'click').mockImplementation(() => {});
    expect(chooser().type).toBe('file');
    expect(chooser().accept).toContain('.json');
    expect(importButton().tagName).toBe('BUTTON');
    importButton().focus();
    fireEvent.click(importButton());
    expect(opened).toHaveBeenCalledTimes(1);
  });

  it('sends the chosen text as is and shows the counts in the button for 2000 ms', async () => {
    const text = '{"categories":[],"skills":[],"note":"中文 ✓"}';
    invoke.mockImplementation(backend('import_data', async () => ({ categories: 2, skills: 13 })));
    render(<SettingsPage />);
    choose(exportFile(text));
    await settle();
    expect(callsOf('import_data')).toEqual([{ document: text }]);
    expect(importButton().textContent).toBe('已导入 2 个分类、13 个技能');
    await elapse(1999);
    expect(importButton().textContent).toBe('已导入 2 个分类、13 个技能');
    await elapse(1);
    expect(importButton().textContent).toBe('导入数据');
    expect(error()).toBe('');
  });

  it.each([
    ['a refusal of the backend', exportFile('{}'), '导入失败: 缺少 "categories"'],
    [
      'a file that cannot be read',
      Object.assign(exportFile('{}'), { text: () => Promise.reject(new Error('NotReadableError')) }),
      '无法读取所选文件',
    ],
  ])('shows %s in the error toast', async (_, file, message) => {
    invoke.mockImplementation(
      backend('import_data', async () => {
        throw '导入失败: 缺少 "categories"';
      }),
    );
    render(<SettingsPage />);
    choose(file);
    await settle();
    expect(error()).toBe(message);
    expect(importButton().textContent).toBe('导入数据');
  });

  it('counts the imported categories named like stored ones and merges them when asked', async () => {
    const stored = {
      id: 'c1',
      name: '烹饪 Cooking',
      icon: '📚',
      color: '#30b0c7',
      sort_order: 1,
      created_at: '',
    };
    const text = JSON.stringify({
      categories: [
        { id: 'n1', name: ' 烹饪 cooking ' },
        { id: 'n2', name: '音乐' },
        { id: 'c1', name: '烹饪 Cooking' }, // the stored one itself: replaced, not merged
      ],
      skills: [],
    });
    invoke.mockImplementation(
      fakeBackend(
        { get_settings: SETTINGS, get_categories: [stored] },
        { import_data: async () => ({ categories: 3, skills: 0 }) },
      ),
    );
    render(<SettingsPage />);
    choose(exportFile(text));
    await settle();
    await settle();
    const offer = screen.getByRole('group', { name: '导入的分类中有 1 个与已有分类同名' });
    fireEvent.click(within(offer).getByRole('button', { name: '合并同名分类' }));
    await settle();
    await settle();
    expect(callsOf('merge_categories')).toEqual([{ id: 'n1', target_id: 'c1' }]);
    expect(screen.getByRole('button', { name: '已合并 1 个同名分类' })).toBeTruthy();
    expect(screen.queryByRole('group', { name: /同名/ })).toBeNull();
  });

  it('does one import at a time', async () => {
    let answer: (value: unknown) => void = () => {};
    invoke.mockImplementation(backend('import_data', () => new Promise((resolve) => (answer = resolve))));
    render(<SettingsPage />);
    await settle();
    const opened = vi.spyOn(chooser(), 'click').mockImplementation(() => {});
    choose(exportFile('{"categories":[],"skills":[]}'));
    await settle();
    fireEvent.click(importButton());
    choose(exportFile('{"categories":[],"skills":[]}'));
    await settle();
    expect([callsOf('import_data').length, opened.mock.calls.length]).toEqual([1, 0]);
    answer({ categories: 0, skills: 0 });
    await settle();
    expect(importButton().textContent).toBe('已导入 0 个分类、0 个技能');
    fireEvent.click(importButton());
    expect(opened).toHaveBeenCalledTimes(1);
  });
});

describe('master password change', () => {
  const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
  const submitButton = () => screen.getByRole('button', { name: /修改密码|已修改 ✓/ });
  const fill = (current: string, next: string, confirmation: string) => {
    fireEvent.input(field('当前密码'), { target: { value: current } });
    fireEvent.input(field('新密码'), { target: { value: next } });
    fireEvent.input(field('确认新密码'), { target: { value: confirmation } });
  };
  const values = () => [field('当前密码').value, field('新密码').value, field('确认新密码').value];

  it.each([
    ['different new passwords', ['old', 'new one', 'new 1'], '两次密码不一致'],
    ['an empty new password', ['old', '', ''], ''],
  ])('sends nothing for %s', async (_, [current = '', next = '', confirmation = ''], message) => {
    render(<SettingsPage />);
    fill(current, next, confirmation);
    fireEvent.click(submitButton());
    await settle();
    expect([callsOf('change_master_password'), error()]).toEqual([[], message]);
    expect(values()).toEqual([current, next, confirmation]);
  });

  it('sends both passwords, clears the fields and confirms for 2000 ms', async () => {
    render(<SettingsPage />);
    expect(field('新密码').type).toBe('password');
    fill(' old ', 'new pw', 'new pw');
    fireEvent.click(submitButton());
    await settle();
    expect(callsOf('change_master_password')).toEqual([{ password: ' old ', new_password: 'new pw' }]);
    expect(values()).toEqual(['', '', '']);
    expect(submitButton().textContent).toBe('已修改 ✓');
    await elapse(1999);
    expect(submitButton().textContent).toBe('已修改 ✓');
    await elapse(1);
    expect(submitButton().textContent).toBe('修改密码');
  });

  it('shows a refusal and keeps what was typed', async () => {
    invoke.mockImplementation(
      backend('change_master_password', async () => {
        throw '主密码错误';
      }),
    );
    render(<SettingsPage />);
    fill('wrong', 'new pw', 'new pw');
    fireEvent.click(submitButton());
    await settle();
    expect(error()).toBe('主密码错误');
    expect(values()).toEqual(['wrong', 'new pw', 'new pw']);
    expect(submitButton().textContent).toBe('修改密码');
  });

  it('sends one change for two quick presses', async () => {
    let answer: (value: unknown) => void = () => {};
    invoke.mockImplementation(
      backend('change_master_password', () => new Promise((resolve) => (answer = resolve))),
    );
    render(<SettingsPage />);
    fill('old', 'new pw', 'new pw');
    fireEvent.click(submitButton());
    fireEvent.click(submitButton());
    await settle();
    expect(callsOf('change_master_password')).toHaveLength(1);
    answer(null);
    await settle();
    expect(submitButton().textContent).toBe('已修改 ✓');
  });
});

describe('auto-lock setting', () => {
  it.each([
    ['a successful save passes the value on', async () => null, 12],
    [
      'a failed save keeps the old value',
      async () => {
        throw '数据库错误: disk I/O error';
      },
      5,
    ],
  ])('%s', async (_, answer, minutes) => {
    invoke.mockImplementation(backend('save_settings', answer));
    pageStore.setState({ autoLockMinutes: 5 });
    render(<SettingsPage />);
    await settle();
    fireEvent.input(screen.getByLabelText('自动锁定（分钟）'), { target: { value: '12' } });
    expect(pageStore.getState().autoLockMinutes).toBe(5); // typing alone changes nothing
    fireEvent.click(screen.getByRole('button', { name: '保存设置' }));
    await settle();
    expect(pageStore.getState().autoLockMinutes).toBe(minutes);
  });
});
