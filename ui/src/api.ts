import type {
  AppSettings,
  BackupEntry,
  DeletedEntry,
  CreateCategoryRequest,
  CreateSkillRequest,
  DamagedRecord,
  DashboardStats,
  ImportSummary,
  NoteVersion,
  Preferences,
  ProgressOverview,
  Skill,
  SkillCategory,
  SkillHistoryEntry,
  SyncStatus,
  UpdateCategoryRequest,
  UpdateSkillRequest,
  WipeRecovery,
} from './types';
import { errorKind } from './i18n/errorMatch';

// The bridge that the web view (or the development server) puts into the page.
export interface Bridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __lumenvine: Bridge;
  }
}

// The backend answers any call with its AppLocked text while its session is locked: it locks
// itself after the auto-lock time without calls, whatever the page believes.
// Dispatched on the window whenever a call meets that answer.
export const LOCKED_ANSWER_EVENT = 'lumenvine:locked-answer';

// Hands the call to the bridge: the promise resolves with the command's JSON result and
// rejects with the error text (a plain string), after telling the window when that text
// says the backend has locked.
export function callCommand<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const call = window.__lumenvine.invoke(command, args) as Promise<T>;
  // Watched beside the caller rather than chained, so an answer arrives no later than before;
  // this handler runs first, as it is attached first.
  call.catch((reason: unknown) => {
    if (errorKind(reason) === 'AppLocked') window.dispatchEvent(new Event(LOCKED_ANSWER_EVENT));
  });
  return call;
}

// Turns a rejection into the text shown in the error toast.
export function errorText(reason: unknown): string {
  return String(reason);
}

export const checkHasMasterPassword = () => callCommand<boolean>('check_has_master_password', {});
export const setupMasterPassword = (password: string) => callCommand('setup_master_password', { password });
export const unlock = (password: string) => callCommand('unlock', { password });
export const lock = () => callCommand('lock', {});
export const changeMasterPassword = (password: string, new_password: string) =>
  callCommand('change_master_password', { password, new_password });
// A new recovery code, shown once; any earlier one stops working.
export const createRecoveryCode = () => callCommand<{ code: string }>('create_recovery_code', {});
// Opens the session with the code and sets the new password; answers the fresh code.
export const unlockWithRecoveryCode = (code: string, new_password: string) =>
  callCommand<{ code: string }>('unlock_with_recovery_code', { code, new_password });

export const getCategories = () => callCommand<SkillCategory[]>('get_categories', {});
export const getSkills = () => callCommand<Skill[]>('get_skills', {});
export const createCategory = (req: CreateCategoryRequest) => callCommand('create_category', { req });
export const updateCategory = (req: UpdateCategoryRequest) => callCommand('update_category', { req });
export const deleteCategory = (id: string) => callCommand('delete_category', { id });
export const createSkill = (req: CreateSkillRequest) => callCommand('create_skill', { req });
export const updateSkill = (req: UpdateSkillRequest) => callCommand('update_skill', { req });
export const deleteSkill = (id: string) => callCommand('delete_skill', { id });
// The source's skills go into the target and the emptied source is deleted (kept for undo).
export const mergeCategories = (id: string, targetId: string) =>
  callCommand('merge_categories', { id, target_id: targetId });
export const moveSkills = (ids: readonly string[], categoryId: string) =>
  callCommand('move_skills', { ids, category_id: categoryId });
// Each kept as its own delete (restore_deleted takes it back).
export const deleteSkills = (ids: readonly string[]) => callCommand('delete_skills', { ids });
export const getSkillHistory = (id: string) => callCommand<SkillHistoryEntry[]>('get_skill_history', { id });
// Newest first; restoring one keeps the replaced notes as a version too.
export const getNoteVersions = (id: string) => callCommand<NoteVersion[]>('get_note_versions', { id });
export const restoreNoteVersion = (id: string) => callCommand('restore_note_version', { id });
// The records the lists leave out because they cannot be read.
export const getIntegrityReport = () => callCommand<DamagedRecord[]>('get_integrity_report', {});

