#pragma once

// Internal to the db module: the texts a skill's notes held before each change, sealed. The
// caller holds the connection's mutex, and a writer calls keep_replaced inside the transaction
// of the write it precedes.

#include <sqlite3.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "crypto/field_envelope.hpp"
#include "errors/app_error.hpp"
#include "models/note_records.hpp"

namespace lumenvine::note_versions {

// A skill keeps its newest kept_per_skill versions, or all of the last kept_days, whichever
// keeps more.
inline constexpr std::int64_t kept_per_skill = 50;
inline constexpr int kept_days = 90;

// Whether the file has the table yet (it comes with the steps of the first unlock); before it,
// nothing is kept and there is nothing to list.
[[nodiscard]] Result<bool> present(sqlite3* db);

// Forgets every version.
[[nodiscard]] Status wipe(sqlite3* db);

// Before a skill's notes become `next`: the text they hold now becomes a version stamped `now`,
// unless it is empty, equal to `next`, or cannot be read (then there is nothing to keep); the
// skill's old versions beyond what is kept go. A missing skill keeps nothing.
[[nodiscard]] Status keep_replaced(sqlite3* db, const FieldCipher& cipher,
                                   std::string_view skill_id, std::string_view next,
                                   std::string_view now);

// Newest first. A version that fails its check is left out. NotFound for an unknown skill.
[[nodiscard]] Result<std::vector<NoteVersion>> list(sqlite3* db, const FieldCipher& cipher,
                                                    std::string_view skill_id);

// The skill's notes set to the version's text, the replaced text kept as a version, in one
// transaction. NotFound for an unknown version; IntegrityFailure for one that fails its check.
[[nodiscard]] Status restore(sqlite3* db, const FieldCipher& cipher, std::string_view version_id);

}  // namespace lumenvine::note_versions
