import { useState } from 'preact/hooks';
import { changeMasterPassword, createRecoveryCode, errorText } from '../api';
import { RecoveryCodeDialog } from '../components/RecoveryCodeDialog';
import { PasswordField } from '../components/PasswordField';
import { PasswordStrength } from '../components/PasswordStrength';
import { useConfirmation, useInFlight } from '../components/buttonState';
import { useUnsaved } from '../drafts';
import { useT } from '../i18n';
import { pageStore } from '../store';

const DONE_MS = 2000;

export function PasswordChange() {
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const clear = () => {
    setCurrent('');
    setNext('');
    setConfirmation('');
  };
  // Closing the window asks while something is typed; a lock forgets it (passwords only).
  useUnsaved(current + next + confirmation !== '', clear);
  const [done, showDone] = useConfirmation(DONE_MS);
  const [busy, run] = useInFlight();
  const [code, setCode] = useState<string | null>(null);
  const t = useT();

  const submit = () => {
    // Like the setup form: an empty new password is not offered to the backend.
    if (busy || next === '') return;
    const { setError } = pageStore.getState();
    if (next !== confirmation) {
      setError(t('lock.mismatch'));
      return;
    }
    run(async () => {
      try {
        await changeMasterPassword(current, next);
        clear();
        showDone(t('password.changed'));
      } catch (reason) {
        setError(errorText(reason));
      }
    });
  };

  return (
    <form
      class="settings-section"
      aria-labelledby="password-title"
      aria-busy={busy}
      onSubmit={(event) => {
        event.preventDefault();
        submit();
      }}
    >
      <h2 id="password-title" class="settings-section-title">
        {t('password.title')}
      </h2>
      <PasswordField
        id="current-password"
        label={t('password.current')}
        value={current}
        autocomplete="current-password"
        onInput={setCurrent}
      />
      <PasswordField
        id="new-password"
        label={t('password.new')}
        value={next}
        autocomplete="new-password"
        onInput={setNext}
      />
      <PasswordStrength password={next} />
      <PasswordField
        id="confirm-password"
        label={t('password.confirm')}
        value={confirmation}
        autocomplete="new-password"
        onInput={setConfirmation}
      />
      <button type="submit" class="primary-button settings-save" aria-busy={busy}>
        {done ?? t('password.submit')}
      </button>
      {/* Every value moves to the new key: on a large tree that takes a moment. */}
      <p class="strength-text" aria-live="polite">
        {busy ? t('lock.busy') : ''}
      </p>
      {/* A new code, shown once; any earlier one stops working. */}
      <button
        type="button"
        class="export-button"
        onClick={() =>
          run(() =>
            createRecoveryCode().then(
              (answer) => setCode(answer.code),
              (reason: unknown) => pageStore.getState().setError(errorText(reason)),
            ),
          )
        }
      >
        {t('recovery.create')}
      </button>
      {code !== null && <RecoveryCodeDialog code={code} onClose={() => setCode(null)} />}
    </form>
  );
}
