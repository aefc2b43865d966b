import { describe, expect, it } from 'vitest';
import { SKILL_CATEGORY_MAX_LENGTHS, SKILL_MAX_LENGTHS } from '../src/generated/records';
import { clipToCodePoints, limitedValue, maxUnits, TEXT_LIMITS } from '../src/textLimits';

describe('text limits', () => {
  it('are the backend field tables, one size for a name of either record', () => {
    // The generated file is checked against the C++ tables by the build's own test.
    expect(SKILL_CATEGORY_MAX_LENGTHS.name).toBe(SKILL_MAX_LENGTHS.name);
    expect(TEXT_LIMITS).toEqual({ ...SKILL_CATEGORY_MAX_LENGTHS, ...SKILL_MAX_LENGTHS });
    expect(Object.keys(TEXT_LIMITS).sort()).toEqual(['color', 'icon', 'name', 'notes']);
  });

  it.each([
    ['abc', 2, 'ab'],
    ['abc', 3, 'abc'],
    ['🦀🦀🦀', 2, '🦀🦀'], // six UTF-16 units, three code points
    ['a🦀b', 2, 'a🦀'],
    ['名名名', 3, '名名名'],
    ['', 0, ''],
  ])('%s cut at %i code points is %s', (text, limit, clipped) => {
    expect(clipToCodePoints(text, limit)).toBe(clipped);
  });

  it('let a field take every text the backend takes, and no more', () => {
    const input = document.createElement('input');
    input.maxLength = maxUnits('name');
    input.value = '🦀'.repeat(200); // 400 units: within maxLength, 200 code points
    expect(limitedValue('name', input)).toBe('🦀'.repeat(200));
    input.value = 'x'.repeat(201);
    expect(limitedValue('name', input)).toBe('x'.repeat(200));
    expect(input.value).toBe('x'.repeat(200));
  });
});
