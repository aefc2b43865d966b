import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { readFileSync, readdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LockScreen } from '../src/components/LockScreen';
import {
  formatCalendarDate,
  formatDateTime,
  formatNumber,
  formatOneDecimal,
  type Key,
  LANGUAGES,
  translate,
} from '../src/i18n';
import { type Text, catalogue } from '../src/i18n/catalogue';
import { errorKind, matchError } from '../src/i18n/errorMatch';
import { translateError } from '../src/i18n/errors';
import { ERROR_TEXTS, errorTextsZh } from '../src/i18n/generated/errors';
import { zh } from '../src/i18n/zh';
import {
  chooseContrast,
  chooseLanguage,
  followContrast,
  followLanguage,
  loadLanguage,
} from '../src/language';
import { createPageStore, pageStore } from '../src/store';

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;
let invoke: ReturnType<typeof vi.fn<Invoke>>;

beforeEach(() => {
  invoke = vi.fn<Invoke>(async () => null);
  window.__lumenvine = { invoke };
  pageStore.setState({ view: 'unlock', page: 'dashboard', error: '', language: 'zh-CN' });
});

afterEach(() => {
  cleanup();
  vi.unstubAllEnvs();
});

const forms = (text: Text) => (typeof text === 'string' ? [text] : Object.values(text));
const placeholders = (text: Text) =>
  [...new Set(forms(text).flatMap((form) => [...form.matchAll(/\{(\w+)\}/g)].map((m) => m[1])))].sort();

describe('catalogues', () => {
  const keys = Object.keys(zh).sort();
  it.each(Object.entries(LANGUAGES))("%s has every key, with the Chinese text's placeholders", (_, row) => {
    expect(Object.keys(row.texts).sort()).toEqual(keys);
    for (const key of keys as Key[]) {
      expect([key, placeholders(row.texts[key])]).toEqual([key, placeholders(zh[key])]);
      for (const form of forms(row.texts[key])) expect([key, form.trim()]).not.toEqual([key, '']);
    }
  });

  it('English has no Chinese character left', () => {
    const cjk = /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/;
    const leftover = Object.entries(LANGUAGES.en.texts).filter(([, text]) =>
      forms(text).some((f) => cjk.test(f)),
    );
    expect(leftover).toEqual([]);
  });

  it('no source file outside the catalogues holds a Chinese character', () => {
    const cjk = /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/;
    const src = resolve(import.meta.dirname, '../src');
    const files = readdirSync(src, { recursive: true, encoding: 'utf8' }).filter(
      (file) => /\.tsx?$/.test(file) && !file.startsWith('i18n'),
    );
    const leftover = files.flatMap((file) =>
      readFileSync(resolve(src, file), 'utf8')
        .split('\n')
        .flatMap((line, index) => (cjk.test(line) ? [`${file}:${index + 1}: ${line.trim()}`] : [])),
    );
    expect(files.length).toBeGreaterThan(20);
    expect(leftover).toEqual([]);
  });

  it.each([
    ['zh-CN', 1, '1 技能'],
    ['zh-CN', 1200, '1200 技能'],
    ['en', 1, '1 skill'],
    ['en', 0, '0 skills'],
    ['en', 1200, '1,200 skills'],
  ] as const)('%s writes a count of %d as %s', (language, count, shown) => {
    expect(translate(language)('skills.count', { count })).toBe(shown);
  });
});

describe('formats', () => {
  it.each([
    ['zh-CN', 1234567, '1234567'],
    ['en', 1234567, '1,234,567'],
  ] as const)('%s writes whole numbers: %d as %s', (language, value, shown) => {
    expect(formatNumber(value, language)).toBe(shown);
  });

  it.each([
    ['zh-CN', 2.25, '2.3'],
    ['en', 2.25, '2.3'],
    ['en', -0, '0.0'],
    ['en', 1234.56, '1,234.6'],
  ] as const)('%s writes one decimal: %d as %s', (language, value, shown) => {
    expect(formatOneDecimal(value, language)).toBe(shown);
  });

  it.each([
    ['zh-CN', '2024-03-01T20:30:00+00:00', '2024-03-01 20:30', '2024-03-01'],
    ['en', '2024-03-01T20:30:00+00:00', 'Mar 1, 2024, 8:30 PM', 'Mar 1, 2024'],
    ['en', 'not a time', 'not a time', 'not a time'],
  ] as const)('%s writes %s as %s', (language, timestamp, dateTime, date) => {
    vi.stubEnv('TZ', 'UTC');
    expect(formatDateTime(timestamp, language)).toBe(dateTime);
    expect(formatCalendarDate(timestamp.slice(0, 10), language)).toBe(date);
  });
});

