import { useEffect, useState } from 'preact/hooks';
import { errorText, getSkillHistory } from '../api';
import { localDateTime } from '../format';
import { useT } from '../i18n';
import { pageStore } from '../store';
import type { SkillHistoryEntry } from '../types';

export const RECENT_ROWS = 20;

/** A figure of one recorded state; where it differs from the state before, "from → to", marked. */
function ChangeCell({ from, to, unit = '' }: { from: number | undefined; to: number; unit?: string }) {
  if (from === undefined || from === to) return <td>{`${to}${unit}`}</td>;
  return <td class="history-changed">{`${from}${unit} → ${to}${unit}`}</td>;
}

// The recorded states of one skill, newest first: the last few, or all on request.
export function SkillHistory({ skillId }: { skillId: string }) {
  const [rows, setRows] = useState<SkillHistoryEntry[] | null>(null);
  const [showAll, setShowAll] = useState(false);
  const t = useT();

  useEffect(() => {
    let shown = true;
    getSkillHistory(skillId).then(
      // Anything but a list shows as no rows.
      (received) => shown && setRows(Array.isArray(received) ? [...received].reverse() : []),
      (reason: unknown) => {
        if (!shown) return;
        setRows([]);
        pageStore.getState().setError(errorText(reason));
      },
    );
    return () => {
      shown = false;
    };
  }, [skillId]);

  const visible = rows && (showAll ? rows : rows.slice(0, RECENT_ROWS));

  return (
    <div class="history">
      <div class="field-label" id="history-title">
        {t('history.title')}
      </div>
      {visible === null ? (
        <div class="history-note">{t('app.loading')}</div>
      ) : visible.length === 0 ? (
        <div class="history-note">{t('history.empty')}</div>
      ) : (
        <div class="history-scroll" role="region" aria-labelledby="history-title" tabIndex={0}>
          <table class="history-table">
            <thead>
              <tr>
                <th scope="col">{t('history.date')}</th>
                <th scope="col">{t('history.level')}</th>
                <th scope="col">{t('history.progress')}</th>
                <th scope="col">{t('history.target')}</th>
              </tr>
            </thead>
            <tbody>
              {visible.map((row, index) => {
                // The state recorded before this one: what each cell changed from.
                const before = rows?.[index + 1];
                return (
                  <tr key={index}>
                    <td>{localDateTime(row.recorded_at)}</td>
                    <ChangeCell from={before?.level} to={row.level} />
                    <ChangeCell from={before?.progress} to={row.progress} unit="%" />
                    <ChangeCell from={before?.target_level} to={row.target_level} />
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
      {rows && rows.length > RECENT_ROWS && (
        <button
          type="button"
          class="link-button"
          aria-expanded={showAll}
          onClick={() => setShowAll((all) => !all)}
        >
          {showAll ? t('history.recent', { count: RECENT_ROWS }) : t('history.all', { count: rows.length })}
        </button>
      )}
    </div>
  );
}
