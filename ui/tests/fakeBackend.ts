// The backend as the page's tests play it: fixed answers by command name, and the calls made.
import { act } from '@testing-library/preact';
import { type Mock, vi } from 'vitest';

export type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;
export type Answers = Record<string, (args: Record<string, unknown>) => Promise<unknown>>;

/** Answers a command from `answers` first, then with its `fixed` answer, else with null. */
export function fakeBackend(fixed: Record<string, unknown>, answers: Answers = {}): Invoke {
  return async (name, args) => {
    const answer = answers[name];
    if (answer) return answer(args);
    return fixed[name] ?? null;
  };
}

/** The arguments of each call of `command`, in order. */
export function callsOf(invoke: Mock<Invoke>, command: string): Record<string, unknown>[] {
  return invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args);
}

/** Moves the fake clock on by `ms`, letting what falls due draw. */
export const elapse = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

/** Lets pending answers, and the loads and redraws they start, happen. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 3; i += 1) await elapse(0);
}
