import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { clipToCodePoints, limitedValue, maxUnits, TEXT_LIMITS } from '../src/textLimits';

describe('text limits', () => {
  it('are the backend table', () => {
    const source = readFileSync(resolve(import.meta.dirname, '../../src/models/text_limits.hpp'), 'utf8');
    const rows = [...source.matchAll(/\{"(\w+)", ([\d']+), "/g)].map((m) => [
      m[1],
      Number(m[2]?.replace(/'/g, '')),
    ]);
    expect(Object.fromEntries(rows)).toEqual(TEXT_LIMITS);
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
