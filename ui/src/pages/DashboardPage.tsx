import { Award, Layers, type LucideIcon, Star, TreePine } from 'lucide-preact';
import { useEffect } from 'preact/hooks';
import { getDashboard } from '../api';
import { RecoveryCodeOffer } from '../components/RecoveryCodeOffer';
import { dashboardStore, useDashboardStats, useSkillData } from '../skillData';
import { oneDecimal } from '../format';
import { formatNumber, type PlainKey, t as translateNow, useT } from '../i18n';
import { paletteColor } from '../skillScale';
import { usePageStore } from '../store';
import type { CategoryStat, DashboardStats, SkillCategory } from '../types';
import { largestWithRest } from '../charts/dashboardCharts';
import { DashboardCharts, SHOWN_CATEGORIES, useChartData } from './DashboardCharts';

interface StatCard {
  label: PlainKey;
  value: string;
  Icon: LucideIcon;
  color: string;
  /** What the figure counts, where its label alone could mislead. */
  hint?: PlainKey;
}

// The smaller categories as one row: their skills together, their levels averaged over them.
function foldStats(folded: readonly CategoryStat[]): CategoryStat {
  const n = folded.reduce((sum, s) => sum + s.skill_count, 0);
  const levels = folded.reduce((sum, s) => sum + s.avg_level * s.skill_count, 0);
  return {
    category_name: translateNow('dashboard.others'),
    skill_count: n,
    avg_level: n === 0 ? 0 : levels / n,
  };
}

/**
 * The held category each figure is about. The figures carry names, not ids, and come in the
 * categories' own order: the category at the same place is theirs when its name agrees (a figure
 * whose place does not agree shows no icon).
 */
export function categoriesOfStats(
  stats: readonly CategoryStat[],
  categories: readonly SkillCategory[],
): Map<CategoryStat, SkillCategory> {
  const found = new Map<CategoryStat, SkillCategory>();
  stats.forEach((stat, index) => {
    const category = categories[index];
    if (category && category.name === stat.category_name) found.set(stat, category);
  });
  return found;
}

function statCards(stats: DashboardStats): StatCard[] {
  return [
    {
      label: 'dashboard.totalSkills',
      value: formatNumber(stats.total_skills),
      Icon: TreePine,
      color: 'var(--accent)',
    },
    {
      label: 'dashboard.categories',
      value: formatNumber(stats.total_categories),
      Icon: Layers,
      color: paletteColor(1),
    },
    { label: 'dashboard.avgLevel', value: oneDecimal(stats.avg_level), Icon: Star, color: paletteColor(2) },
    {
      label: 'dashboard.mastered',
      value: formatNumber(stats.mastered_count),
      Icon: Award,
      color: paletteColor(4),
      // Not the level chart's top level: at or above each skill's own target.
      hint: 'dashboard.masteredHint',
    },
  ];
}

export function DashboardPage() {
  // The figures of the last visit at once, replaced when the backend answers; gone at a lock.
  const stats = useDashboardStats();
  const t = useT();

  // Reloaded when data came from elsewhere (a sync, an undo) or after a lock dropped it.
  const dataVersion = usePageStore((s) => s.dataVersion);
  useEffect(() => {
    // A failed load is not reported: the page keeps its loading text.
    getDashboard().then(
      (answer) => dashboardStore.setState({ stats: answer }),
      () => {},
    );
  }, [dataVersion]);
  const charts = useChartData();
  const { categories } = useSkillData();

  if (stats === null) return <div class="page-loading">{t('app.loading')}</div>;
  const owners = categoriesOfStats(stats.category_stats, categories);

  return (
    // A scrolling area that takes focus itself, so the keyboard can scroll it too.
    <div class="page" tabIndex={0} role="region" aria-labelledby="dashboard-title">
      <h1 id="dashboard-title" class="page-title">
        {t('dashboard.title')}
      </h1>
      <RecoveryCodeOffer />
      <div class="stat-grid">
        {statCards(stats).map(({ label, value, Icon, color, hint }) => (
          <div
            key={label}
            class="card stat-card"
            role={hint && 'group'}
            title={hint && t(hint)}
            aria-describedby={hint && `${label}-hint`}
          >
            <div class="stat-label">
              <Icon size={16} style={{ color }} />
              {t(label)}
            </div>
            <div class="stat-value">{value}</div>
            {hint && (
              <span id={`${label}-hint`} hidden>
                {t(hint)}
              </span>
            )}
          </div>
        ))}
      </div>
      <div class="card overview">
        <h2 class="overview-title">{t('dashboard.overview')}</h2>
        {stats.category_stats.length === 0 ? (
          <p class="overview-empty">{t('app.noData')}</p>
        ) : (
          largestWithRest(stats.category_stats, SHOWN_CATEGORIES, (s) => s.skill_count, foldStats).map(
            (stat, index) => (
              <div key={index} class="overview-row">
                <span class="overview-icon" aria-hidden="true">
                  {owners.get(stat)?.icon}
                </span>
                <span class="overview-name">{stat.category_name}</span>
                <span class="overview-count">{t('dashboard.skillCount', { count: stat.skill_count })}</span>
                <span class="overview-level">
                  {t('dashboard.level', { level: oneDecimal(stat.avg_level) })}
                </span>
              </div>
            ),
          )
        )}
      </div>
      <DashboardCharts {...charts} />
    </div>
  );
}
