import { useEffect, useState } from 'preact/hooks';
import { errorText, forgetDeleted, listDeleted, restoreDeleted } from '../api';
import { useInFlight } from '../components/buttonState';
import { ConfirmDialog } from '../components/ConfirmDialogs';
import { formatDateTime, useT } from '../i18n';
import { pageStore, usePageStore } from '../store';
import type { DeletedEntry } from '../types';

// What was deleted in the last 30 days, newest first, each with a restore button and a way
// to delete it for good.
export function DeletedSection() {
  const t = useT();
  const [entries, setEntries] = useState<DeletedEntry[]>([]);
  const [busy, run] = useInFlight();
  const [forgetting, setForgetting] = useState<DeletedEntry | null>(null);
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

  const forget = (entry: DeletedEntry) =>
    run(() =>
      forgetDeleted(entry.id).then(() => {
        setForgetting(null);
        return reload();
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
                <button
                  type="button"
                  class="secondary-button"
                  aria-label={t('deleted.forgetLabel', { name: entry.name })}
                  onClick={() => setForgetting(entry)}
                >
                  {t('deleted.forget')}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {forgetting && (
        <ConfirmDialog
          title={t('deleted.forgetTitle')}
          text={t('deleted.forgetText', { name: forgetting.name })}
          cancel={t('dialog.cancel')}
          confirm={t('deleted.forget')}
          danger
          busy={busy}
          onClose={() => setForgetting(null)}
          onConfirm={() => forget(forgetting)}
        />
      )}
    </section>
  );
}
