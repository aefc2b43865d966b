import { useEffect, useState } from 'preact/hooks';
import { errorText, listDeleted, restoreDeleted } from '../api';
import { useInFlight } from '../components/buttonState';
import { formatDateTime, useT } from '../i18n';
import { pageStore, usePageStore } from '../store';
import type { DeletedEntry } from '../types';

// What was deleted in the last 30 days, newest first, each with a restore button.
export function DeletedSection() {
  const t = useT();
  const [entries, setEntries] = useState<DeletedEntry[]>([]);
  const [, run] = useInFlight();
  const showError = (reason: unknown) => pageStore.getState().setError(errorText(reason));
  // An undo from the toast or a restored backup changes the list too.
  const dataVersion = usePageStore((s) => s.dataVersion);
  const reload = () => listDeleted().then((list) => setEntries(Array.isArray(list) ? list : []), showError);

  useEffect(() => {
    reload();
  }, [dataVersion]);

  const restore = (entry: DeletedEntry) =>
    run(() =>
      restoreDeleted(entry.id).then(() => {
        pageStore.getState().dataChanged();
      }, showError),
    );

  return (
    <section class="settings-section" aria-labelledby="deleted-title">
      <h2 id="deleted-title" class="settings-section-title">
        {t('deleted.title')}
      </h2>
      {entries.length === 0 ? (
        <p class="empty-hint">{t('deleted.none')}</p>
      ) : (
        <ul class="deleted-list">
          {entries.map((entry) => {
            const date = formatDateTime(entry.deleted_at);
            return (
              <li key={entry.id} class="deleted-item">
                <span>
                  {entry.kind === 'category'
                    ? t('deleted.category', { name: entry.name, skills: entry.skills, date })
                    : t('deleted.skill', { name: entry.name, date })}
                </span>
                <button
                  type="button"
                  class="secondary-button"
                  aria-label={t('deleted.restoreLabel', { name: entry.name })}
                  onClick={() => restore(entry)}
                >
                  {t('deleted.restore')}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
