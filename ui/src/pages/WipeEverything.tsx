import { ShieldX } from 'lucide-preact';
import { useState } from 'preact/hooks';
import { errorText, wipeEverything } from '../api';
import { PasswordDialog } from '../components/ConfirmDialogs';
import { useT } from '../i18n';
import { pageStore } from '../store';

// Nothing is kept, so the master password is asked first; a right one ends on the setup form.
function WipeEverythingDialog({ onClose }: { onClose(): void }) {
  const t = useT();
  return (
    <PasswordDialog
      title={t('settings.wipeEverything')}
      text={t('settings.wipeEverythingText')}
      label={t('settings.wipeEverythingPassword')}
      cancel={t('settings.wipeEverythingCancel')}
      confirm={t('settings.wipeEverythingConfirm')}
      danger
      onClose={onClose}
      onConfirm={(password) => {
        const { setError, setView } = pageStore.getState();
        return wipeEverything(password).then(
          () => setView('setup'),
          (reason: unknown) => setError(errorText(reason)),
        );
      }}
    />
  );
}

// Beside the wipe (which keeps one backup to undo it): the wipe that keeps nothing.
export function WipeEverythingButton() {
  const t = useT();
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" class="wipe-all-button" onClick={() => setOpen(true)}>
        <ShieldX size={16} />
        {t('settings.wipeEverything')}
      </button>
      {open && <WipeEverythingDialog onClose={() => setOpen(false)} />}
    </>
  );
}
