#pragma once

// Internal to the db module: the requirements between skills. The caller holds the connection's
// mutex.

#include <sqlite3.h>

#include <vector>

#include "crypto/field_envelope.hpp"
#include "errors/app_error.hpp"
#include "models/records.hpp"

namespace lumenvine::requirements {

// Every edge, ordered by skill and required skill.
[[nodiscard]] Result<std::vector<Requirement>> all(sqlite3* db);

// Replaces the skill's list in one transaction, or refuses it (RequestRefused) and writes
// nothing: an unknown skill, the skill itself, an unknown required skill, a minimum outside
// 1…max_level, or a list that would close a cycle (named by the skills' names, from the skill
// set back to itself). The same required skill given twice keeps its last minimum.
[[nodiscard]] Status set(sqlite3* db, const FieldCipher& cipher, const SetRequirementsRequest& req);

// Forgets every edge.
[[nodiscard]] Status wipe(sqlite3* db);

}  // namespace lumenvine::requirements
