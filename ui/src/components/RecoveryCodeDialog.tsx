import { useT } from '../i18n';
import { ModalDialog } from './ModalDialog';

// Set on the root while printing: the print style shows the code alone.
const PRINTING_CLASS = 'print-recovery';

// Shows a new recovery code once, with copy and print.
export function RecoveryCodeDialog({ code, onClose }: { code: string; onClose(): void }) {
  const t = useT();
  const print = () => {
    document.documentElement.classList.add(PRINTING_CLASS);
    window.print();
    document.documentElement.classList.remove(PRINTING_CLASS);
  };
  return (
    <ModalDialog title={t('recovery.title')} width={460} onClose={onClose} describedBy="recovery-text">
      <div class="dialog-body">
        <p id="recovery-text">{t('recovery.showText')}</p>
        <output class="recovery-code">{code}</output>
      </div>
      <div class="dialog-footer">
        <button
          type="button"
          class="secondary-button"
          onClick={() => navigator.clipboard?.writeText(code).catch(() => {})}
        >
          {t('recovery.copy')}
        </button>
        <button type="button" class="secondary-button" onClick={print}>
          {t('recovery.print')}
        </button>
        <button type="button" class="primary-button dialog-save" onClick={onClose}>
          {t('dialog.close')}
        </button>
      </div>
    </ModalDialog>
  );
}
