// What is typed into a dialog survives: the question before a close discards it, Enter and
// Ctrl+Enter save it, a lock keeps it in memory, and the shell's close request asks first.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { WindowCloseQuestion } from '../src/components/DiscardQuestion';
import { CLOSE_REQUESTED_EVENT, forgetDrafts, hasUnsavedChanges } from '../src/drafts';
import { SettingsPage } from '../src/pages/SettingsPage';
import { SkillTreePage } from '../src/pages/SkillTreePage';
import { forgetSkillData } from '../src/skillData';
import { type Page, pageStore, usePageStore, type View } from '../src/store';
import type { Skill, SkillCategory } from '../src/types';
import { callsOf as callsIn, fakeBackend, type Invoke, settle } from './fakeBackend';

const frontEnd: SkillCategory = {
  id: 'c1',
  name: '前端',
  icon: '🎨',
  color: '#ff9500',
  sort_order: 1,
  created_at: '2024-01-01T00:00:00+00:00',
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

let invoke: ReturnType<typeof vi.fn<Invoke>>;
const callsOf = (command: string) => callsIn(invoke, command);

// The layout as App draws it: the page only while unlocked (or under the backend's relock),
// and the window's close question over everything.
function Layout({ page }: { page: Page }) {
  const view = usePageStore((s) => s.view);
  const shown = view === 'main' || view === 'relock';
  return (
    <>
      {shown && (page === 'skills' ? <SkillTreePage /> : <SettingsPage />)}
      <WindowCloseQuestion />
    </>
  );
}

async function show(page: Page) {
  render(<Layout page={page} />);
  await settle();
}

const setView = (view: View) => act(() => pageStore.getState().setView(view));
const field = (placeholder: string) => screen.getByPlaceholderText(placeholder) as HTMLInputElement;
const type = (element: HTMLElement, value: string) => fireEvent.input(element, { target: { value } });
const button = (name: string, within_: HTMLElement = document.body) =>
  within(within_).getByRole('button', { name });
const question = () => screen.queryByRole('alertdialog');
const dialog = () => screen.queryByRole('dialog');
const openEditSkill = () => fireEvent.click(button('编辑技能 CSS'));
const openNewCategory = () => fireEvent.click(button('新建分类'));

/** Sends the shell's close request; true when the page held the window to ask first. */
function requestClose(): boolean {
  let held = false;
  act(() => {
    held = !window.dispatchEvent(new Event(CLOSE_REQUESTED_EVENT, { cancelable: true }));
  });
  return held;
}

beforeEach(() => {
  vi.useFakeTimers();
  invoke = vi.fn<Invoke>(
    fakeBackend({
      get_categories: [frontEnd],
      get_skills: [css],
      get_settings: { auto_lock_minutes: 5, max_level: 5 },
      list_backups: [],
      list_deleted: [],
      get_sync_status: { folder: null, last_sync: null, devices: 0, skipped: 0 },
      get_sync_revision: { revision: 0 },
    }),
  );
  window.__lumenvine = { invoke };
  pageStore.setState({ view: 'main', error: '', language: 'zh-CN' });
  forgetSkillData();
  forgetDrafts();
});

afterEach(() => {
  cleanup();
  forgetDrafts();
  vi.useRealTimers();
});

describe('closing a dialog', () => {
  const ways: [string, () => void][] = [
    ['Escape', () => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' })],
    ['取消', () => fireEvent.click(button('取消', dialog() as HTMLElement))],
    ['the close button', () => fireEvent.click(button('关闭', dialog() as HTMLElement))],
  ];

  it.each(ways)('by %s closes at once without changes, also after a change typed back', async (_, close) => {
    await show('skills');
    openEditSkill();
    close();
    expect(dialog()).toBeNull();

    openEditSkill();
    type(field('技能名称 *'), 'CSS3');
    type(field('技能名称 *'), 'CSS');
    close();
    expect([question(), dialog()]).toEqual([null, null]);
  });

  it.each(ways)(
    'by %s with a change asks; 继续编辑 keeps the text, 放弃 closes sending nothing',
    async (_, close) => {
      await show('skills');
      openNewCategory();
      type(field('分类名称 *'), '算法');
      close();
      const asked = question() as HTMLElement;
      expect(asked.getAttribute('aria-modal')).toBe('true');
      expect(document.getElementById(asked.getAttribute('aria-labelledby') ?? '')?.textContent).toBe(
        '放弃未保存的更改？',
      );
      // The safe answer has the focus, and the dialog under the question takes no input.
      expect(document.activeElement).toBe(button('继续编辑', asked));
      expect(field('分类名称 *').closest('[inert]')).not.toBeNull();

      fireEvent.click(button('继续编辑', asked));
      expect(question()).toBeNull();
      expect(field('分类名称 *').value).toBe('算法');
      expect(document.activeElement).toBe(field('分类名称 *'));

      close();
      fireEvent.click(button('放弃', question() as HTMLElement));
      expect([question(), dialog()]).toEqual([null, null]);
      expect(callsOf('create_category')).toEqual([]);
    },
  );

  it('counts a refused number as a change', async () => {
    await show('skills');
    openEditSkill();
    fireEvent.input(screen.getByLabelText('进度 %'), { target: { value: '150' } });
    fireEvent.click(button('取消', dialog() as HTMLElement));
    expect(question()).not.toBeNull();
  });

  it('Escape on the question answers it as 继续编辑', async () => {
    await show('skills');
    openEditSkill();
    type(screen.getByPlaceholderText('备注'), 'grid and flex');
    fireEvent.keyDown(document.activeElement as HTMLElement, { key: 'Escape' });
    fireEvent.keyDown(document.activeElement as HTMLElement, { key: 'Escape' });
    expect(question()).toBeNull();
    expect((screen.getByPlaceholderText('备注') as HTMLTextAreaElement).value).toBe('grid and flex');
  });

  it('asks in English too', async () => {
    pageStore.setState({ language: 'en' });
    await show('skills');
    fireEvent.click(button('Edit skill CSS'));
    type(field('Skill name *'), 'CSS3');
    fireEvent.click(button('Cancel', dialog() as HTMLElement));
    const asked = screen.getByRole('alertdialog', { name: 'Discard unsaved changes?' });
    expect([button('Keep editing', asked), button('Discard', asked)]).toHaveLength(2);
  });
});

describe('Enter and Ctrl+Enter', () => {
  const enter = (target: Element, init: Record<string, unknown> = {}) =>
    fireEvent.keyDown(target, { key: 'Enter', ...init });

  it.each([
    ['Enter in the name field', 1, () => enter(field('技能名称 *'))],
    ['Enter in a number field', 1, () => enter(screen.getByLabelText('当前等级'))],
    ['Ctrl+Enter in the notes', 1, () => enter(screen.getByPlaceholderText('备注'), { ctrlKey: true })],
    ['⌘Enter on the category select', 1, () => enter(screen.getByLabelText('分类'), { metaKey: true })],
    ['Enter in the notes (a new line)', 0, () => enter(screen.getByPlaceholderText('备注'))],
    ['Enter while composing', 0, () => enter(field('技能名称 *'), { isComposing: true })],
    ['the Enter that ends a composition', 0, () => enter(field('技能名称 *'), { keyCode: 229 })],
    ['Ctrl+Enter while composing', 0, () => enter(field('技能名称 *'), { ctrlKey: true, isComposing: true })],
  ])('%s in the skill dialog: %i save', async (_, saves, press) => {
    await show('skills');
    openEditSkill();
    type(field('技能名称 *'), 'CSS3');
    press();
    await settle();
    expect(callsOf('update_skill')).toHaveLength(saves);
    expect(dialog() === null).toBe(saves === 1);
  });

  it('Enter on a colour swatch chooses it and does not save', async () => {
    await show('skills');
    openNewCategory();
    type(field('分类名称 *'), '算法');
    enter(screen.getAllByRole('radio')[1] as HTMLElement);
    await settle();
    expect(callsOf('create_category')).toEqual([]);
    enter(field('分类名称 *'));
    await settle();
    expect(callsOf('create_category')).toHaveLength(1);
  });
});

describe('a lock with a dialog open', () => {
  it.each([
    ['the auto-lock, the lock entry or the shell', 'unlock'],
    ['the answer 应用已锁定', 'relock'],
  ] as const)('by %s keeps the form and shows it filled after the unlock', async (_, locked) => {
    await show('skills');
    openEditSkill();
    type(field('技能名称 *'), 'CSS3');
    type(screen.getByPlaceholderText('备注'), 'grid and subgrid');
    fireEvent.input(screen.getByLabelText('进度 %'), { target: { value: '70' } });
    await setView(locked);
    expect(hasUnsavedChanges()).toBe(true);
    await setView('main');
    await settle();
    expect(screen.getByRole('dialog', { name: '编辑技能' })).toBeTruthy();
    expect(field('技能名称 *').value).toBe('CSS3');
    expect((screen.getByPlaceholderText('备注') as HTMLTextAreaElement).value).toBe('grid and subgrid');
    expect((screen.getByLabelText('进度 %') as HTMLInputElement).value).toBe('70');

    fireEvent.keyDown(field('技能名称 *'), { key: 'Enter' });
    await settle();
    expect(callsOf('update_skill')).toEqual([
      {
        req: {
          id: 's1',
          category_id: 'c1',
          name: 'CSS3',
          level: 3,
          progress: 70,
          target_level: 4,
          notes: 'grid and subgrid',
        },
      },
    ]);
    expect(hasUnsavedChanges()).toBe(false);
  });

  it('keeps nothing of a dialog without changes, nor of one discarded or saved', async () => {
    await show('skills');
    openEditSkill();
    await setView('unlock');
    expect(hasUnsavedChanges()).toBe(false);
    await setView('main');
    await settle();
    expect(dialog()).toBeNull();

    openNewCategory();
    type(field('分类名称 *'), '算法');
    fireEvent.click(button('取消'));
    fireEvent.click(button('放弃'));
    await setView('unlock');
    await setView('main');
    await settle();
    expect([dialog(), hasUnsavedChanges()]).toEqual([null, false]);
  });

  it('forgets what it kept once the data are wiped and a new password is set up', async () => {
    await show('skills');
    openNewCategory();
    type(field('分类名称 *'), '算法');
    await setView('unlock');
    await setView('setup');
    await setView('main');
    await settle();
    expect([dialog(), hasUnsavedChanges()]).toEqual([null, false]);
  });

  it('keeps the sync path but no password; the backend lock clears the password fields on screen', async () => {
    await show('settings');
    const labelled = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
    type(labelled('文件夹的绝对路径'), '/home/me/Sync');
    type(labelled('同步密码'), 'sync secret');
    type(labelled('当前密码'), 'old secret');
    await setView('unlock');
    await setView('main');
    await settle();
    expect([labelled('文件夹的绝对路径').value, labelled('同步密码').value]).toEqual(['/home/me/Sync', '']);
    expect(labelled('当前密码').value).toBe('');

    type(labelled('同步密码'), 'sync secret');
    type(labelled('新密码'), 'new secret');
    await setView('relock');
    expect([
      labelled('文件夹的绝对路径').value,
      labelled('同步密码').value,
      labelled('新密码').value,
    ]).toEqual(['/home/me/Sync', '', '']);
  });
});

describe("the shell's close request", () => {
  it('lets the window close at once without changes, a dialog open or not', async () => {
    await show('skills');
    expect(requestClose()).toBe(false);
    openEditSkill();
    expect(requestClose()).toBe(false);
    expect(question()).toBeNull();
  });

  it('with changes holds the window and asks once however often it asks; 放弃 closes it', async () => {
    await show('skills');
    openEditSkill();
    type(field('技能名称 *'), 'CSS3');
    expect(requestClose()).toBe(true);
    expect(requestClose()).toBe(true);
    expect(screen.getAllByRole('alertdialog')).toHaveLength(1);
    fireEvent.click(button('放弃', question() as HTMLElement));
    await settle();
    expect(callsOf('close_window')).toEqual([{}]);
  });

  it('继续编辑 keeps the window and the text; a later request asks again', async () => {
    await show('skills');
    openEditSkill();
    type(field('技能名称 *'), 'CSS3');
    requestClose();
    fireEvent.click(button('继续编辑', question() as HTMLElement));
    await settle();
    expect(callsOf('close_window')).toEqual([]);
    expect(field('技能名称 *').value).toBe('CSS3');
    expect(requestClose()).toBe(true);
    expect(question()).not.toBeNull();
  });

  it("answers through the dialog's own question when it already shows", async () => {
    await show('skills');
    openEditSkill();
    type(field('技能名称 *'), 'CSS3');
    fireEvent.click(button('取消'));
    expect(requestClose()).toBe(true);
    expect(screen.getAllByRole('alertdialog')).toHaveLength(1);
    fireEvent.click(button('放弃', question() as HTMLElement));
    await settle();
    expect([dialog(), callsOf('close_window')]).toEqual([null, [{}]]);
  });

  it('asks on the lock screen for a form a lock kept, and for typed passwords on screen', async () => {
    await show('skills');
    openNewCategory();
    type(field('分类名称 *'), '算法');
    await setView('unlock');
    expect(requestClose()).toBe(true);
    fireEvent.click(button('继续编辑', question() as HTMLElement));
    cleanup();
    forgetDrafts();

    await setView('main');
    await show('settings');
    expect(requestClose()).toBe(false);
    type(screen.getByLabelText('当前密码'), 'old secret');
    expect(requestClose()).toBe(true);
  });
});
