import { useEffect, useState } from 'preact/hooks';
import { errorText, getSkillHistory } from '../api';
import { localDateTime } from '../format';
import { pageStore } from '../store';
import type { SkillHistoryEntry } from '../types';

export const RECENT_ROWS = 20;

// The recorded states of one skill, newest first: the last few, or all on request.
export function SkillHistory({ skillId }: { skillId: string }) {
  const [rows, setRows] = useState<SkillHistoryEntry[] | null>(null);
  const [showAll, setShowAll] = useState(false);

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
        历史记录
      </div>
      {visible === null ? (
        <div class="history-note">加载中...</div>
      ) : visible.length === 0 ? (
        <div class="history-note">暂无记录</div>
      ) : (
        <div class="history-scroll" role="region" aria-labelledby="history-title" tabIndex={0}>
          <table class="history-table">
            <thead>
              <tr>
                <th scope="col">日期</th>
                <th scope="col">等级</th>
                <th scope="col">进度</th>
                <th scope="col">目标</th>
              </tr>
            </thead>
            <tbody>
              {visible.map((row, index) => (
                <tr key={index}>
                  <td>{localDateTime(row.recorded_at)}</td>
                  <td>{row.level}</td>
                  <td>{row.progress}%</td>
                  <td>{row.target_level}</td>
                </tr>
              ))}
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
          {showAll ? `只显示最近 ${RECENT_ROWS} 条` : `显示全部 ${rows.length} 条`}
        </button>
      )}
    </div>
  );
}
