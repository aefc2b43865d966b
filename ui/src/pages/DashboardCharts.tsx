import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import '../../styles/pictures.css';
import { getProgressOverview } from '../api';
import { allSkills, refreshSkillData, useSkillData } from '../skillData';
import {
  CHART_WIDTH,
  type CategoryLevels,
  categoryLevels,
  dailyAtOwnOffsets,
  largestWithRest,
  offsetAtEndOf,
  countLevels,
  LEVEL_CHART,
  type LevelCounts,
  fitLabel,
  levelBars,
  levelsLabel,
  localDate,
  TARGET_CHART,
  targetRows,
  targetsLabel,
  TREND_CHART,
  type Trend,
  trend,
  trendLabel,
} from '../charts/dashboardCharts';
import { safeColor } from '../color';
import { formatCalendarDate, t as translateNow, useT } from '../i18n';
import { oneDecimal } from '../format';
import type { LevelUp, ProgressOverview, Skill, SkillCategory } from '../types';
import { levelName, levelsOf } from '../skillScale';
import { usePageStore } from '../store';

export interface ChartData {
  lists: { categories: readonly SkillCategory[]; skills: readonly Skill[] } | null;
  overview: ProgressOverview | null;
}

/** The most categories a chart or the overview shows; the rest are folded into one row. */
export const SHOWN_CATEGORIES = 12;

function foldedLevels(rows: readonly CategoryLevels[]): CategoryLevels[] {
  return largestWithRest(
    rows,
    SHOWN_CATEGORIES,
    (r) => r.skillCount,
    (folded) => {
      const n = folded.reduce((sum, r) => sum + r.skillCount, 0);
      const mean = (value: (r: CategoryLevels) => number) =>
        n === 0 ? 0 : folded.reduce((sum, r) => sum + value(r) * r.skillCount, 0) / n;
      return {
        category: {
          id: '',
          name: translateNow('dashboard.others'),
          icon: '',
          color: '',
          sort_order: 0,
          created_at: '',
        },
        skillCount: n,
        avgLevel: mean((r) => r.avgLevel),
        avgTarget: mean((r) => r.avgTarget),
      };
    },
  );
}

/** The daily summary with each day counted at its own offset: one more call per other offset. */
async function loadOverview(): Promise<ProgressOverview> {
  const today = -new Date().getTimezoneOffset();
  const base = await getProgressOverview(today);
  const others = [...new Set(base.daily.map((d) => offsetAtEndOf(d.date)))].filter((o) => o !== today);
  if (others.length === 0) return base;
  const answers = await Promise.all(others.map((o) => getProgressOverview(o)));
  const byOffset = new Map(others.map((o, i) => [o, answers[i] ?? base]));
  byOffset.set(today, base);
  return dailyAtOwnOffsets(base, byOffset, offsetAtEndOf);
}

/**
 * The held lists at once (refreshed in the background), and the daily summary once it has
 * arrived; like the page's own load, it fails without a word.
 */
export function useChartData(): ChartData {
  const data = useSkillData();
  // The daily summary again when data came from elsewhere (a sync, an undo); the lists follow
  // those changes in the skill data store.
  const dataVersion = usePageStore((s) => s.dataVersion);
  const [overview, setOverview] = useState<ProgressOverview | null>(null);
  useEffect(() => void refreshSkillData().catch(() => {}), []);
  useEffect(() => void loadOverview().then(setOverview, () => {}), [dataVersion]);
  const lists = useMemo(
    () => (data.loaded ? { categories: data.categories, skills: allSkills(data) } : null),
    [data],
  );
  return { lists, overview };
}

function NoSkills() {
  return <p class="overview-empty">{useT()('charts.noSkills')}</p>;
}

function ChartCard({ title, children }: { title: string; children: ComponentChildren }) {
  return (
    <section class="card chart-card">
      <h2 class="overview-title">{title}</h2>
      {children}
    </section>
  );
}

// Beyond this many bars a tick has room for the level's number alone.
const NAMED_TICKS = 6;

function LevelChart({ counts, scale }: { counts: LevelCounts; scale: number }) {
  const t = useT();
  const bars = levelBars(counts);
  const tick = (level: number) =>
    t('charts.levelTick', { level, name: scale > NAMED_TICKS ? '' : levelName(level, scale, t) }).trim();
  return (
    <svg
      class="chart"
      role="img"
      aria-label={levelsLabel(counts)}
      viewBox={`0 0 ${CHART_WIDTH} ${LEVEL_CHART.height}`}
    >
      <line class="chart-axis" x1={0} x2={CHART_WIDTH} y1={LEVEL_CHART.baseline} y2={LEVEL_CHART.baseline} />
      {bars.map((bar) => {
        const middle = bar.x + bar.width / 2;
        // Inside the bar's top when it has room, above it otherwise.
        const inside = bar.height >= 26;
        return (
          <g key={bar.level}>
            <rect class="chart-bar" x={bar.x} y={bar.y} width={bar.width} height={bar.height} rx={4} />
            <text
              class={inside ? 'chart-value on-bar' : 'chart-value'}
              x={middle}
              y={inside ? bar.y + 18 : bar.y - 6}
            >
              {bar.count}
            </text>
            <text class="chart-tick" x={middle} y={LEVEL_CHART.baseline + 22}>
              {tick(bar.level)}
            </text>
          </g>
        );
      })}
    </svg>
  );
}

