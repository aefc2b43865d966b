import { useEffect, useState } from 'preact/hooks';
import {
  canChooseFolder,
  changeSyncPassword,
  chooseFolder,
  errorText,
  getSyncStatus,
  leaveSyncFolder,
  setDeviceName,
  setSyncFolder,
  syncNow,
} from '../api';
import { useConfirmation, useInFlight } from '../components/buttonState';
import { ModalDialog } from '../components/ModalDialog';
import { PasswordField, usePassword } from '../components/PasswordField';
import { useDraft, useUnsaved } from '../drafts';
import { formatDateTime, useT } from '../i18n';
import { translateError } from '../i18n/errors';
import { pageStore, usePageStore } from '../store';
import { announceSyncFolder, keepSyncNotices } from '../syncWatch';
import type { SyncStatus } from '../types';

const DONE_MS = 2000;

// The backend repeats its notice until the next round; the page shows it once per round that
// made it, however often the section is opened meanwhile.
const noticedRounds = new Set<string>();

interface StopDialogProps {
  onClose(): void;
  onConfirm(): void;
  busy: boolean;
}

// Asks before this machine stops syncing; says that the folder itself stays.
function StopDialog({ onClose, onConfirm, busy }: StopDialogProps) {
  const t = useT();
  return (
    <ModalDialog title={t('sync.stopTitle')} width={420} onClose={onClose} describedBy="sync-stop-text">
      <div class="dialog-body">
        <p id="sync-stop-text">{t('sync.stopText')}</p>
      </div>
      <div class="dialog-footer">
        <button type="button" class="secondary-button" onClick={onClose}>
          {t('sync.cancel')}
        </button>
        <button type="button" class="primary-button dialog-save" aria-busy={busy} onClick={onConfirm}>
          {t('sync.confirmStop')}
        </button>
      </div>
    </ModalDialog>
  );
}

// The folder to sync with: its absolute path typed in, or picked in the desktop's own chooser
// where the shell offers one; and the password of the set.
function FolderForm({ onSet, onError }: { onSet(): void; onError(reason: unknown): void }) {
  const t = useT();
  // A lock keeps the typed path, never the password.
  const [{ path }, setForm] = useDraft({ path: '' }, { slot: 'sync', opened: 'sync' });
  const setPath = (next: string) => setForm({ path: next });
  const [password, setPassword] = usePassword();
  // Off unless the user asks: a mistyped path or an unmounted stick must not become a new set.
  const [create, setCreate] = useState(false);
  const [busy, run] = useInFlight();
  const [, chooseOnce] = useInFlight();

  const choose = () =>
    chooseOnce(() =>
      chooseFolder(t('sync.chooseLabel')).then((chosen) => {
        if (typeof chosen === 'string') setPath(chosen);
      }, onError),
    );

  const start = () =>
    run(() => {
      if (path.trim() === '' || password === '') return;
      return setSyncFolder(path.trim(), password, create).then(() => {
        setPassword('');
        onSet();
      }, onError);
    });

  return (
    <form
      class="sync-form"
      onSubmit={(event) => {
        event.preventDefault();
        start();
      }}
    >
      <label class="settings-label" for="sync-path">
        {t('sync.path')}
      </label>
      <div class="sync-path-row">
        <input
          id="sync-path"
          class="field settings-field"
          type="text"
          autocomplete="off"
          spellcheck={false}
          required
          value={path}
          onInput={(e) => setPath(e.currentTarget.value)}
        />
        {canChooseFolder() && (
          <button type="button" class="secondary-button" aria-label={t('sync.chooseLabel')} onClick={choose}>
            {t('sync.choose')}
          </button>
        )}
      </div>
      <label class="sync-check">
        <input type="checkbox" checked={create} onChange={(e) => setCreate(e.currentTarget.checked)} />{' '}
        {t('sync.create')}
      </label>
      <PasswordField
        id="sync-password"
        label={t('sync.password')}
        required
        describedBy="sync-password-hint"
        value={password}
        onInput={setPassword}
      />
      <p id="sync-password-hint" class="field-hint">
        {t('sync.passwordHint')}
      </p>
      <button type="submit" class="export-button" aria-busy={busy}>
        {t('sync.start')}
      </button>
    </form>
  );
}

