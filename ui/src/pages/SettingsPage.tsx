import { Download, Trash } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';
import { errorText, exportData, getSettings, saveSettings, wipeAllData } from '../api';
import { ContrastSelect, LanguageSelect } from '../components/LanguageSwitch';
import { NumberField } from '../components/NumberField';
import { useConfirmation, useInFlight } from '../components/buttonState';
import { downloadBlob } from '../download';
import { APP_SETTINGS_DEFAULTS, APP_SETTINGS_RANGES } from '../generated/records';
import { useT } from '../i18n';
import { pageStore } from '../store';
import type { AppSettings } from '../types';
import { BackupSection } from './BackupSection';
import { DeletedSection } from './DeletedSection';
import { ImportButton } from './ImportButton';
import { PasswordChange } from './PasswordChange';
import { SyncSection } from './SyncSection';
import { WipeEverythingButton } from './WipeEverything';

const SAVED_MS = 2000;
const EXPORTED_MS = 2000;
const EXPORT_NAME = 'skills_export.json';

// Offers the text as a file download, byte for byte as received.
function downloadText(text: string, name: string, type: string) {
  downloadBlob(new Blob([text], { type }), name);
}

export function SettingsPage() {
  const [form, setForm] = useState<AppSettings>({ ...APP_SETTINGS_DEFAULTS });
  const [saved, setSaved] = useState(false);
  const t = useT();

  useEffect(() => {
    // A failed load is silent: the fields keep their initial values.
    getSettings().then(setForm, () => {});
  }, []);

  const showError = (reason: unknown) => pageStore.getState().setError(errorText(reason));
  // Each button does nothing while its own call is in flight.
  const [, saveOnce] = useInFlight();
  const [, exportOnce] = useInFlight();
  const [exported, showExported] = useConfirmation(EXPORTED_MS);
  const [, wipeOnce] = useInFlight();

  const save = () =>
    saveOnce(() =>
      saveSettings(form).then(() => {
        // The idle timer and the level scale follow the saved values at once.
        pageStore.getState().setAutoLockMinutes(form.auto_lock_minutes);
        pageStore.getState().setMaxLevel(form.max_level);
        setSaved(true);
        // Never cancelled: an earlier save's timer may end a later confirmation early.
        setTimeout(() => setSaved(false), SAVED_MS);
      }, showError),
    );

  const exportFile = () =>
    exportOnce(() =>
      exportData().then((text) => {
        downloadText(text, EXPORT_NAME, 'application/json');
        showExported(t('settings.exported'));
      }, showError),
    );

  // The page is kept, so the next setup opens this page again.
  const wipe = () =>
    wipeOnce(() => wipeAllData().then(() => pageStore.getState().setView('setup'), showError));

  return (
    <div class="page settings">
      <h1 class="page-title">{t('settings.title')}</h1>
      <div class="settings-column">
        <LanguageSelect id="language" />
        <ContrastSelect id="contrast" />
        <div>
          <label class="settings-label" for="auto-lock">
            {t('settings.autoLock')}
          </label>
          <NumberField
            id="auto-lock"
            min={APP_SETTINGS_RANGES.auto_lock_minutes.min}
            max={APP_SETTINGS_RANGES.auto_lock_minutes.max}
            fallback={APP_SETTINGS_DEFAULTS.auto_lock_minutes}
            value={form.auto_lock_minutes}
            onChange={(auto_lock_minutes) => setForm((f) => ({ ...f, auto_lock_minutes }))}
          />
        </div>
        <div>
          <label class="settings-label" for="max-level">
            {t('settings.maxLevel')}
          </label>
          <NumberField
            id="max-level"
            min={APP_SETTINGS_RANGES.max_level.min}
            max={APP_SETTINGS_RANGES.max_level.max}
            fallback={APP_SETTINGS_DEFAULTS.max_level}
            value={form.max_level}
            onChange={(max_level) => setForm((f) => ({ ...f, max_level }))}
          />
        </div>
        <button type="button" class="primary-button settings-save" onClick={save}>
          {t(saved ? 'settings.saved' : 'settings.save')}
        </button>
        <div class="divider" />
        <button type="button" class="export-button" onClick={exportFile}>
          <Download size={16} />
          {exported ?? t('settings.export')}
        </button>
        <ImportButton />
        <div class="divider" />
        <BackupSection />
        <div class="divider" />
        <DeletedSection />
        <div class="divider" />
        <SyncSection />
        <div class="divider" />
        <PasswordChange />
        <div class="divider" />
        <button type="button" class="wipe-button" onClick={wipe}>
          <Trash size={16} />
          {t('settings.wipe')}
        </button>
        <WipeEverythingButton />
      </div>
    </div>
  );
}