export const getDashboard = () => callCommand<DashboardStats>('get_dashboard', {});
// The offset is the local zone's, in minutes east of UTC, so that days end at local midnight.
export const getProgressOverview = (utcOffsetMinutes: number) =>
  callCommand<ProgressOverview>('get_progress_overview', { utc_offset_minutes: utcOffsetMinutes });
export const getPreferences = () => callCommand<Preferences>('get_preferences', {});
export const savePreferences = (preferences: Preferences) => callCommand('save_preferences', { preferences });
export const getSettings = () => callCommand<AppSettings>('get_settings', {});
export const saveSettings = (settings: AppSettings) => callCommand('save_settings', { settings });
export const exportData = () => callCommand<string>('export_data', {});
export const importData = (text: string) => callCommand<ImportSummary>('import_data', { document: text });
export const wipeAllData = () => callCommand('wipe_all_data', {});
// Everything and every backup, nothing kept; asks for the master password.
export const wipeEverything = (password: string) => callCommand('wipe_everything', { password });
// While no master password is stored: what the last wipe kept, or null.
export const getWipeRecovery = () => callCommand<WipeRecovery | null>('get_wipe_recovery', {});
// The password in force before the wipe becomes the master password again; leaves it unlocked.
export const restoreWipeRecovery = (password: string) =>
  callCommand<ImportSummary>('restore_wipe_recovery', { password });
export const discardWipeRecovery = () => callCommand('discard_wipe_recovery', {});

export const createBackup = () => callCommand<BackupEntry>('create_backup', {});
export const listBackups = () => callCommand<BackupEntry[]>('list_backups', {});
// The password only for a backup sealed under another key (another machine, before a wipe).
export const restoreBackup = (id: string, password?: string) =>
  callCommand<ImportSummary>('restore_backup', password === undefined ? { id } : { id, password });
export const listDeleted = () => callCommand<DeletedEntry[]>('list_deleted', {});
export const restoreDeleted = (id: string) => callCommand('restore_deleted', { id });
export const forgetDeleted = (id: string) => callCommand('forget_deleted', { id });

// The folder's absolute path; the password makes a new set (this machine's master password) or
// opens the set already there (the password it was made with).
// `create` makes a folder that does not exist; only sent when the user asked for it.
export const setSyncFolder = (path: string, password: string, create = false) =>
  callCommand<{ devices: number }>(
    'set_sync_folder',
    create ? { path, password, create } : { path, password },
  );
export const changeSyncPassword = (password: string, newPassword: string) =>
  callCommand('change_sync_password', { password, new_password: newPassword });
export const leaveSyncFolder = () => callCommand('leave_sync_folder', {});
export const syncNow = () => callCommand<{ sent: number; received: number }>('sync_now', {});
export const getSyncStatus = () => callCommand<SyncStatus>('get_sync_status', {});
// Moves after each sync that changed the data here; not user activity for the idle lock.
export const getSyncRevision = () => callCommand<{ revision: number }>('get_sync_revision', {});
export const setDeviceName = (name: string) => callCommand<null>('set_device_name', { name });

// What get_changes answers: the records stored since the revision asked (as the lists give
// them), and the ids removed; `full` when it is everything there is (asked since 0, or since a
// revision the backend can no longer tell apart), so what is held and not listed is gone.
export interface RecordChanges {
  revision: number;
  categories: SkillCategory[];
  skills: Skill[];
  deleted: string[];
  full: boolean;
}
// Not user activity for the idle lock: the page asks after writes and syncs, not on input.
export const getChanges = (since: number) => callCommand<RecordChanges>('get_changes', { since });

// What only the desktop shell can do, announced by the shell itself; absent in a browser.
export interface ShellRequests {
  chooseFolder?: boolean;
}
declare global {
  interface Window {
    __lumenvineShell?: ShellRequests;
  }
}
export const canChooseFolder = () => window.__lumenvineShell?.chooseFolder === true;
// The shell's folder chooser, its window named `title`: the chosen absolute path, or null when
// the user cancelled.
export const chooseFolder = (title: string) => callCommand<string | null>('choose_folder', { title });
// Answers the shell's close request (see drafts.ts) after the user chose to discard: the window
// closes. Sent only when the shell asked.
export const closeWindow = () => callCommand('close_window', {});
