import { useEffect, useState } from 'preact/hooks';
import { errorText, getNoteVersions, restoreNoteVersion } from '../api';
import { useInFlight } from '../components/buttonState';
import { localDateTime } from '../format';
import { useT } from '../i18n';
import { pageStore } from '../store';
import type { NoteVersion } from '../types';

interface NoteVersionsProps {
  skillId: string;
  // The restored text, for the dialog's notes field: a save afterwards keeps it.
  onRestored(notes: string): void;
}

// The texts the skill's notes held before each change, newest first, each with its restore.
export function NoteVersions({ skillId, onRestored }: NoteVersionsProps) {
  const t = useT();
  const [versions, setVersions] = useState<NoteVersion[] | null>(null);
  const [busy, run] = useInFlight();
  const showError = (reason: unknown) => pageStore.getState().setError(errorText(reason));
  // Anything but a list shows as none.
  const load = () =>
    getNoteVersions(skillId).then(
      (received) => setVersions(Array.isArray(received) ? received : []),
      (reason: unknown) => {
        setVersions([]);
        showError(reason);
      },
    );

  useEffect(() => {
    let shown = true;
    getNoteVersions(skillId).then(
      (received) => shown && setVersions(Array.isArray(received) ? received : []),
      (reason: unknown) => {
        if (!shown) return;
        setVersions([]);
        showError(reason);
      },
    );
    return () => {
      shown = false;
    };
  }, [skillId]);

  const restore = (version: NoteVersion) =>
    run(() =>
      restoreNoteVersion(version.id).then(() => {
        onRestored(version.notes);
        pageStore.getState().dataChanged();
        return load();
      }, showError),
    );

  return (
    <div class="history note-versions">
      <div class="field-label" id="note-versions-title">
        {t('notes.versions')}
      </div>
      {versions === null ? (
        <div class="history-note">{t('app.loading')}</div>
      ) : versions.length === 0 ? (
        <div class="history-note">{t('notes.versionsEmpty')}</div>
      ) : (
        <ul class="note-version-list" aria-labelledby="note-versions-title">
          {versions.map((version) => {
            const date = localDateTime(version.saved_at);
            return (
              <li key={version.id} class="note-version">
                <div class="note-version-head">
                  <span class="note-version-date">{date}</span>
                  <button
                    type="button"
                    class="link-button note-version-restore"
                    aria-label={t('notes.restoreLabel', { date })}
                    aria-busy={busy}
                    onClick={() => restore(version)}
                  >
                    {t('notes.restore')}
                  </button>
                </div>
                <div class="note-version-text">{version.notes}</div>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
