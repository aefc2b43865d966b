/*
 * Keeps backup files in one directory. write stores the bytes under a hidden temporary name, then
 * links them to a timestamped name that is never overwritten. Listing, newest, pruning and expiry
 * all start from find_all, which reads only each file's header prefix and sorts the results newest
 * first. The only state is the directory path, so every call rescans the folder. Backups made
 * before a wipe are kept out of the retention rule and deleted once they are wipe_backup_kept old;
 * deleting a file that is already gone counts as done.
 */
#include "backup/backup_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <system_error>
#include <tuple>

#include "backup/backup_file.hpp"
#include "base/durable_file.hpp"
#include "db/identity.hpp"
#include "db/private_files.hpp"
#include "errors/error_texts.hpp"

namespace lumenvine {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view name_prefix = "lumenvine-";
constexpr std::string_view temporary_suffix = ".tmp";

// Wraps the system's text for an errno value into a BackupFailed error.
AppError system_failure(ErrorText what, int error_number) {
    return AppError::backup_failed(error_text(what, {std::strerror(error_number)}));
}

// sync_directory returns an error number, zero on success; flushing the folder is what lets a new
// name or a removal persist after a crash.
Status flush_directory(const fs::path& dir) {
    if (const int failed = sync_directory(dir); failed != 0) {
        return fail(system_failure(ErrorText::dir_unsynced, failed));
    }
    return {};
}

// Splits created into its UTC day and the time since midnight. Formats them as the prefix, a
// four-digit year, two-digit month and day, a dash, then hours, minutes and seconds.
std::string base_name(std::chrono::sys_seconds created) {
    const auto day = std::chrono::floor<std::chrono::days>(created);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss time(created - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02u-%02d%02d%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return std::string(name_prefix) + text;
}

// Accepts only a plain, visible name ending in the extension with something before it, and no
// slash or NUL, so an id never reaches beyond this folder or a temporary file.
bool is_backup_name(std::string_view name) {
    return name.size() > backup_extension.size() && name.ends_with(backup_extension) &&
           !name.starts_with('.') && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Broader than is_temporary_backup_name: any hidden name ending in .tmp counts, which is what
// remove_all clears.
bool is_leftover_name(std::string_view name) {
    return name.starts_with(".") && name.ends_with(temporary_suffix);
}

// Exactly what write() names its temporary files: .lumenvine-….lvbackup.tmp.
bool is_temporary_backup_name(std::string_view name) {
    return name.starts_with('.') && name.substr(1).starts_with(name_prefix) &&
           name.ends_with(std::string(backup_extension) + std::string(temporary_suffix));
}

using Found = FoundBackup;

// Headers keep milliseconds; retention and expiry work in whole seconds, rounding down.
std::chrono::sys_seconds seconds_of(const Found& found) {
    return std::chrono::floor<std::chrono::seconds>(found.created);
}

// Age is now minus the backup's time; a backup dated after now has a negative age and never
// expires here.
bool is_expired_wipe_backup(const Found& found, std::chrono::sys_seconds now) {
    return found.reason == BackupReason::before_wipe && now - seconds_of(found) >= wipe_backup_kept;
}

// ENOENT counts as success, so a file removed in the meantime does not fail the pass.
Status unlink_backup(const fs::path& file, ErrorText what) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        return fail(system_failure(what, errno));
    }
    return {};
}

// A backup's header, read from the first bytes of its file only.
std::optional<Found> read_entry(const fs::directory_entry& file) {
    // A file whose size cannot be read, or whose prefix is not a valid header, is dropped from the
    // listing instead of failing it.
    std::error_code error;
    const auto size = file.file_size(error);
    if (error) {
        return std::nullopt;
    }
    std::ifstream in(file.path(), std::ios::binary);
    std::vector<std::uint8_t> prefix(backup_header_read_size);
    in.read(reinterpret_cast<char*>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
    // gcount shrinks the buffer for files shorter than the prefix; passing the real size lets the
    // header check the body length against the whole file.
    prefix.resize(static_cast<std::size_t>(in.gcount()));
    const auto header = read_backup_header(prefix, size);
    if (!header) {
        return std::nullopt;
    }
    const std::chrono::sys_time<std::chrono::milliseconds> created{
        std::chrono::milliseconds(header->created_at_ms)};
    std::optional<std::string> reason;
    if (header->reason) {
        reason.emplace(backup_reason_name(*header->reason));
    }
    return Found{{file.path().filename().string(), format_timestamp(created), header->categories,
                  header->skills, static_cast<std::int64_t>(size), std::move(reason)},
                 created,
                 header->reason,
                 header->key_id};
}

Result<std::vector<Found>> find_all(const fs::path& dir) {
    std::vector<Found> found;
    std::error_code error;
    fs::directory_iterator it(dir, error);
    // A missing folder means there are no backups yet, not an error.
    if (error == std::errc::no_such_file_or_directory) {
        return found;
    }
    if (error) {
        return fail(AppError::backup_failed(
            error_text(ErrorText::backup_dir_unreadable, {error.message()})));
    }
    for (const fs::directory_entry& file : it) {
        // Names are filtered before any file is opened; other names and non-regular entries are
        // skipped.
        if (!is_backup_name(file.path().filename().string()) || !file.is_regular_file(error)) {
            continue;
        }
        if (auto entry = read_entry(file)) {
            found.push_back(std::move(*entry));
        }
    }
    // Newest first by exact millisecond time, with ties broken by descending name; newest relies
    // on this order.
    std::ranges::sort(found, [](const Found& a, const Found& b) {
        return std::tie(a.created, a.entry.id) > std::tie(b.created, b.entry.id);
    });
    return found;
}

}  // namespace

Result<std::string> BackupFolder::write(std::span<const std::uint8_t> bytes,
                                        std::chrono::sys_seconds created) const {
    // make_private_directory returns an error code that is truthy on failure.
    if (const auto made = make_private_directory(dir_); made) {
        return fail(AppError::backup_failed(
            error_text(ErrorText::backup_dir_uncreatable, {made.message()})));
    }
    const std::string base = base_name(created);
    const fs::path temporary =
        dir_ / ("." + base + std::string(backup_extension) + std::string(temporary_suffix));
    ::unlink(temporary.c_str());  // left by a backup a kill interrupted
    if (const auto failed = write_private_file(temporary, bytes)) {
        using Step = FileWriteFailure::Step;
        return fail(system_failure(failed->step == Step::create ? ErrorText::backup_file_uncreatable
                                                                : ErrorText::write_failed,
                                   failed->error_number));
    }
    // Removes the temporary file before returning an error from the naming loop.
    const auto discard = [&](AppError error) {
        ::unlink(temporary.c_str());
        return fail(std::move(error));
    };
    // link() never replaces: a name already taken (two backups in one second) moves on to -2.
    for (int suffix = 1;; ++suffix) {
        std::string name = base;
        if (suffix > 1) {
            name += "-" + std::to_string(suffix);
        }
        name += backup_extension;
        // The hard link gives the complete file its public name in one step. The temporary name is
        // then removed, leaving one link, and the folder is flushed so the name persists.
        if (::link(temporary.c_str(), (dir_ / name).c_str()) == 0) {
            ::unlink(temporary.c_str());
            if (auto synced = flush_directory(dir_); !synced) {
                return fail(std::move(synced.error()));
            }
            return name;
        }
        // Only a taken name moves on to the next suffix. Any other error, or reaching suffix 1000
        // (names up to base-1000), gives up and removes the temporary file.
        if (errno != EEXIST || suffix >= 1000) {
            return discard(system_failure(ErrorText::backup_file_unsaved, errno));
        }
    }
}

Result<std::vector<BackupEntry>> BackupFolder::list(const Key32& session_key) const {
    const auto session_id = backup_key_id(session_key);
    if (!session_id) {
        return fail(session_id.error());
    }
    auto found = find_all(dir_);
    if (!found) {
        return fail(std::move(found.error()));
    }
    std::vector<BackupEntry> entries;
    entries.reserve(found->size());
    for (Found& f : *found) {
        // Marked old_password when the file's key id differs from the session key's.
        f.entry.old_password = f.key_id != *session_id;
        entries.push_back(std::move(f.entry));
    }
    return entries;
}

Result<std::vector<FoundBackup>> BackupFolder::find() const {
    return find_all(dir_);
}

std::optional<std::chrono::sys_seconds> BackupFolder::newest(std::chrono::sys_seconds now) const {
    auto found = find_all(dir_);
    if (!found) {
        return std::nullopt;
    }
    // find_all sorts newest first, so the first entry not after now is the newest such; a listing
    // error also gives nullopt.
    for (const Found& f : *found) {
        if (seconds_of(f) <= now) {
            return seconds_of(f);
        }
    }
    return std::nullopt;
}

Result<std::vector<std::uint8_t>> BackupFolder::read(std::string_view id) const {
    // A name that fails is_backup_name is reported as not found, the same as a missing file.
    if (!is_backup_name(id)) {
        return fail(AppError::not_found(std::string(id)));
    }
    const fs::path file = dir_ / std::string(id);
    std::error_code error;
    if (!fs::is_regular_file(file, error)) {
        return fail(AppError::not_found(std::string(id)));
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // Only a read error counts; reaching the end of the file is normal.
    if (in.bad()) {
        return fail(AppError::backup_failed(error_text(ErrorText::backup_unreadable, {id})));
    }
    return bytes;
}

Status BackupFolder::prune(std::chrono::sys_seconds now, std::chrono::minutes utc_offset,
                           const RetentionRule& rule) const {
    auto found = find_all(dir_);
    if (!found) {
        return fail(std::move(found.error()));
    }
    // The wipe's backups have their own rule and take no part in the others'.
    std::vector<const Found*> ruled;
    // ruled and made are filled together, so made[i] is the time of ruled[i], and keep is read at
    // the same index.
    std::vector<std::chrono::sys_seconds> made;
    for (const Found& f : *found) {
        // Wipe backups are deleted here only once expired, and are never passed to the retention
        // rule.
        if (f.reason == BackupReason::before_wipe) {
            if (is_expired_wipe_backup(f, now)) {
                LUMENVINE_TRY(unlink_backup(dir_ / f.entry.id, ErrorText::old_backup_undeletable));
            }
            continue;
        }
        ruled.push_back(&f);
        made.push_back(seconds_of(f));
    }
    const auto keep = backups_to_keep(made, now, utc_offset, rule);
    for (std::size_t i = 0; i < ruled.size(); ++i) {
        if (!keep[i]) {
            LUMENVINE_TRY(
                unlink_backup(dir_ / ruled[i]->entry.id, ErrorText::old_backup_undeletable));
        }
    }
    return {};
}

Status BackupFolder::remove_expired(std::chrono::sys_seconds now) const {
    auto found = find_all(dir_);
    if (!found) {
        return fail(std::move(found.error()));
    }
    // Same expiry test as prune; backups with any other reason are left alone.
    for (const Found& f : *found) {
        if (is_expired_wipe_backup(f, now)) {
            LUMENVINE_TRY(unlink_backup(dir_ / f.entry.id, ErrorText::old_backup_undeletable));
        }
    }
    return {};
}

Status BackupFolder::remove(std::string_view id) const {
    if (!is_backup_name(id)) {
        return fail(AppError::not_found(std::string(id)));
    }
    LUMENVINE_TRY(unlink_backup(dir_ / std::string(id), ErrorText::backup_undeletable));
    // The folder is flushed so the removal persists.
    return flush_directory(dir_);
}

Status BackupFolder::remove_leftovers() const {
    std::error_code error;
    fs::directory_iterator it(dir_, error);
    if (error == std::errc::no_such_file_or_directory) {
        return {};
    }
    if (error) {
        return fail(AppError::backup_failed(
            error_text(ErrorText::backup_dir_unreadable, {error.message()})));
    }
    for (const fs::directory_entry& file : it) {
        const std::string name = file.path().filename().string();
        // Only the exact temporary names write makes are removed here, not other hidden .tmp
        // files.
        if (is_temporary_backup_name(name)) {
            LUMENVINE_TRY(unlink_backup(file.path(), ErrorText::temporary_undeletable));
        }
    }
    return {};
}

Status BackupFolder::remove_all(std::optional<std::string_view> keep) const {
    std::error_code error;
    fs::directory_iterator it(dir_, error);
    if (error == std::errc::no_such_file_or_directory) {
        return {};
    }
    if (error) {
        return fail(AppError::backup_failed(
            error_text(ErrorText::backup_dir_unreadable, {error.message()})));
    }
    for (const fs::directory_entry& file : it) {
        const std::string name = file.path().filename().string();
        // keep is compared with the bare file name.
        if (keep && name == *keep) {
            continue;
        }
        // Both finished backups and any hidden .tmp file are removed; other entries stay.
        if (is_backup_name(name) || is_leftover_name(name)) {
            LUMENVINE_TRY(unlink_backup(file.path(), ErrorText::backup_undeletable));
        }
    }
    return flush_directory(dir_);
}

std::chrono::minutes local_utc_offset(std::chrono::sys_seconds now) {
    const std::time_t t = now.time_since_epoch().count();
    std::tm local{};
    // If local time cannot be worked out, UTC is assumed.
    if (::localtime_r(&t, &local) == nullptr) {
        return std::chrono::minutes(0);
    }
    // tm_gmtoff is in seconds east of UTC, so 3600 becomes 60 minutes and -18000 becomes -300.
    return std::chrono::duration_cast<std::chrono::minutes>(std::chrono::seconds(local.tm_gmtoff));
}

}  // namespace lumenvine