describe('backend error texts', () => {
  it.each([
    ['主密码错误', 'Wrong master password'],
    ['应用已锁定', 'The app is locked'],
    ['数据库错误: database is locked', 'Database error: database is locked'],
    [
      '未找到记录: 6f1c2a5e-0000-4000-8000-000000000000',
      'Record not found: 6f1c2a5e-0000-4000-8000-000000000000',
    ],
    [
      '加密错误: 解密失败: authentication tag mismatch',
      'Encryption error: decryption failed: authentication tag mismatch',
    ],
    [
      '导入失败: 文档不是有效的 JSON（第 12 个字节处）',
      'Import failed: the document is not valid JSON (at byte 12)',
    ],
    [
      '导入失败: 第 3 个技能的字段 "level" 应为整数，而是字符串',
      'Import failed: the field "level" of skill 3 should be an integer but is a string',
    ],
    [
      '导入失败: 第 2 个分类的 "id" 与第 1 个分类相同: abc',
      'Import failed: category 2 has the same "id" as category 1: abc',
    ],
    ['导入失败: 文档缺少 "skills" 数组', 'Import failed: the document has no "skills" array'],
    [
      '导入失败: 第 1 个技能的字段 "category_id" 指向不存在的分类: x',
      'Import failed: the field "category_id" of skill 1 names a category that does not exist: x',
    ],
    [
      '备份已损坏: 文件不完整: 100 字节，应为 4096 字节',
      'The backup is damaged: the file is incomplete: 100 bytes instead of 4096',
    ],
    ['同步失败: 同步文件夹中的同步集已更换', 'Sync failed: the sync folder now holds another sync set'],
    ['名称过长（最多 200 个字符）', 'Name too long (at most 200 characters)'],
    ['图标过长（最多 16 个字符）', 'Icon too long (at most 16 characters)'],
    ['颜色值过长（最多 32 个字符）', 'Colour value too long (at most 32 characters)'],
    ['备注过长（最多 100000 个字符）', 'Notes too long (at most 100000 characters)'],
    [
      '导入失败: 第 2 个技能的字段 "notes": 备注过长（最多 100000 个字符）',
      'Import failed: the field "notes" of skill 2: Notes too long (at most 100000 characters)',
    ],
    [
      '导入失败: 第 1 个分类的字段 "created_at" 不是有效的时间戳: 2024-02-30T00:00:00Z',
      'Import failed: the field "created_at" of category 1 is not a valid timestamp: 2024-02-30T00:00:00Z',
    ],
    // An unknown detail is kept as the backend wrote it, an unknown text as it came.
    ['导入失败: 某个新的问题', 'Import failed: 某个新的问题'],
    ['完全未知的错误', '完全未知的错误'],
    ['', ''],
  ])('%s', (backend, english) => {
    expect(translateError(backend, 'en')).toBe(english);
    expect(translateError(backend, 'zh-CN')).toBe(backend);
  });
});

describe("the backend's error table", () => {
  const english = LANGUAGES.en.texts;
  // A detail for each placeholder: digits where only digits may stand, else a text the table
  // does not hold, so that it is kept as written.
  const detail = (name: string) => (['number', 'position', 'expected'].includes(name) ? '4096' : `<${name}>`);
  const filled = (text: Text) => String(text).replace(/\{(\w+)\}/g, (_, name: string) => detail(name));

  it.each(ERROR_TEXTS.map((row) => [row.key, row]))(
    '%s is recognised and shown in both languages',
    (_, row) => {
      const backend = filled(errorTextsZh[row.key]);
      expect(matchError(backend)).toMatchObject({ key: row.key, kind: row.kind });
      expect(translateError(backend, 'zh-CN')).toBe(backend);
      expect(translateError(backend, 'en')).toBe(filled(english[row.key]));
    },
  );

  it('gives each whole answer its kind, and none to a text it does not hold', () => {
    expect(errorKind('应用已锁定')).toBe('AppLocked');
    expect(errorKind('未找到记录: abc')).toBe('NotFound');
    expect(errorKind('名称过长（最多 200 个字符）')).toBe('TextTooLong');
    expect(errorKind('应用已锁定 ')).toBeNull();
    expect(errorKind('未找到记录: ')).toBeNull();
    expect(errorKind({ message: '应用已锁定' })).toBeNull();
  });

  it('takes only digits where a number stands', () => {
    expect(translateError('备份已损坏: 文件不完整: 1x 字节，应为 4096 字节', 'en')).toBe(
      'The backup is damaged: 文件不完整: 1x 字节，应为 4096 字节',
    );
  });

  it('makes an error text without its English one fail the type check', () => {
    const { 'error.locked': _left, ...rest } = english;
    // @ts-expect-error: every text of the backend's table needs its English text
    expect(() => catalogue(rest)).not.toThrow();
  });
});

