import { Download, Trash } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';
import { errorText, exportData, getSettings, saveSettings, wipeAllData } from '../api';
import { NumberField } from '../components/NumberField';
import { useInFlight } from '../components/buttonState';
import { pageStore } from '../store';
import type { AppSettings } from '../types';
import { ImportButton } from './ImportButton';
import { PasswordChange } from './PasswordChange';

const SAVED_MS = 2000;
const EXPORT_NAME = 'skills_export.json';

// Offers the text as a file download, byte for byte as received.
function downloadText(text: string, name: string, type: string) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.click();
  URL.revokeObjectURL(url);
}

export function SettingsPage() {
  const [form, setForm] = useState<AppSettings>({ auto_lock_minutes: 5, max_level: 5 });
  const [saved, setSaved] = useState(false);

  useEffect(() => {
    // A failed load is silent: the fields keep their initial values.
    getSettings().then(setForm, () => {});
  }, []);

  const showError = (reason: unknown) => pageStore.getState().setError(errorText(reason));
  // Each button does nothing while its own call is in flight.
  const [, saveOnce] = useInFlight();
  const [, exportOnce] = useInFlight();
  const [, wipeOnce] = useInFlight();

  const save = () =>
    saveOnce(() =>
      saveSettings(form).then(() => {
        // The idle timer follows the saved value at once.
        pageStore.getState().setAutoLockMinutes(form.auto_lock_minutes);
        setSaved(true);
        // Never cancelled: an earlier save's timer may end a later confirmation early.
        setTimeout(() => setSaved(false), SAVED_MS);
      }, showError),
    );

  const exportFile = () =>
    exportOnce(() =>
      exportData().then((text) => downloadText(text, EXPORT_NAME, 'application/json'), showError),
    );

  // The page is kept, so the next setup opens this page again.
  const wipe = () =>
    wipeOnce(() => wipeAllData().then(() => pageStore.getState().setView('setup'), showError));

  return (
    <div class="page settings">
      <h1 class="page-title">设置</h1>
      <div class="settings-column">
        <div>
          <label class="settings-label" for="auto-lock">
            自动锁定（分钟）
          </label>
          <NumberField
            id="auto-lock"
            min={1}
            max={60}
            fallback={5}
            value={form.auto_lock_minutes}
            onChange={(auto_lock_minutes) => setForm((f) => ({ ...f, auto_lock_minutes }))}
          />
        </div>
        <div>
          <label class="settings-label" for="max-level">
            最大等级
          </label>
          <NumberField
            id="max-level"
            min={3}
            max={10}
            fallback={5}
            value={form.max_level}
            onChange={(max_level) => setForm((f) => ({ ...f, max_level }))}
          />
        </div>
        <button type="button" class="primary-button settings-save" onClick={save}>
          {saved ? '已保存 ✓' : '保存设置'}
        </button>
        <div class="divider" />
        <button type="button" class="export-button" onClick={exportFile}>
          <Download size={16} />
          导出数据
        </button>
        <ImportButton />
        <div class="divider" />
        <PasswordChange />
        <div class="divider" />
        <button type="button" class="wipe-button" onClick={wipe}>
          <Trash size={16} />
          清除所有数据
        </button>
      </div>
    </div>
  );
}
