import { Eye, EyeOff, TreePine } from 'lucide-preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import {
  checkHasMasterPassword,
  errorText,
  setupMasterPassword,
  unlock,
  unlockWithRecoveryCode,
} from '../api';
import { useT } from '../i18n';
import { pageStore, usePageStore } from '../store';
import { LanguageSwitch } from './LanguageSwitch';
import { PasswordStrength } from './PasswordStrength';
import { RecoveryCodeDialog } from './RecoveryCodeDialog';
import { useInFlight } from './buttonState';
import { WipeRecoveryOffer } from './WipeRecoveryOffer';

// What the form is for: the password of the view, or a recovery code and a new password.
type Form = 'password' | 'recovery';

export function LockScreen() {
  const view = usePageStore((s) => s.view);
  const t = useT();
  const [form, setForm] = useState<Form>('password');
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [visible, setVisible] = useState(false);
  const [busy, setBusy] = useState(false);
  // After a recovery the fresh code; closing it opens the app.
  const [shownCode, setShownCode] = useState<string | null>(null);
  const passwordField = useRef<HTMLInputElement>(null);
  const codeField = useRef<HTMLInputElement>(null);
  const confirmationField = useRef<HTMLInputElement>(null);
  // A second Enter or click while the call runs would start a second Argon2 run.
  const [, once] = useInFlight();

  const recovering = form === 'recovery';
  // At once as the form is put in: focus moved after the first paint would take a field the
  // user (or a quick test) had already clicked into, and an Enter there would not submit.
  useLayoutEffect(() => (recovering ? codeField : passwordField).current?.focus(), [recovering]);

  const setup = view === 'setup';
  const choosing = setup || recovering;
  // Both fields follow the one visibility flag.
  const fieldType = visible ? ({ type: 'text' } as const) : ({ type: 'password' } as const);

  const open = () => {
    const { setError, setView } = pageStore.getState();
    // An earlier refusal (a wrong password) no longer applies.
    setError('');
    setView('main');
  };

  const send = async () => {
    const { setError, setView } = pageStore.getState();
    setBusy(true);
    try {
      if (recovering) {
        const answer = await unlockWithRecoveryCode(code, password);
        setCode('');
        setShownCode(answer.code);
      } else if (setup) {
        // The answer that chose this form may be stale (another window set a password since):
        // setting one over a stored one would be refused, or worse, so ask again first.
        if (await checkHasMasterPassword()) {
          setView('unlock');
          return;
        }
        await setupMasterPassword(password);
        open();
      } else {
        await unlock(password);
        open();
      }
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setBusy(false);
    }
  };

  const submit = () =>
    once(() => {
      if (password === '' || (recovering && code === '')) return;
      if (choosing && password !== confirmation) {
        pageStore.getState().setError(t('lock.mismatch'));
        return;
      }
      return send();
    });

  const ToggleIcon = visible ? EyeOff : Eye;
  const hint = recovering ? 'lock.forgot' : setup ? 'lock.setupHint' : 'lock.unlockHint';
  const action = setup ? 'lock.create' : 'lock.unlock';

  return (
    <div class="lock-screen">
      <div class="lock-content">
        <div class="lock-emblem">
          <TreePine size={32} color="#fff" />
        </div>
        <h1 class="lock-title">{t('app.name')}</h1>
        <p class="lock-hint">{t(hint)}</p>
        {recovering && (
          <input
            ref={codeField}
            class="lock-field"
            type="text"
            autocomplete="off"
            spellcheck={false}
            placeholder={t('recovery.title')}
            value={code}
            onInput={(e) => setCode(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') passwordField.current?.focus();
            }}
          />
        )}
        <div class="password-wrap">
          <input
            ref={passwordField}
            class="lock-field password-field"
            {...fieldType}
            placeholder={t(recovering ? 'password.new' : 'lock.password')}
            value={password}
            onInput={(e) => setPassword(e.currentTarget.value)}
            onKeyDown={(e) => {
              // When choosing a password Enter moves on to the confirmation, which submits.
              if (e.key !== 'Enter') return;
              if (choosing) confirmationField.current?.focus();
              else submit();
            }}
          />
          {choosing && (
            <input
              ref={confirmationField}
              class="lock-field"
              {...fieldType}
              placeholder={t('lock.confirm')}
              value={confirmation}
              onInput={(e) => setConfirmation(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') submit();
              }}
            />
          )}
          {/* After the fields in Tab order, so Tab goes from one field to the next. */}
          <button
            type="button"
            class="icon-button visibility-toggle"
            aria-label={t(visible ? 'lock.hide' : 'lock.show')}
            aria-pressed={visible}
            onClick={() => setVisible((v) => !v)}
          >
            <ToggleIcon size={18} />
          </button>
        </div>
        {choosing && <PasswordStrength password={password} />}
        <button
          class="primary-button lock-button"
          type="button"
          disabled={busy}
          aria-busy={busy}
          onClick={submit}
        >
          {t(busy ? 'lock.busy' : action)}
        </button>
        {setup && <WipeRecoveryOffer />}
        {!setup && (
          <button
            type="button"
            class="link-button"
            onClick={() => setForm(recovering ? 'password' : 'recovery')}
          >
            {t(recovering ? 'dialog.cancel' : 'lock.forgot')}
          </button>
        )}
        <LanguageSwitch />
      </div>
      {shownCode !== null && <RecoveryCodeDialog code={shownCode} onClose={open} />}
    </div>
  );
}
