import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { App } from '../src/components/App';
import '../src/components/MainLayout';
import { pageStore } from '../src/store';
import { callsOf as callsIn, fakeBackend, type Invoke } from './fakeBackend';

let invoke: ReturnType<typeof vi.fn<Invoke>>;
const callsOf = (command: string) => callsIn(invoke, command);
const type = (element: HTMLElement, value: string) => fireEvent.input(element, { target: { value } });

beforeEach(() => {
  invoke = vi.fn<Invoke>(
    fakeBackend({
      check_has_master_password: false,
      get_settings: { auto_lock_minutes: 5, max_level: 5 },
      get_categories: [],
      get_skills: [],
      get_dashboard: {
        total_skills: 0,
        total_categories: 0,
        avg_level: 0,
        mastered_count: 0,
        category_stats: [],
      },
      get_progress_overview: { daily: [], level_ups: [] },
      create_recovery_code: { code: 'ABCDE-FGHJK-MNPQR-STUVW-XYZ23-45678' },
    }),
  );
  window.__lumenvine = { invoke };
  pageStore.setState({ view: 'setup', page: 'dashboard', error: '', language: 'zh-CN' });
});

afterEach(cleanup);

async function setUp() {
  render(<App />);
  type(await screen.findByPlaceholderText('主密码'), 'a long pass phrase');
  type(screen.getByPlaceholderText('确认密码'), 'a long pass phrase');
  fireEvent.click(screen.getByRole('button', { name: '创建密码' }));
  return screen.findByRole('region', { name: '创建恢复码' });
}

it('offers a recovery code right after setup and shows the one made once', async () => {
  const offer = await setUp();
  expect(offer.textContent).toContain('忘记主密码时，恢复码是找回数据的唯一办法。');
  fireEvent.click(within(offer).getByRole('button', { name: '创建恢复码' }));
  const dialog = await screen.findByRole('dialog', { name: '恢复码' });
  expect(dialog.textContent).toContain('ABCDE-FGHJK-MNPQR-STUVW-XYZ23-45678');
  expect(callsOf('create_recovery_code')).toEqual([{}]);
  fireEvent.click(within(dialog).getByRole('button', { name: '关闭' }));
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  expect(screen.queryByRole('region', { name: '创建恢复码' })).toBeNull();
});

it('can be put off, and is not offered again after a lock', async () => {
  const offer = await setUp();
  fireEvent.click(within(offer).getByRole('button', { name: '以后再说' }));
  expect(screen.queryByRole('region', { name: '创建恢复码' })).toBeNull();
  expect(callsOf('create_recovery_code')).toEqual([]);
  pageStore.setState({ offerRecoveryCode: true });
  pageStore.getState().setView('unlock');
  expect(pageStore.getState().offerRecoveryCode).toBe(false);
});