// Another device changed the set's password: the new one, and this device joins again keeping
// all it holds.
function RejoinForm({
  folder,
  onSet,
  onError,
}: {
  folder: string;
  onSet(): void;
  onError(reason: unknown): void;
}) {
  const t = useT();
  const [password, setPassword] = usePassword();
  const [busy, run] = useInFlight();
  const rejoin = () =>
    run(() => {
      if (password === '') return;
      return setSyncFolder(folder, password).then(() => {
        setPassword('');
        onSet();
      }, onError);
    });
  return (
    <form
      class="sync-form"
      onSubmit={(event) => {
        event.preventDefault();
        rejoin();
      }}
    >
      <p class="field-error" role="alert">
        {t('sync.passwordChanged')}
      </p>
      <PasswordField
        id="sync-rejoin-password"
        label={t('sync.newPassword')}
        required
        value={password}
        onInput={setPassword}
      />
      <button type="submit" class="export-button" aria-busy={busy}>
        {t('sync.rejoin')}
      </button>
    </form>
  );
}

// The set's own password, changed here: the current one, then the new one.
function ChangePasswordForm({ onDone, onError }: { onDone(): void; onError(reason: unknown): void }) {
  const t = useT();
  const [current, setCurrent] = usePassword();
  const [next, setNext] = usePassword();
  const [busy, run] = useInFlight();
  const change = () =>
    run(() => {
      if (current === '' || next === '') return;
      return changeSyncPassword(current, next).then(() => {
        setCurrent('');
        setNext('');
        onDone();
      }, onError);
    });
  return (
    <form
      class="sync-form"
      aria-labelledby="sync-change-title"
      onSubmit={(event) => {
        event.preventDefault();
        change();
      }}
    >
      <h3 id="sync-change-title" class="settings-label">
        {t('sync.changePassword')}
      </h3>
      <PasswordField
        id="sync-current-password"
        label={t('sync.currentPassword')}
        required
        value={current}
        onInput={setCurrent}
      />
      <PasswordField
        id="sync-next-password"
        label={t('sync.newPassword')}
        required
        describedBy="sync-change-hint"
        value={next}
        onInput={setNext}
      />
      <p id="sync-change-hint" class="field-hint">
        {t('sync.changePasswordHint')}
      </p>
      <button type="submit" class="secondary-button" aria-busy={busy}>
        {t('sync.changePassword')}
      </button>
    </form>
  );
}

// This device's name as the others show it in their merges; saved on its own.
function DeviceNameForm({
  name,
  onSaved,
  onError,
}: {
  name: string;
  onSaved(): void;
  onError(reason: unknown): void;
}) {
  const t = useT();
  const [typed, setTyped] = useState(name);
  const [busy, run] = useInFlight();
  useEffect(() => setTyped(name), [name]);
  const save = () =>
    run(() => {
      if (typed.trim() === '' || typed.trim() === name) return;
      return setDeviceName(typed.trim()).then(onSaved, onError);
    });
  return (
    <form
      class="sync-name-form"
      onSubmit={(event) => {
        event.preventDefault();
        save();
      }}
    >
      <label class="settings-label" for="sync-device-name">
        {t('sync.deviceName')}
      </label>
      <div class="sync-path-row">
        <input
          id="sync-device-name"
          class="field settings-field"
          type="text"
          autocomplete="off"
          maxLength={64}
          required
          value={typed}
          onInput={(e) => setTyped(e.currentTarget.value)}
        />
        <button type="submit" class="secondary-button" aria-busy={busy}>
          {t('sync.saveName')}
        </button>
      </div>
    </form>
  );
}

function StatusLines({ status, syncing }: { status: SyncStatus; syncing: boolean }) {
  const t = useT();
  const others = (status.device_names ?? []).slice(1);
  return (
    <>
      <p class="sync-folder">{t('sync.folder', { folder: status.folder ?? '' })}</p>
      {(syncing || status.running === true) && (
        <p class="settings-status" role="status">
          {t('sync.running')}
        </p>
      )}
      <p class="settings-status">
        {status.last_sync === null
          ? t('sync.never')
          : t('sync.last', { date: formatDateTime(status.last_sync) })}
        {' · '}
        {t('sync.devices', { count: status.devices })}
      </p>
      {status.skipped > 0 && <p class="settings-status">{t('sync.skipped', { count: status.skipped })}</p>}
      {others.length > 0 && (
        <p class="settings-status">
          {t('sync.otherDevices', { names: others.join(t('sync.nameSeparator')) })}
        </p>
      )}
    </>
  );
}

