#include "commands/startup.hpp"

#include "commands/backups.hpp"
#include "commands/sync_commands.hpp"
#include "db/private_files.hpp"

namespace lumenvine {

Result<std::unique_ptr<AppState>> open_app_state(const std::filesystem::path& data_dir) {
    // Only the user may read the data. A failure here is left to the open below, which reports
    // it in the engine's words; a mode that cannot be tightened (a file of another owner) does
    // not stop the start.
    static_cast<void>(make_private_directory(data_dir));
    const auto file = data_dir / database_file_name;
    static_cast<void>(make_private_file(file));
    for (const char* companion : {"-wal", "-shm"}) {
        static_cast<void>(tighten_if_present(file.string() + companion));
    }

    auto db = Database::open(file);
    if (!db) {
        return fail(db.error());
    }
    // Deletes kept beyond their 30 days go now; a file whose tables are not there yet (its steps
    // wait for the first unlock) has none.
    static_cast<void>(db->purge_deleted(std::chrono::system_clock::now()));
    // What a kill left of a backup, and a wipe's backup past its days; the directory is this
    // process's alone by now (the caller holds its data-directory claim). A failure costs only
    // disk space.
    static_cast<void>(remove_backup_leftovers(
        data_dir, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())));
    auto state = std::make_unique<AppState>(std::move(*db), data_dir);
    state->sync = start_sync_service(*state, data_dir);
    return state;
}

}  // namespace lumenvine
