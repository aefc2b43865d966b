import { useState } from 'preact/hooks';
import { changeMasterPassword, errorText } from '../api';
import { useConfirmation, useInFlight } from '../components/buttonState';
import { useUnsaved } from '../drafts';
import { useT } from '../i18n';
import { pageStore } from '../store';

const DONE_MS = 2000;

interface PasswordFieldProps {
  id: string;
  label: string;
  value: string;
  autocomplete: string;
  onInput(value: string): void;
}

function PasswordField({ id, label, value, autocomplete, onInput }: PasswordFieldProps) {
  return (
    <div>
      <label class="settings-label" for={id}>
        {label}
      </label>
      <input
        id={id}
        class="field settings-field"
        type="password"
        autocomplete={autocomplete}
        value={value}
        onInput={(e) => onInput(e.currentTarget.value)}
      />
    </div>
  );
}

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
    </form>
  );
}