describe('choosing the language', () => {
  const sent = () => invoke.mock.calls.map(([name, args]) => [name, args]);

  it.each([
    [{ language: 'en' }, 'en'],
    [{ language: 'zh-CN' }, 'zh-CN'],
    [{ language: 'fr' }, 'zh-CN'],
    [null, 'zh-CN'],
  ])('loads %j as %s', async (answer, language) => {
    invoke.mockResolvedValue(answer);
    const store = createPageStore();
    await loadLanguage(store);
    expect(store.getState().language).toBe(language);
    expect(sent()).toEqual([['get_preferences', {}]]);
  });

  it('keeps the default when the backend refuses', async () => {
    invoke.mockRejectedValue('应用尚未就绪');
    const store = createPageStore();
    await loadLanguage(store);
    expect(store.getState().language).toBe('zh-CN');
  });

  it('applies at once and stores the choice under "preferences"', async () => {
    const store = createPageStore();
    const saving = chooseLanguage(store, 'en');
    expect(store.getState().language).toBe('en');
    await saving;
    expect(sent()).toEqual([['save_preferences', { preferences: { language: 'en', contrast: 'system' } }]]);
  });

  it('goes back to the previous language when the save is refused, and says why', async () => {
    invoke.mockRejectedValue('数据库错误: disk I/O error');
    const store = createPageStore();
    await chooseLanguage(store, 'en');
    expect(store.getState().language).toBe('zh-CN');
    expect(store.getState().error).toBe('数据库错误: disk I/O error');
  });

  it('keeps <html lang> and the title with the choice', () => {
    const store = createPageStore();
    const stop = followLanguage(document, store);
    expect([document.documentElement.lang, document.title]).toEqual(['zh-CN', '星枝录']);
    store.getState().setLanguage('en');
    expect([document.documentElement.lang, document.title]).toEqual(['en', 'Lumenvine']);
    stop();
    store.getState().setLanguage('zh-CN');
    expect(document.title).toBe('Lumenvine');
  });

  it('switches the lock screen without a reload, and back to the same Chinese texts', async () => {
    render(<LockScreen />);
    const chinese = document.body.innerHTML;
    await act(() => {
      fireEvent.click(screen.getByRole('button', { name: 'English' }));
    });
    expect(screen.getByRole('button', { name: 'Unlock' })).toBeTruthy();
    expect(screen.getByPlaceholderText('Master password')).toBeTruthy();
    expect(screen.getByRole('group', { name: 'Language' })).toBeTruthy();
    await act(() => {
      fireEvent.click(screen.getByRole('button', { name: '中文' }));
    });
    expect(document.body.innerHTML).toBe(chinese);
    expect(sent()).toEqual([
      ['save_preferences', { preferences: { language: 'en', contrast: 'system' } }],
      ['save_preferences', { preferences: { language: 'zh-CN', contrast: 'system' } }],
    ]);
  });
});

describe('the high-contrast choice', () => {
  const sent = () => invoke.mock.calls.map(([name, args]) => [name, args]);

  it.each([
    [{ language: 'en', contrast: 'more' }, 'more'],
    [{ language: 'en', contrast: 'standard' }, 'standard'],
    [{ language: 'en', contrast: 'loud' }, 'system'],
    [{ language: 'en' }, 'system'], // an older backend
  ])('loads %j as %s', async (answer, contrast) => {
    invoke.mockResolvedValue(answer);
    const store = createPageStore();
    await loadLanguage(store);
    expect(store.getState().contrast).toBe(contrast);
  });

  it('is stored with the language, each save keeping the other, and drives data-contrast', async () => {
    const store = createPageStore();
    const stop = followContrast(document, store);
    expect(document.documentElement.dataset.contrast).toBeUndefined();
    await chooseContrast(store, 'more');
    expect(document.documentElement.dataset.contrast).toBe('more');
    await chooseLanguage(store, 'en');
    await chooseContrast(store, 'system');
    expect(document.documentElement.dataset.contrast).toBeUndefined();
    expect(sent()).toEqual([
      ['save_preferences', { preferences: { language: 'zh-CN', contrast: 'more' } }],
      ['save_preferences', { preferences: { language: 'en', contrast: 'more' } }],
      ['save_preferences', { preferences: { language: 'en', contrast: 'system' } }],
    ]);
    stop();
  });

  it('goes back to the previous choice when the save is refused', async () => {
    invoke.mockRejectedValue('数据库错误: disk I/O error');
    const store = createPageStore();
    await chooseContrast(store, 'standard');
    expect(store.getState().contrast).toBe('system');
    expect(store.getState().error).toBe('数据库错误: disk I/O error');
  });

  it('is a labelled select in the settings', async () => {
    const { SettingsPage } = await import('../src/pages/SettingsPage');
    invoke.mockImplementation(async (name: string) =>
      name === 'get_settings' ? { auto_lock_minutes: 5, max_level: 5 } : null,
    );
    render(<SettingsPage />);
    const select = screen.getByRole('combobox', { name: '高对比度' });
    expect([...(select as HTMLSelectElement).options].map((o) => o.textContent)).toEqual([
      '跟随系统',
      '开启',
      '关闭',
    ]);
  });
});
