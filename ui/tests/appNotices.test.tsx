import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { App } from '../src/components/App';
import { pageStore } from '../src/store';

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;
let invoke: ReturnType<typeof vi.fn<Invoke>>;
let locked: boolean;

const type = (element: HTMLElement, value: string) => fireEvent.input(element, { target: { value } });

beforeEach(() => {
  // A backend that has locked itself behind the page's back once the page is open.
  locked = false;
  invoke = vi.fn<Invoke>(async (command, args) => {
    if (command === 'check_has_master_password') return true;
    if (command === 'unlock') {
      if (args.password !== 'pw') throw '主密码错误';
      locked = false;
      return null;
    }
    if (locked) throw '应用已锁定';
    if (command === 'get_settings') return { auto_lock_minutes: 5, max_level: 5 };
    if (command === 'get_categories' || command === 'get_skills') return [];
    return null;
  });
  window.__lumenvine = { invoke };
  pageStore.setState({ view: 'unlock', page: 'skills', error: '' });
});

afterEach(cleanup);

it('a save refused as locked keeps the dialog filled under the unlock form, and saves after unlocking', async () => {
  render(<App />);
  type(await screen.findByPlaceholderText('主密码'), 'pw');
  fireEvent.click(screen.getByRole('button', { name: '解锁' }));
  fireEvent.click(await screen.findByRole('button', { name: '新建分类' }));
  type(screen.getByPlaceholderText('分类名称 *'), '算法');

  locked = true;
  fireEvent.click(screen.getByRole('button', { name: '保存' }));
  const form = await screen.findByRole('dialog', { name: '输入主密码解锁' });
  expect((screen.getByPlaceholderText('分类名称 *') as HTMLInputElement).value).toBe('算法');
  expect(form.contains(document.activeElement)).toBe(true);

  type(screen.getByPlaceholderText('主密码'), 'pw');
  fireEvent.click(screen.getByRole('button', { name: '解锁' }));
  await waitFor(() => expect(screen.queryByRole('dialog', { name: '输入主密码解锁' })).toBeNull());
  expect((screen.getByPlaceholderText('分类名称 *') as HTMLInputElement).value).toBe('算法');

  fireEvent.click(screen.getByRole('button', { name: '保存' }));
  await waitFor(() =>
    expect(invoke.mock.calls.filter(([name]) => name === 'create_category')).toHaveLength(2),
  );
  expect(invoke.mock.calls.filter(([name]) => name === 'create_category').at(-1)?.[1]).toEqual({
    req: { name: '算法' },
  });
  await waitFor(() => expect(screen.queryByPlaceholderText('分类名称 *')).toBeNull());
});

it('names the file the desktop shell wrote, for a while', async () => {
  vi.useFakeTimers();
  try {
    render(<App />);
    await act(async () => {
      window.dispatchEvent(
        new CustomEvent('lumenvine:downloaded', { detail: { file: '/home/u/下载/skills_export (1).json' } }),
      );
    });
    expect(screen.getByRole('status').textContent).toBe('已保存到 /home/u/下载/skills_export (1).json');
    await act(async () => {
      vi.advanceTimersByTime(4000);
    });
    expect(screen.queryByRole('status')).toBeNull();
  } finally {
    vi.useRealTimers();
  }
});
