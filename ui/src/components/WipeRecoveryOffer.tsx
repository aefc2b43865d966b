import { useEffect, useState } from 'preact/hooks';
import { discardWipeRecovery, errorText, getWipeRecovery, restoreWipeRecovery } from '../api';
import { formatDateTime, useT } from '../i18n';
import { pageStore } from '../store';
import type { WipeRecovery } from '../types';
import { useInFlight } from './buttonState';
import { ConfirmDialog, PasswordDialog } from './ConfirmDialogs';

// Asks for the master password that was in force before the wipe; a right one opens the
// main layout on the data as it was.
function RestoreDialog({ onClose }: { onClose(): void }) {
  const t = useT();
  return (
    <PasswordDialog
      title={t('recovery.restoreTitle')}
      text={t('recovery.restoreText')}
      label={t('recovery.password')}
      cancel={t('recovery.cancel')}
      confirm={t('recovery.restore')}
      onClose={onClose}
      onConfirm={(password) => {
        const { setError, setView, dataChanged } = pageStore.getState();
        return restoreWipeRecovery(password).then(
          () => {
            setError('');
            dataChanged();
            setView('main');
          },
          (reason: unknown) => setError(errorText(reason)),
        );
      }}
    />
  );
}

// Deleting for good cannot be undone: it is asked once more.
function DiscardDialog({ onClose, onDiscarded }: { onClose(): void; onDiscarded(): void }) {
  const t = useT();
  const [busy, run] = useInFlight();
  return (
    <ConfirmDialog
      title={t('recovery.discardTitle')}
      text={t('recovery.discardText')}
      cancel={t('recovery.cancel')}
      confirm={t('recovery.discard')}
      danger
      busy={busy}
      onClose={onClose}
      onConfirm={() =>
        run(() =>
          discardWipeRecovery().then(onDiscarded, (reason: unknown) =>
            pageStore.getState().setError(errorText(reason)),
          ),
        )
      }
    />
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
