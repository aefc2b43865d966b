/*
 * Connects the app's commands to the sync service. start_sync_service gives the service hooks that
 * read the session's data key at call time, build database records under that key's field cipher,
 * back up before a batch deletes, and supply the clock and the preferred language. Each command
 * first passes unlocked_service, which checks the lock gate and then that a service exists, and
 * hands a copy of the data key to the service method it forwards to. note_effect_for_sync turns a
 * command's effect into a notice to the service and ignores every effect when there is none.
 */
#include "commands/sync_commands.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "commands/backups.hpp"
#include "commands/session.hpp"
#include "db/identity.hpp"
#include "errors/error_texts.hpp"
#include "sync/database_records.hpp"

namespace lumenvine {

namespace {

Result<sync::SyncService*> service_of(AppState& state) {
    if (!state.sync) {
        // A state without a service, as with a database kept in memory, reaches here for every
        // sync command.
        return fail(AppError::sync_failure(error_text(ErrorText::sync_unavailable)));
    }
    return state.sync.get();
}

// The key and the service of an unlocked session that can sync.
struct Unlocked {
    Key32 key;
    sync::SyncService* service;
};
// The lock is checked before the service, so a locked session without a service answers AppLocked,
// not the sync failure.
Result<Unlocked> unlocked_service(AppState& state) {
    auto key = require_unlocked(state);
    if (!key) {
        return fail(key.error());
    }
    auto service = service_of(state);
    if (!service) {
        return fail(service.error());
    }
    // The service pointer is borrowed from state.sync, which keeps ownership; only the key is
    // moved into the result.
    return Unlocked{std::move(*key), *service};
}

// Milliseconds since the system clock's epoch, handed to the service as its clock hook.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::unique_ptr<sync::SyncService> start_sync_service(AppState& state,
                                                      const std::filesystem::path& data_dir,
                                                      std::function<void()> before_apply) {
    // The hooks capture state by reference and read state.data_key and state.db when called, so a
    // lock or a key change between rounds shows in the next one.
    sync::SyncServiceHooks hooks{
        [&state] { return state.data_key.copy(); },
        [&state](const Key32& data_key) -> std::unique_ptr<sync::LocalRecords> {
            auto cipher = field_cipher(data_key);
            if (!cipher) {
                // When no field cipher can be made from the key, the hook answers null instead of
                // records.
                return nullptr;
            }
            return std::make_unique<sync::DatabaseRecords>(state.db, std::move(*cipher));
        },
        // Restoring that backup undoes what the batch deleted.
        [&state](const Key32& data_key) {
            return back_up_before_change(state, data_key, BackupReason::before_sync_delete);
        },
        now_ms,
        {},
        std::move(before_apply),
        [&state] { return state.db.get_preferences().language; },
    };
    // The sync state file sits beside the database in data_dir, so each data directory has its
    // own.
    auto service =
        std::make_unique<sync::SyncService>(data_dir / "sync-state.lvstate", std::move(hooks));
    service->start();
    return service;
}

Result<SyncJoined> set_sync_folder(AppState& state, std::string_view path,
                                   std::string_view password, bool create) {
    auto session = unlocked_service(state);
    if (!session) {
        return fail(session.error());
    }
    auto devices =
        session->service->set_folder(session->key, std::filesystem::path(path), password, create);
    if (!devices) {
        return fail(devices.error());
    }
    // The joined device count is widened to int64 for the answer.
    return SyncJoined{static_cast<std::int64_t>(*devices)};
}

Status change_sync_password(AppState& state, std::string_view password,
                            std::string_view new_password) {
    auto session = unlocked_service(state);
    if (!session) {
        return fail(session.error());
    }
    return session->service->change_password(session->key, password, new_password);
}

Status leave_sync_folder(AppState& state) {
    auto session = unlocked_service(state);
    if (!session) {
        return fail(session.error());
    }
    return session->service->leave();
}

Result<SyncTransfer> sync_now(AppState& state) {
    auto session = unlocked_service(state);
    if (!session) {
        return fail(session.error());
    }
    return session->service->sync_now(session->key);
}

Result<SyncOverview> get_sync_status(AppState& state) {
    auto session = unlocked_service(state);
    if (!session) {
        return fail(session.error());
    }
    return session->service->status(session->key);
}

Result<SyncRevision> get_sync_revision(AppState& state) {
    auto session = unlocked_service(state);
    if (!session) {
        return fail(session.error());
    }
    // The revision needs no key, yet the gate still applies, so a locked session cannot poll it.
    return SyncRevision{static_cast<std::int64_t>(session->service->revision())};
}

Status set_device_name(AppState& state, std::string_view name) {
    auto session = unlocked_service(state);
    if (!session) {
        return fail(session.error());
    }
    return session->service->set_device_name(session->key, name);
}

void note_effect_for_sync(AppState& state, Effect effect) {
    if (!state.sync) {
        return;
    }
    switch (effect) {
        case Effect::wipes:
            // Everything went: the sealed state could not be opened under the next data key.
            static_cast<void>(state.sync->leave());
            break;
        case Effect::unlocks:
            state.sync->note_unlock();
            break;
        case Effect::locks:
            state.sync->note_lock();
            break;
        case Effect::writes:
            state.sync->note_change();
            break;
        case Effect::none:
            break;
    }
}

}  // namespace lumenvine
