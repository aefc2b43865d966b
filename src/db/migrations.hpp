#pragma once

// Internal to the db module: the schema's history as one ordered list of steps.
//
// PRAGMA user_version is the number of steps a file has taken. Each step runs once, in its own
// transaction together with the new version, so a kill leaves the file at the version before or
// after it. Steps that seal what earlier versions stored plain need the session's key: at open
// the list runs up to the first of them, and the rest runs at the first unlock.

#include <sqlite3.h>

#include <string_view>

#include "crypto/field_envelope.hpp"
#include "errors/app_error.hpp"

namespace lumenvine::migrations {

// The version of a file that has taken every step.
[[nodiscard]] int latest_version() noexcept;

// The version of a file that has taken every step before the one named, or -1 for no such step.
[[nodiscard]] int version_before(std::string_view step_name) noexcept;

// The file's version; Database on failure.
[[nodiscard]] Result<int> version_of(sqlite3* db);

// Runs the steps after the file's version that need no key, stopping before the first that does.
[[nodiscard]] Status run_without_key(sqlite3* db);

// Whether a step that needs the key is still to run.
[[nodiscard]] Result<bool> key_step_pending(sqlite3* db);

// Runs every remaining step. Answers whether any step sealed stored texts.
[[nodiscard]] Result<bool> run_with_key(sqlite3* db, const FieldCipher& cipher);

}  // namespace lumenvine::migrations
