import { Eye, EyeOff, TreePine } from 'lucide-preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { errorText, setupMasterPassword, unlock } from '../api';
import { useT } from '../i18n';
import { pageStore, usePageStore } from '../store';
import { LanguageSwitch } from './LanguageSwitch';
import { useInFlight } from './buttonState';
import { WipeRecoveryOffer } from './WipeRecoveryOffer';

export function LockScreen() {
  const view = usePageStore((s) => s.view);
  const t = useT();
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [visible, setVisible] = useState(false);
  const [busy, setBusy] = useState(false);
  const passwordField = useRef<HTMLInputElement>(null);
  const confirmationField = useRef<HTMLInputElement>(null);
  // A second Enter or click while the call runs would start a second Argon2 run.
  const [, once] = useInFlight();

  // At once as the form is put in: focus moved after the first paint would take a field the
  // user (or a quick test) had already clicked into, and an Enter there would not submit.
  useLayoutEffect(() => passwordField.current?.focus(), []);

  const setup = view === 'setup';
  // Both fields follow the one visibility flag.
  const fieldType = visible ? ({ type: 'text' } as const) : ({ type: 'password' } as const);

  const send = async () => {
    const { setError, setView } = pageStore.getState();
    setBusy(true);
    try {
      await (setup ? setupMasterPassword(password) : unlock(password));
      // An earlier refusal (a wrong password) no longer applies.
      setError('');
      setView('main');
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setBusy(false);
    }
  };

  const submit = () =>
    once(() => {
      if (password === '') return;
      if (setup && password !== confirmation) {
        pageStore.getState().setError(t('lock.mismatch'));
        return;
      }
      return send();
    });

  const ToggleIcon = visible ? EyeOff : Eye;

  return (
    <div class="lock-screen">
      <div class="lock-content">
        <div class="lock-emblem">
          <TreePine size={32} color="#fff" />
        </div>
        <h1 class="lock-title">{t('app.name')}</h1>
        <p class="lock-hint">{t(setup ? 'lock.setupHint' : 'lock.unlockHint')}</p>
        <div class="password-wrap">
          <input
            ref={passwordField}
            class="lock-field password-field"
            {...fieldType}
            placeholder={t('lock.password')}
            value={password}
            onInput={(e) => setPassword(e.currentTarget.value)}
            onKeyDown={(e) => {
              // In setup mode Enter moves on to the confirmation, which submits.
              if (e.key !== 'Enter') return;
              if (setup) confirmationField.current?.focus();
              else submit();
            }}
          />
          {setup && (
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
        <button class="primary-button lock-button" type="button" disabled={busy} onClick={submit}>
          {t(busy ? 'lock.busy' : setup ? 'lock.create' : 'lock.unlock')}
        </button>
        {setup && <WipeRecoveryOffer />}
        <LanguageSwitch />
      </div>
    </div>
  );
}
