import { useEffect, useRef, useState } from 'preact/hooks';

// A confirmation shown in a button for a while. A newer one replaces an older one and
// lasts its full time.
export function useConfirmation(ms: number): [string | null, (text: string) => void] {
  const [text, setText] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const show = (next: string) => {
    clearTimeout(timer.current);
    setText(next);
    timer.current = setTimeout(() => setText(null), ms);
  };
  return [text, show];
}

// One press, one action: a press while the previous action is still in flight does nothing.
// The action handles its own failure; one that sends nothing (a refused form) returns
// nothing and holds nothing up.
export function useInFlight(): [boolean, (action: () => Promise<unknown> | void) => void] {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const run = (action: () => Promise<unknown> | void) => {
    if (running.current) return;
    const pending = action();
    if (!pending) return;
    running.current = true;
    setBusy(true);
    const done = () => {
      running.current = false;
      setBusy(false);
    };
    pending.then(done, done);
  };
  return [busy, run];
}
