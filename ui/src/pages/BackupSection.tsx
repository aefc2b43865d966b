import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { createBackup, errorText, listBackups, restoreBackup } from '../api';
import { useConfirmation, useInFlight } from '../components/buttonState';
import { useDiscardGuard } from '../components/DiscardQuestion';
import { ModalDialog } from '../components/ModalDialog';
import { useUnsaved } from '../drafts';
import { formatDateTimeSeconds, formatOneDecimal, useT } from '../i18n';
import type { Key } from '../i18n/catalogue';
import { errorKind } from '../i18n/errorMatch';
import { pageStore, usePageStore } from '../store';
import type { BackupEntry, BackupReason } from '../types';

const DONE_MS = 2000;
const RESTORED_MS = 4000;

type ReasonKey = `backup.reason.${BackupReason}` & Key;

const REASON_TEXTS: Record<BackupReason, ReasonKey> = {
  manual: 'backup.reason.manual',
  daily: 'backup.reason.daily',
  changes: 'backup.reason.changes',
  before_import: 'backup.reason.before_import',
  before_restore: 'backup.reason.before_restore',
  before_password: 'backup.reason.before_password',
  before_sync_delete: 'backup.reason.before_sync_delete',
  before_wipe: 'backup.reason.before_wipe',
};

// The reason's key; none for an older file (null) or a reason this page does not know.
export function reasonKey(reason: BackupEntry['reason'] | undefined): ReasonKey | null {
  return reason && Object.hasOwn(REASON_TEXTS, reason) ? REASON_TEXTS[reason] : null;
}

// A file size in the units people read: bytes, KB or MB.
export function fileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${formatOneDecimal(bytes / 1024)} KB`;
  return `${formatOneDecimal(bytes / (1024 * 1024))} MB`;
}

interface RestoreDialogProps {
  entry: BackupEntry;
  onClose(): void;
  onRestored(counts: { categories: number; skills: number }): void;
}

// Asks before a restore replaces everything; for a backup of another key, asks for the master
// password that was in force when it was made.
function RestoreDialog({ entry, onClose, onRestored }: RestoreDialogProps) {
  const t = useT();
  const [needsPassword, setNeedsPassword] = useState(false);
  const [password, setPassword] = useState('');
  const [busy, run] = useInFlight();
  const passwordField = useRef<HTMLInputElement>(null);
  // The password alone is typed here, and no password outlives the session.
  useUnsaved(password !== '', () => setPassword(''));
  const [requestClose, question] = useDiscardGuard(password !== '', onClose);
  useLayoutEffect(() => {
    if (needsPassword) passwordField.current?.focus();
  }, [needsPassword]);

  const confirm = () =>
    run(async () => {
      try {
        const counts = await restoreBackup(entry.id, needsPassword ? password : undefined);
        onRestored(counts);
      } catch (reason) {
        if (!needsPassword && errorKind(reason) === 'BackupPasswordNeeded') {
          setNeedsPassword(true);
          return;
        }
        pageStore.getState().setError(errorText(reason));
      }
    });

  const date = formatDateTimeSeconds(entry.created_at);
  return (
    <ModalDialog
      title={t('backup.confirmTitle')}
      width={420}
      onClose={requestClose}
      onSave={confirm}
      describedBy="restore-text"
    >
      {question}
      <form
        onSubmit={(event) => {
          event.preventDefault();
          confirm();
        }}
      >
        <div class="dialog-body">
          <p id="restore-text">{t(needsPassword ? 'backup.passwordText' : 'backup.confirmText', { date })}</p>
          {needsPassword && (
            <>
              <label class="settings-label" for="backup-password">
                {t('backup.password')}
              </label>
              <input
                id="backup-password"
                ref={passwordField}
                class="field settings-field"
                type="password"
                autocomplete="off"
                value={password}
                onInput={(e) => setPassword(e.currentTarget.value)}
              />
            </>
          )}
        </div>
        <div class="dialog-footer">
          <button type="button" class="secondary-button" onClick={requestClose}>
            {t('backup.cancel')}
          </button>
          <button type="submit" class="primary-button dialog-save" aria-busy={busy}>
            {t('backup.confirm')}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}

export function BackupSection() {
  const t = useT();
  const [backups, setBackups] = useState<BackupEntry[]>([]);
  const [restoring, setRestoring] = useState<BackupEntry | null>(null);
  const [done, showDone] = useConfirmation(DONE_MS);
  const [restored, showRestored] = useConfirmation(RESTORED_MS);
  const [busy, run] = useInFlight();
  const showError = (reason: unknown) => pageStore.getState().setError(errorText(reason));
  // Anything but a list (an older backend) shows as none.
  const reload = () => listBackups().then((list) => setBackups(Array.isArray(list) ? list : []), showError);

  // An import, a restore or a sync that deleted records made a backup of its own.
  const dataVersion = usePageStore((s) => s.dataVersion);
  useEffect(() => {
    reload();
  }, [dataVersion]);

  const backUpNow = () =>
    run(() =>
      createBackup().then(() => {
        showDone(t('backup.done'));
        return reload();
      }, showError),
    );

  return (
    <section class="settings-section" aria-labelledby="backup-title">
      <h2 id="backup-title" class="settings-section-title" tabIndex={-1}>
        {t('backup.title')}
      </h2>
      <button type="button" class="export-button" aria-busy={busy} onClick={backUpNow}>
        {done ?? t('backup.now')}
      </button>
      <p role="status" class="settings-status">
        {restored}
      </p>
      {backups.length === 0 ? (
        <p class="empty-hint">{t('backup.none')}</p>
      ) : (
        <ul class="backup-list">
          {backups.map((entry) => {
            const date = formatDateTimeSeconds(entry.created_at);
            const reason = reasonKey(entry.reason);
            return (
              <li key={entry.id} class="backup-item">
                <span>
                  <span class="backup-when">{date}</span>{' '}
                  {reason && <span class="backup-reason">{t(reason)}</span>}{' '}
                  {t('backup.entry', {
                    categories: entry.categories,
                    skills: entry.skills,
                    size: fileSize(entry.bytes),
                  })}
                  {entry.old_password && (
                    <span class="backup-old-password"> · {t('backup.oldPassword')}</span>
                  )}
                </span>
                <button
                  type="button"
                  class="secondary-button"
                  aria-label={t('backup.restoreLabel', { date })}
                  onClick={() => setRestoring(entry)}
                >
                  {t('backup.restore')}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {restoring && (
        <RestoreDialog
          entry={restoring}
          onClose={() => setRestoring(null)}
          onRestored={(counts) => {
            setRestoring(null);
            showRestored(t('backup.restored', counts));
            pageStore.getState().dataChanged();
            reload();
          }}
        />
      )}
    </section>
  );
}
