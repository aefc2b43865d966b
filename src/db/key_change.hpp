#pragma once

// Internal to the db module: what a change of data key rewrites, and the recovery slot. The
// caller holds the connection's mutex.

#include <sqlite3.h>

#include <optional>

#include "crypto/field_envelope.hpp"
#include "db/database.hpp"
#include "errors/app_error.hpp"

namespace lumenvine::key_change {

// Every sealed value opened with `from` and sealed again with `to` at its own address, inside
// the caller's transaction. A value that does not open with `from` is left as it is.
[[nodiscard]] Status reseal_all(sqlite3* db, const FieldCipher& from, const FieldCipher& to);

// The slot, or nullopt when no code was made (or the file has no such table yet).
[[nodiscard]] Result<std::optional<RecoverySlot>> read_recovery(sqlite3* db);
[[nodiscard]] Status save_recovery(sqlite3* db, const RecoverySlot& slot);
[[nodiscard]] Status wipe_recovery(sqlite3* db);

}  // namespace lumenvine::key_change
