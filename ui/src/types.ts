// Records exchanged with the backend, keyed exactly as it sends and reads them.

export type {
  AppSettings,
  CategoryStat,
  CreateCategoryRequest,
  CreateSkillRequest,
  DashboardStats,
  Skill,
  SkillCategory,
  UpdateCategoryRequest,
  UpdateSkillRequest,
} from './generated/records';

// What an import wrote: the numbers of records of each kind.
export interface ImportSummary {
  categories: number;
  skills: number;
}

// One recorded state of a skill; the backend lists them oldest first.
// A text a skill's notes held before a change replaced it.
export interface NoteVersion {
  id: string;
  saved_at: string;
  notes: string;
}

// A stored record left out of the lists because a value of it fails its check.
export interface DamagedRecord {
  table: string;
  id: string;
  column: string;
}

export interface SkillHistoryEntry {
  level: number;
  progress: number;
  target_level: number;
  recorded_at: string;
}

export interface DailyTotal {
  date: string;
  total_level: number;
}

export interface LevelUp {
  skill_id: string;
  skill_name: string;
  from: number;
  to: number;
  recorded_at: string;
}

export interface ProgressOverview {
  daily: DailyTotal[];
  level_ups: LevelUp[];
}

// The interface's choices, kept by the backend apart from the settings; readable while locked.
export interface Preferences {
  language: string;
  /** 'system' (follows prefers-contrast), 'more' or 'standard'; older backends leave it out. */
  contrast?: string;
}

// One backup in the backups folder (id: its file name).
// Why a backup was made; null for a file written before backups recorded it.
export type BackupReason =
  | 'manual'
  | 'daily'
  | 'changes'
  | 'before_import'
  | 'before_restore'
  | 'before_password'
  | 'before_sync_delete'
  | 'before_wipe';

export interface BackupEntry {
  id: string;
  created_at: string;
  categories: number;
  skills: number;
  bytes: number;
  // Sealed under an earlier data key: restoring it asks for the password of then.
  old_password: boolean;
  reason: BackupReason | null;
}

// What the last wipe kept, offered on the setup screen for 30 days.
export interface WipeRecovery {
  created_at: string;
  categories: number;
  skills: number;
}

// One delete that can still be undone, kept for 30 days.
export interface DeletedEntry {
  id: string;
  kind: 'category' | 'skill';
  name: string;
  deleted_at: string;
  skills: number;
}

// The sync folder as the backend reports it; last_sync is a timestamp.
export interface SyncStatus {
  folder: string | null;
  last_sync: string | null;
  devices: number;
  skipped: number;
  // Absent from an older backend.
  running?: boolean;
  notices?: SyncNotice[];
  device_names?: string[];
  // Until the next round: this device's data came from a backup or a copy (a new device now).
  notice?: string | null;
  // The set's password was changed on another device.
  error?: string | null;
}

// What a sync round wants the user told of, naming the skill it concerns.
export interface SyncNotice {
  kind: 'merged' | 'kept_against_delete';
  skill_id: string;
  name: string;
}
