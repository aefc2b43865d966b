import { useEffect, useLayoutEffect, useState } from 'preact/hooks';
import { closeWindow } from '../api';
import { answered, questionShown, watchCloseRequests } from '../drafts';
import { useT } from '../i18n';
import { ModalDialog } from './ModalDialog';

interface DiscardQuestionProps {
  onDiscard(): void;
  onKeep(): void;
}

// "Discard unsaved changes?", over whatever asked it. Keep editing is the first button and has
// the focus, so a hurried Enter or Escape loses nothing. Discard also closes the window when the
// shell asked to close it meanwhile.
export function DiscardQuestion({ onDiscard, onKeep }: DiscardQuestionProps) {
  const t = useT();
  // Counted from the moment it is drawn until it goes (a passive cleanup would wait for a paint).
  useLayoutEffect(questionShown, []);
  const answer = (discard: boolean) => {
    const close = answered(discard);
    (discard ? onDiscard : onKeep)();
    if (close) void closeWindow().catch(() => {});
  };
  return (
    <ModalDialog title={t('discard.question')} width={360} onClose={() => answer(false)} alert>
      <div class="dialog-footer">
        <button type="button" class="secondary-button" onClick={() => answer(false)}>
          {t('discard.keep')}
        </button>
        <button type="button" class="secondary-button discard-button" onClick={() => answer(true)}>
          {t('discard.confirm')}
        </button>
      </div>
    </ModalDialog>
  );
}

/**
 * Closing a form: at once without changes, else after the question. Returns the close to call
 * and the question to draw while it shows.
 */
export function useDiscardGuard(changed: boolean, close: () => void) {
  const [asking, setAsking] = useState(false);
  const request = () => (changed ? setAsking(true) : close());
  const question = asking && <DiscardQuestion onDiscard={close} onKeep={() => setAsking(false)} />;
  return [request, question] as const;
}

// The question the shell's close request raises when no dialog is asking already.
export function WindowCloseQuestion() {
  const [asking, setAsking] = useState(false);
  useEffect(() => watchCloseRequests(window, () => setAsking(true)), []);
  const done = () => setAsking(false);
  return asking ? <DiscardQuestion onDiscard={done} onKeep={done} /> : null;
}
