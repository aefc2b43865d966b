import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { discardWipeRecovery, errorText, getWipeRecovery, restoreWipeRecovery } from '../api';
import { formatDateTime, useT } from '../i18n';
import { pageStore } from '../store';
import type { WipeRecovery } from '../types';
import { useInFlight } from './buttonState';
import { ModalDialog } from './ModalDialog';

interface RestoreProps {
  onClose(): void;
}

// Asks for the master password that was in force before the wipe; a right one opens the
// main layout on the data as it was.
function RestoreDialog({ onClose }: RestoreProps) {
  const t = useT();
  const [password, setPassword] = useState('');
  const [busy, run] = useInFlight();
  const field = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => field.current?.focus(), []);

  const confirm = () =>
    run(() => {
      if (password === '') return;
      const { setError, setView, dataChanged } = pageStore.getState();
      return restoreWipeRecovery(password).then(
        () => {
          setError('');
          dataChanged();
          setView('main');
        },
        (reason: unknown) => setError(errorText(reason)),
      );
    });

  return (
    <ModalDialog title={t('recovery.restoreTitle')} width={420} onClose={onClose} describedBy="recovery-text">
      <form
        onSubmit={(event) => {
          event.preventDefault();
          confirm();
        }}
      >
        <div class="dialog-body">
          <p id="recovery-text">{t('recovery.restoreText')}</p>
          <label class="settings-label" for="recovery-password">
            {t('recovery.password')}
          </label>
          <input
            id="recovery-password"
            ref={field}
            class="field settings-field"
            type="password"
            autocomplete="current-password"
            value={password}
            onInput={(e) => setPassword(e.currentTarget.value)}
          />
        </div>
        <div class="dialog-footer">
          <button type="button" class="secondary-button" onClick={onClose}>
            {t('recovery.cancel')}
          </button>
          <button type="submit" class="primary-button dialog-save" aria-busy={busy}>
            {t('recovery.restore')}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}

interface DiscardProps {
  onClose(): void;
  onDiscarded(): void;
}

// Deleting for good cannot be undone: it is asked once more.
function DiscardDialog({ onClose, onDiscarded }: DiscardProps) {
  const t = useT();
  const [busy, run] = useInFlight();
  const discard = () =>
    run(() =>
      discardWipeRecovery().then(onDiscarded, (reason: unknown) =>
        pageStore.getState().setError(errorText(reason)),
      ),
    );
  return (
    <ModalDialog title={t('recovery.discardTitle')} width={420} onClose={onClose} describedBy="discard-text">
      <div class="dialog-body">
        <p id="discard-text">{t('recovery.discardText')}</p>
      </div>
      <div class="dialog-footer">
        <button type="button" class="secondary-button" onClick={onClose}>
          {t('recovery.cancel')}
        </button>
        <button type="button" class="danger-button dialog-save" aria-busy={busy} onClick={discard}>
          {t('recovery.discard')}
        </button>
      </div>
    </ModalDialog>
  );
}

// On the setup screen, for 30 days after a wipe: what the wipe kept, to restore or delete.
export function WipeRecoveryOffer() {
  const t = useT();
  const [recovery, setRecovery] = useState<WipeRecovery | null>(null);
  const [dialog, setDialog] = useState<'restore' | 'discard' | null>(null);

  useEffect(() => {
    let current = true;
    // An older backend has no such command: no offer then, and no message.
    getWipeRecovery().then(
      (found) => current && setRecovery(found && typeof found === 'object' ? found : null),
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);

  if (!recovery) return null;
  const text = t('recovery.offer', {
    categories: recovery.categories,
    skills: recovery.skills,
    date: formatDateTime(recovery.created_at),
  });
  return (
    <section class="recovery-offer" aria-label={text}>
      <p class="recovery-text">{text}</p>
      <div class="recovery-actions">
        <button type="button" class="primary-button recovery-button" onClick={() => setDialog('restore')}>
          {t('recovery.restore')}
        </button>
        <button type="button" class="secondary-button recovery-button" onClick={() => setDialog('discard')}>
          {t('recovery.discard')}
        </button>
      </div>
      {dialog === 'restore' && <RestoreDialog onClose={() => setDialog(null)} />}
      {dialog === 'discard' && (
        <DiscardDialog
          onClose={() => setDialog(null)}
          onDiscarded={() => {
            setDialog(null);
            setRecovery(null);
          }}
        />
      )}
    </section>
  );
}
