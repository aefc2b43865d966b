import { useState } from 'preact/hooks';
import { createRecoveryCode, errorText } from '../api';
import { useInFlight } from './buttonState';
import { useT } from '../i18n';
import { pageStore, usePageStore } from '../store';
import { RecoveryCodeDialog } from './RecoveryCodeDialog';

// Right after a master password is set, on the dashboard the user lands on: the one way back
// from a forgotten password, offered without standing in the way (settings offers it too).
export function RecoveryCodeOffer() {
  const t = useT();
  const offered = usePageStore((s) => s.offerRecoveryCode);
  const [code, setCode] = useState<string | null>(null);
  const [busy, run] = useInFlight();
  const putOff = () => pageStore.setState({ offerRecoveryCode: false });
  const create = () =>
    run(() =>
      createRecoveryCode().then(
        (answer) => setCode(answer.code),
        (reason: unknown) => pageStore.getState().setError(errorText(reason)),
      ),
    );
  if (!offered && code === null) return null;
  return (
    <>
      {offered && (
        <section class="integrity-banner recovery-offer" aria-label={t('recovery.create')}>
          <span>{t('recovery.offerText')}</span>
          <button type="button" class="secondary-button" aria-busy={busy} onClick={create}>
            {t('recovery.create')}
          </button>
          <button type="button" class="link-button" onClick={putOff}>
            {t('recovery.later')}
          </button>
        </section>
      )}
      {code !== null && (
        <RecoveryCodeDialog
          code={code}
          onClose={() => {
            setCode(null);
            putOff();
          }}
        />
      )}
    </>
  );
}
