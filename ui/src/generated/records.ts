// Written by tools/page_tables/records_ts.cpp from the records' field tables (src/models/records.hpp):
// do not edit. The build rewrites it; a test fails while it differs.
//
// Defaults are what the backend stores when a create leaves a field out. Ranges (inclusive) and
// lengths (in Unicode code points) are what the page lets the user enter.

export interface SkillCategory {
  id: string;
  name: string;
  icon: string;
  color: string;
  sort_order: number;
  created_at: string;
}

export interface Skill {
  id: string;
  category_id: string;
  name: string;
  level: number;
  progress: number;
  target_level: number;
  notes: string;
  started_at: string;
  updated_at: string;
}

export interface CreateCategoryRequest {
  name: string;
  icon?: string;
  color?: string;
}

export interface UpdateCategoryRequest extends CreateCategoryRequest {
  id: string;
}

export interface CreateSkillRequest {
  category_id: string;
  name: string;
  level?: number;
  progress?: number;
  target_level?: number;
  notes?: string;
}

export interface UpdateSkillRequest extends CreateSkillRequest {
  id: string;
}

export interface CategoryStat {
  category_name: string;
  skill_count: number;
  avg_level: number;
}

export interface DashboardStats {
  total_skills: number;
  total_categories: number;
  avg_level: number;
  mastered_count: number;
  category_stats: CategoryStat[];
}

export interface AppSettings {
  auto_lock_minutes: number;
  max_level: number;
}

export const SKILL_CATEGORY_FIELDS = [
  'id',
  'name',
  'icon',
  'color',
  'sort_order',
  'created_at',
] as const satisfies readonly (keyof SkillCategory)[];
export const SKILL_CATEGORY_DEFAULTS = { icon: '📚', color: '#30b0c7' } as const;
export const SKILL_CATEGORY_MAX_LENGTHS = { name: 200, icon: 16, color: 32 } as const;

export const SKILL_FIELDS = [
  'id',
  'category_id',
  'name',
  'level',
  'progress',
  'target_level',
  'notes',
  'started_at',
  'updated_at',
] as const satisfies readonly (keyof Skill)[];
export const SKILL_DEFAULTS = { level: 1, progress: 0, target_level: 5, notes: '' } as const;
export const SKILL_RANGES = {
  level: { min: 1, max: 5 },
  progress: { min: 0, max: 100 },
  target_level: { min: 1, max: 5 },
} as const;
export const SKILL_MAX_LENGTHS = { name: 200, notes: 100_000 } as const;

export const APP_SETTINGS_FIELDS = [
  'auto_lock_minutes',
  'max_level',
] as const satisfies readonly (keyof AppSettings)[];
export const APP_SETTINGS_DEFAULTS = { auto_lock_minutes: 5, max_level: 5 } as const;
export const APP_SETTINGS_RANGES = {
  auto_lock_minutes: { min: 1, max: 60 },
  max_level: { min: 3, max: 10 },
} as const;
