import { ShieldX } from 'lucide-preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { errorText, wipeEverything } from '../api';
import { useInFlight } from '../components/buttonState';
import { ModalDialog } from '../components/ModalDialog';
import { useT } from '../i18n';
import { pageStore } from '../store';

interface DialogProps {
  onClose(): void;
}

// Nothing is kept, so the master password is asked first; a right one ends on the setup form.
function WipeEverythingDialog({ onClose }: DialogProps) {
  const t = useT();
  const [password, setPassword] = useState('');
  const [busy, run] = useInFlight();
  const field = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => field.current?.focus(), []);

  const confirm = () =>
    run(() => {
      if (password === '') return;
      const { setError, setView } = pageStore.getState();
      return wipeEverything(password).then(
        () => setView('setup'),
        (reason: unknown) => setError(errorText(reason)),
      );
    });

  return (
    <ModalDialog
      title={t('settings.wipeEverything')}
      width={420}
      onClose={onClose}
      describedBy="wipe-everything-text"
    >
      <form
        onSubmit={(event) => {
          event.preventDefault();
          confirm();
        }}
      >
        <div class="dialog-body">
          <p id="wipe-everything-text">{t('settings.wipeEverythingText')}</p>
          <label class="settings-label" for="wipe-everything-password">
            {t('settings.wipeEverythingPassword')}
          </label>
          <input
            id="wipe-everything-password"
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
            {t('settings.wipeEverythingCancel')}
          </button>
          <button type="submit" class="danger-button dialog-save" aria-busy={busy}>
            {t('settings.wipeEverythingConfirm')}
          </button>
        </div>
      </form>
    </ModalDialog>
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
