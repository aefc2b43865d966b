// The category filter: a field that narrows the categories as the user types, chosen by
// keyboard or pointer, drawing only the options its list shows however many there are.
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CategoryFilter } from '../src/pages/CategoryFilter';
import { categoryMatches, filterWindow, SHOWN_OPTIONS } from '../src/pages/categoryFilterList';
import { pageStore } from '../src/store';
import type { SkillCategory } from '../src/types';

function category(i: number, name = `分类 ${i}`): SkillCategory {
  return {
    id: `c${i}`,
    name,
    icon: i % 2 === 0 ? '🎨' : '',
    color: '#ff9500',
    sort_order: i,
    created_at: '2024-01-01T00:00:00+00:00',
  };
}

const many = Array.from({ length: 10_000 }, (_, i) => category(i));

function draw(categories: readonly SkillCategory[], value = '', name = '筛选分类') {
  const onChange = vi.fn<(id: string) => void>();
  const view = render(<CategoryFilter categories={categories} value={value} onChange={onChange} />);
  const field = screen.getByRole('combobox', { name });
  return { ...view, field, onChange };
}

const optionTexts = () => screen.queryAllByRole('option').map((o) => o.textContent);
const activeText = (field: HTMLElement) =>
  document.getElementById(field.getAttribute('aria-activedescendant') ?? '')?.textContent;

afterEach(() => {
  cleanup();
  pageStore.setState({ language: 'zh-CN' });
});

describe('which categories match and which options are drawn', () => {
  it.each([
    ['', [0, 1, 2, 3]],
    ['go', [0, 2]],
    ['  GO ', [0, 2]], // case and surrounding spaces do not matter
    ['🎵', [3]],
    ['rust', []],
  ])('"%s" matches %j', (text, expected) => {
    expect(categoryMatches(['🛠 go', 'python', '📚 golang', '🎵 music'], text)).toEqual(expected);
  });

  it.each([
    ['the top', 0, 100, 0, { first: 0, end: SHOWN_OPTIONS + 4 }],
    ['the middle', 32 * 50, 100, 50, { first: 46, end: 50 + SHOWN_OPTIONS + 4 }],
    ['the end', 32 * 92, 100, 99, { first: 88, end: 100 }],
    ['fewer options than the list shows', 0, 3, 1, { first: 0, end: 3 }],
  ])('at %s, the options near the view', (_, top, count, active, { first, end }) => {
    const drawn = filterWindow(top, count, active);
    expect(drawn).toEqual(Array.from({ length: end - first }, (_, i) => first + i));
  });

  it('draws the active option too when the list is scrolled away from it', () => {
    expect(filterWindow(32 * 500, 1000, 3)).toEqual([3, ...filterWindow(32 * 500, 1000, -1)]);
    expect(filterWindow(0, 1000, 900).at(-1)).toBe(900);
  });
});

describe('the category filter', () => {
  it('shows the chosen category, or every category, while closed, and draws no option', () => {
    const { field, rerender, onChange } = draw(many);
    expect(field).toHaveProperty('value', '全部分类');
    expect(field.getAttribute('aria-expanded')).toBe('false');
    expect(screen.queryAllByRole('option')).toHaveLength(0);
    rerender(<CategoryFilter categories={many} value="c42" onChange={onChange} />);
    expect(field).toHaveProperty('value', '🎨 分类 42');
  });

  it('opens with the chosen category active, drawing a window of the ten thousand options', () => {
    const { field } = draw(many, 'c5000');
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    expect(field.getAttribute('aria-expanded')).toBe('true');
    const options = screen.getAllByRole('option');
    expect(options.length).toBeLessThanOrEqual(SHOWN_OPTIONS + 2 * 4 + 1);
    expect(activeText(field)).toBe('🎨 分类 5000');
    expect(options.find((o) => o.textContent === '🎨 分类 5000')?.getAttribute('aria-posinset')).toBe('5002');
    expect(options[0]?.getAttribute('aria-setsize')).toBe('10001');
  });

  it('narrows as the user types and takes the first match with Enter', () => {
    const { field, onChange } = draw(many);
    fireEvent.input(field, { target: { value: '分类 9999' } });
    expect(optionTexts()).toEqual(['全部分类', '分类 9999']);
    expect(activeText(field)).toBe('分类 9999');
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onChange).toHaveBeenCalledWith('c9999');
    expect(field.getAttribute('aria-expanded')).toBe('false');
  });

  it('moves with the arrows and the page keys within the list’s ends', () => {
    const { field, onChange } = draw(many.slice(0, 20));
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    expect(activeText(field)).toBe('全部分类');
    fireEvent.keyDown(field, { key: 'ArrowUp' });
    expect(activeText(field)).toBe('全部分类');
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    expect(activeText(field)).toBe('分类 1');
    fireEvent.keyDown(field, { key: 'PageDown' });
    fireEvent.keyDown(field, { key: 'PageDown' });
    fireEvent.keyDown(field, { key: 'PageDown' });
    expect(activeText(field)).toBe('分类 19');
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onChange).toHaveBeenLastCalledWith('c19');
  });

  it('closes on Escape without a change, and keeps the Escape from the page', () => {
    const { field, onChange } = draw(many, 'c3');
    const outside = vi.fn();
    document.addEventListener('keydown', outside);
    fireEvent.input(field, { target: { value: '分类 7' } });
    fireEvent.keyDown(field, { key: 'Escape' });
    document.removeEventListener('keydown', outside);
    expect(field.getAttribute('aria-expanded')).toBe('false');
    expect(field).toHaveProperty('value', '分类 3');
    expect(onChange).not.toHaveBeenCalled();
    expect(outside).not.toHaveBeenCalled();
  });

  it('chooses by a click, and “every category” clears the filter', () => {
    const { field, onChange } = draw(many.slice(0, 5), 'c2');
    fireEvent.click(field);
    fireEvent.click(screen.getByRole('option', { name: '分类 3' }));
    expect(onChange).toHaveBeenLastCalledWith('c3');
    fireEvent.click(field);
    fireEvent.click(screen.getByRole('option', { name: '全部分类' }));
    expect(onChange).toHaveBeenLastCalledWith('');
  });

  it('says when nothing matches, and names itself in English too', () => {
    const { field } = draw(many.slice(0, 5));
    fireEvent.input(field, { target: { value: 'zzz' } });
    expect(screen.getByRole('status').textContent).toBe('没有匹配的分类');
    cleanup();
    pageStore.setState({ language: 'en' });
    const english = draw(many.slice(0, 5), '', 'Filter by category').field;
    expect(english).toHaveProperty('value', 'All categories');
    fireEvent.input(english, { target: { value: 'zzz' } });
    expect(screen.getByRole('status').textContent).toBe('No matching category');
    expect(screen.getByRole('listbox', { name: 'Filter by category' })).toBeTruthy();
  });
});
