import { describe, expect, it } from 'vitest';
import { passwordBits, strengthOf } from '../src/passwordStrength';

describe('password strength', () => {
  it.each([
    ['', 'weak'],
    ['aaaaaaaaaaaa', 'weak'],
    ['abcdefghijkl', 'weak'],
    ['123456789', 'weak'],
    ['correct', 'weak'],
    ['Summer2024', 'fair'],
    ['correct horse battery staple', 'strong'],
    ['k8#Vq2!mZp$7wL', 'strong'],
    ['星枝录的主密码很长很长', 'strong'],
  ] as const)('%s', (password, level) => {
    expect(strengthOf(passwordBits(password))).toBe(level);
  });

  it('costs less for repeats and runs than for as many varied characters', () => {
    expect(passwordBits('aaaaaaaa')).toBeLessThan(passwordBits('qmzwxtrk') / 2);
    expect(passwordBits('abcdefgh')).toBeLessThan(passwordBits('qmzwxtrk') / 2);
    expect(passwordBits('zyxwvuts')).toBe(passwordBits('abcdefgh'));
  });
});
