// An estimate of a password's guessing cost in bits, from its character classes and length: each
// character is worth log2 of the pool its classes span, less for a repeat of the character just
// before it, a step of a run (abc, 321) or a character already used. No dictionary: a common
// word scores as its letters do.

export type Strength = 'weak' | 'fair' | 'strong';

// Lower case, upper case, digits, ASCII punctuation, and any other character (CJK, accents).
const POOLS: readonly [RegExp, number][] = [
  [/[a-z]/, 26],
  [/[A-Z]/, 26],
  [/\d/, 10],
  [/[ -/:-@[-`{-~]/, 33],
  [/[^ -~]/, 1000],
];

export function passwordBits(password: string): number {
  const full = Math.log2(POOLS.reduce((sum, [test, size]) => (test.test(password) ? sum + size : sum), 1));
  const seen = new Set<string>();
  let bits = 0;
  let previous = NaN;
  let step = 0;
  for (const ch of password) {
    const code = ch.codePointAt(0) ?? 0;
    const delta = code - previous;
    const run = Math.abs(delta) === 1 && (step === 0 || step === delta);
    bits += delta === 0 ? 1 : run ? 1.5 : seen.has(ch) ? full / 2 : full;
    step = Math.abs(delta) === 1 ? delta : 0;
    previous = code;
    seen.add(ch);
  }
  return Math.round(bits);
}

// Below 40 bits weak, below 64 fair.
export const strengthOf = (bits: number): Strength => (bits < 40 ? 'weak' : bits < 64 ? 'fair' : 'strong');