export function SyncSection() {
  const t = useT();
  const [status, setStatus] = useState<SyncStatus | null>(null);
  // The backend's last refusal, shown here in the chosen language until the next action.
  const [error, setError] = useState('');
  const [stopping, setStopping] = useState(false);
  const [done, showDone] = useConfirmation(DONE_MS);
  const [syncing, runSync] = useInFlight();
  const [leaving, runLeave] = useInFlight();
  const [changing, setChanging] = useState(false);
  const [saved, showSaved] = useConfirmation(DONE_MS);
  const [notice, setNotice] = useState('');
  const language = usePageStore((s) => s.language);
  // A sync that brought changes (here or by itself) moves the time and the device count too.
  const dataVersion = usePageStore((s) => s.dataVersion);
  const showError = (reason: unknown) => setError(errorText(reason));
  // Anything but a status (an older backend) shows nothing.
  const reload = () =>
    getSyncStatus().then((answer) => {
      const next = answer !== null && typeof answer === 'object' ? answer : null;
      keepSyncNotices(pageStore, next);
      setStatus(next);
      const round = `${next?.last_sync ?? ''}`;
      if (typeof next?.notice === 'string' && !noticedRounds.has(round)) {
        noticedRounds.add(round);
        setNotice(next.notice);
      }
    }, showError);

  useEffect(() => {
    reload();
  }, [dataVersion]);

  // Whatever the merge brought in shows at once in every page.
  const folderSet = () => {
    setError('');
    announceSyncFolder(window, true);
    pageStore.getState().dataChanged();
  };

  const syncAtOnce = () =>
    runSync(() => {
      setError('');
      return syncNow().then(({ received }) => {
        showDone(t('sync.done'));
        if (received > 0) pageStore.getState().dataChanged();
        return reload();
      }, showError);
    });

  const leave = () =>
    runLeave(() =>
      leaveSyncFolder().then(() => {
        setStopping(false);
        setError('');
        announceSyncFolder(window, false);
        return reload();
      }, showError),
    );

  return (
    <section class="settings-section" aria-labelledby="sync-title">
      <h2 id="sync-title" class="settings-section-title">
        {t('sync.title')}
      </h2>
      {status !== null && status.folder === null && (
        <>
          <p class="sync-none">{t('sync.none')}</p>
          <FolderForm onSet={folderSet} onError={showError} />
        </>
      )}
      {status !== null && status.folder !== null && typeof status.error === 'string' && (
        <RejoinForm folder={status.folder} onSet={folderSet} onError={showError} />
      )}
      {status !== null && status.folder !== null && (
        <>
          <StatusLines status={status} syncing={syncing} />
          {notice !== '' && (
            <p class="settings-status" role="status">
              {translateError(notice, language)}
            </p>
          )}
          <div class="sync-buttons">
            <button type="button" class="export-button" aria-busy={syncing} onClick={syncAtOnce}>
              {done ?? t('sync.now')}
            </button>
            <button type="button" class="secondary-button" onClick={() => setStopping(true)}>
              {t('sync.stop')}
            </button>
            <button
              type="button"
              class="secondary-button"
              aria-expanded={changing}
              aria-controls="sync-change-form"
              onClick={() => setChanging(!changing)}
            >
              {saved ?? t('sync.changePassword')}
            </button>
          </div>
          {status.device_names !== undefined && status.device_names.length > 0 && (
            <DeviceNameForm
              name={status.device_names[0] ?? ''}
              onSaved={() => {
                setError('');
                return reload();
              }}
              onError={showError}
            />
          )}
          {changing && (
            <div id="sync-change-form">
              <ChangePasswordForm
                onDone={() => {
                  setChanging(false);
                  setError('');
                  showSaved(t('sync.passwordSaved'));
                  reload();
                }}
                onError={showError}
              />
            </div>
          )}
        </>
      )}
      <p class="field-hint">{t('sync.masterApart')}</p>
      {error !== '' && (
        <p class="field-error" role="alert">
          {translateError(error, language)}
        </p>
      )}
      {stopping && <StopDialog busy={leaving} onClose={() => setStopping(false)} onConfirm={leave} />}
    </section>
  );
}
