import { createPortal } from 'preact';
import { useT } from '../i18n';
import { pageStore, usePageStore } from '../store';

// What the last sync rounds merged, or kept against a delete from another device; each names
// its skill and opens it. Stays until dismissed.
export function SyncNotices() {
  const notices = usePageStore((s) => s.syncNotices);
  const t = useT();
  if (notices.length === 0) return null;
  const merged = notices.filter((n) => n.kind === 'merged');
  const kept = notices.filter((n) => n.kind === 'kept_against_delete');
  const open = (id: string) => pageStore.getState().openSkill(id);
  const opener = (notice: { skill_id: string; name: string }, key: string) => (
    <button key={key} type="button" class="undo-button" onClick={() => open(notice.skill_id)}>
      {t('sync.openSkill', { name: notice.name })}
    </button>
  );
  return createPortal(
    <div class="toast sync-notices" role="status">
      {merged.length > 0 && (
        <p>
          <span>{t('sync.merged', { count: merged.length })}</span>{' '}
          {merged
            .filter((notice, i) => merged.findIndex((other) => other.skill_id === notice.skill_id) === i)
            .map((notice) => opener(notice, `merged:${notice.skill_id}`))}
        </p>
      )}
      {kept.map((notice, i) => (
        <p key={`kept:${i}`}>
          <span>{t('sync.keptAgainstDelete', { name: notice.name })}</span> {opener(notice, 'open')}
        </p>
      ))}
      <button
        type="button"
        class="secondary-button"
        onClick={() => pageStore.getState().dismissSyncNotices()}
      >
        {t('sync.dismissNotices')}
      </button>
    </div>,
    document.body,
  );
}
