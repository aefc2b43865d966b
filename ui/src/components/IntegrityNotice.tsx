import { useEffect, useState } from 'preact/hooks';
import { getIntegrityReport } from '../api';
import { useT } from '../i18n';
import { pageStore, usePageStore } from '../store';

// The backups' heading on the settings page, where a restore brings unreadable records back.
export const BACKUPS_HEADING_ID = 'backup-title';
const FOCUS_TRIES = 10;

// Moves to the settings page and puts the focus on its backups once they are drawn.
function showBackups() {
  pageStore.getState().setPage('settings');
  const focus = (tries: number) => {
    const heading = document.getElementById(BACKUPS_HEADING_ID);
    if (heading) {
      heading.scrollIntoView?.({ block: 'start' });
      heading.focus();
    } else if (tries > 0) {
      setTimeout(() => focus(tries - 1), 16);
    }
  };
  setTimeout(() => focus(FOCUS_TRIES), 0);
}

// Says how many stored records the lists leave out because they cannot be read, with the way
// to a backup that holds them. Asked again on each page and after each change from outside.
export function IntegrityNotice() {
  const t = useT();
  const view = usePageStore((s) => s.view);
  const page = usePageStore((s) => s.page);
  const dataVersion = usePageStore((s) => s.dataVersion);
  const [count, setCount] = useState(0);

  useEffect(() => {
    if (view !== 'main') return;
    let shown = true;
    // A failed ask changes nothing shown: the lists report their own failures.
    getIntegrityReport().then(
      (report) => shown && setCount(Array.isArray(report) ? report.length : 0),
      () => {},
    );
    return () => {
      shown = false;
    };
  }, [view, page, dataVersion]);

  if (count === 0) return null;
  return (
    <div class="integrity-banner" role="status">
      <span>{t('integrity.unreadable', { count })}</span>
      <button type="button" class="secondary-button" onClick={showBackups}>
        {t('integrity.restore')}
      </button>
    </div>
  );
}
