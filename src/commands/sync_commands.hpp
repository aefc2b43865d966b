#pragma once

// The sync commands, rows of the command table, and the service behind them.

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "commands/app_state.hpp"
#include "commands/command_effect.hpp"
#include "errors/app_error.hpp"
#include "models/sync_records.hpp"
#include "sync/sync_service.hpp"

namespace lumenvine {

// The service of an app state whose database lives in `data_dir`, with its thread started.
// `before_apply` runs inside each round between its read and its write (tests only).
[[nodiscard]] std::unique_ptr<sync::SyncService> start_sync_service(
    AppState& state, const std::filesystem::path& data_dir,
    std::function<void()> before_apply = {});

// Each needs the unlocked session (AppLocked otherwise) and a service (SyncFailure
// "同步不可用" without one, as in a database kept in memory).
// `password` is the set's own; `create` makes a folder that does not exist.
[[nodiscard]] Result<SyncJoined> set_sync_folder(AppState& state, std::string_view path,
                                                 std::string_view password, bool create = false);
// A new key for the set under `new_password`; `password` is the set's current one.
[[nodiscard]] Status change_sync_password(AppState& state, std::string_view password,
                                          std::string_view new_password);
// null
[[nodiscard]] Status leave_sync_folder(AppState& state);
[[nodiscard]] Result<SyncTransfer> sync_now(AppState& state);
[[nodiscard]] Result<SyncOverview> get_sync_status(AppState& state);
// Moves after each sync that changed the local records. Polled by the open page, so it is not
// user activity for the idle lock (see the command table).
[[nodiscard]] Result<SyncRevision> get_sync_revision(AppState& state);
// null; the name this device shows to the others of its set.
[[nodiscard]] Status set_device_name(AppState& state, std::string_view name);

// Tells the service what a command that succeeded did (its Effect in the command table): a
// write (sync soon), an unlock (sync now), a lock (forget the status), a wipe (stop syncing).
void note_effect_for_sync(AppState& state, Effect effect);

}  // namespace lumenvine