function TargetChart({ rows, scale }: { rows: CategoryLevels[]; scale: number }) {
  const t = useT();
  const { rows: drawn, height, barStart, barEnd } = targetRows(rows, scale);
  const ticks = [0, ...levelsOf(scale)];
  const axisY = height - TARGET_CHART.axis;
  return (
    <>
      <p class="chart-legend">
        <span class="legend-swatch" /> {t('charts.legendLevel')} <span class="legend-swatch faint" />{' '}
        {t('charts.legendTarget')}
      </p>
      <svg class="chart" role="img" aria-label={targetsLabel(rows)} viewBox={`0 0 ${CHART_WIDTH} ${height}`}>
        {ticks.map((tick) => {
          const x = barStart + ((barEnd - barStart) * tick) / scale;
          return (
            <g key={tick}>
              <line class="chart-grid" x1={x} x2={x} y1={0} y2={axisY} />
              <text class="chart-tick" x={x} y={axisY + 16}>
                {tick}
              </text>
            </g>
          );
        })}
        {drawn.map(({ row, y, levelWidth, targetWidth }) => {
          const color = safeColor(row.category.color);
          const name = `${row.category.icon} ${row.category.name}`.trim();
          const label = fitLabel(name);
          return (
            <g key={row.category.id} transform={`translate(0 ${y})`}>
              <text class="chart-row-label" x={0} y={22}>
                {label !== name && <title>{name}</title>}
                {label}
              </text>
              <rect
                class="target-bar"
                x={barStart}
                y={6}
                width={targetWidth}
                height={11}
                rx={3}
                fill={color}
              />
              <rect x={barStart} y={18} width={levelWidth} height={11} rx={3} fill={color} />
              <text class="chart-row-value" x={barEnd + 10} y={22}>
                {row.skillCount === 0 ? '—' : `${oneDecimal(row.avgLevel)} / ${oneDecimal(row.avgTarget)}`}
              </text>
            </g>
          );
        })}
      </svg>
    </>
  );
}

function TrendChart({ line, days }: { line: Trend; days: number }) {
  const { left, right, top, bottom, height } = TREND_CHART;
  return (
    <svg
      class="chart"
      role="img"
      aria-label={trendLabel(line, days)}
      viewBox={`0 0 ${CHART_WIDTH} ${height}`}
    >
      {[top, (top + bottom) / 2].map((y) => (
        <line key={y} class="chart-grid" x1={left} x2={CHART_WIDTH - right} y1={y} y2={y} />
      ))}
      <line class="chart-axis" x1={left} x2={CHART_WIDTH - right} y1={bottom} y2={bottom} />
      <text class="chart-tick end" x={left - 6} y={top + 4}>
        {line.top}
      </text>
      <text class="chart-tick end" x={left - 6} y={(top + bottom) / 2 + 4}>
        {line.top / 2}
      </text>
      <text class="chart-tick end" x={left - 6} y={bottom + 4}>
        0
      </text>
      <path class="trend-area" d={line.area} />
      <path class="trend-line" d={line.line} />
      <text class="chart-tick start" x={left} y={bottom + 22}>
        {formatCalendarDate(line.first.date)}
      </text>
      <text class="chart-tick end" x={CHART_WIDTH - right} y={bottom + 22}>
        {formatCalendarDate(line.last.date)}
      </text>
    </svg>
  );
}

function LevelUps({ steps }: { steps: LevelUp[] }) {
  const t = useT();
  return (
    <>
      <h3 class="chart-subtitle">{t('charts.levelUps')}</h3>
      {steps.length === 0 ? (
        <p class="overview-empty">{t('charts.noLevelUps')}</p>
      ) : (
        <ul class="level-ups">
          {steps.map((step, i) => (
            <li key={i} class="level-up">
              <span class="level-up-name">{step.skill_name}</span>
              <span class="level-up-step">
                {step.from} → {step.to}
              </span>
              <span class="level-up-date">{localDate(step.recorded_at)}</span>
            </li>
          ))}
        </ul>
      )}
    </>
  );
}

/** The charts under the dashboard's overview; each shows once its own data has arrived. */
/**
 * Chart units per screen pixel as `--u` on the element, so that the style sheet can keep
 * chart texts at a readable size however wide the charts are drawn.
 */
function useChartUnits() {
  const ref = useRef<HTMLDivElement>(null);
  const follow = () => {
    const element = ref.current;
    const width = element?.querySelector('.chart')?.getBoundingClientRect().width ?? 0;
    if (element && width > 0) element.style.setProperty('--u', String(CHART_WIDTH / width));
  };
  // After every drawing (a chart may just have arrived), and whenever the width changes.
  useLayoutEffect(follow);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver !== 'function') return;
    const observer = new ResizeObserver(follow);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return ref;
}

export function DashboardCharts({ lists, overview }: ChartData) {
  const t = useT();
  const noSkills = lists !== null && lists.skills.length === 0;
  const line = overview ? trend(overview.daily) : null;
  const units = useChartUnits();
  const scale = usePageStore((s) => s.levelScale);
  const counts = useMemo(() => lists && countLevels(lists.skills, scale), [lists, scale]);
  const rows = useMemo(() => lists && foldedLevels(categoryLevels(lists.categories, lists.skills)), [lists]);
  return (
    <div class="charts" ref={units}>
      {lists && (
        <ChartCard title={t('charts.levels')}>
          {noSkills || !counts ? <NoSkills /> : <LevelChart counts={counts} scale={scale} />}
        </ChartCard>
      )}
      {lists && (
        <ChartCard title={t('charts.targets')}>
          {noSkills || !rows ? <NoSkills /> : <TargetChart rows={rows} scale={scale} />}
        </ChartCard>
      )}
      {overview && (
        <ChartCard title={t('charts.trend', { days: overview.daily.length })}>
          {noSkills || !line ? (
            <NoSkills />
          ) : (
            <>
              <TrendChart line={line} days={overview.daily.length} />
              <LevelUps steps={overview.level_ups} />
            </>
          )}
        </ChartCard>
      )}
    </div>
  );
}
