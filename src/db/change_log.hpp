#pragma once

// Internal to the db module: the change log that triggers keep of every category and skill
// written (change_log_sql.hpp). The caller holds the connection's mutex.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "errors/app_error.hpp"

namespace lumenvine::change_log {

struct Revision {
    std::int64_t latest = 0;  // grows with every row written, whoever writes
    std::int64_t floor = 0;   // asked since an older one, the log cannot tell what went
};

enum class RecordKind { category, skill };

// One record's latest entry: what it is, and whether it is gone.
struct ChangedRecord {
    RecordKind kind;
    std::string id;
    bool deleted = false;
};

// {0, 0} while the file has no log yet (its migrations wait for the key).
[[nodiscard]] Result<Revision> revision(sqlite3* db);

// Each record written after revision `since`, once, oldest change first.
[[nodiscard]] Result<std::vector<ChangedRecord>> changed_since(sqlite3* db, std::int64_t since);

// Empties the log (everything went in a wipe): readers from before are told everything.
[[nodiscard]] Status forget(sqlite3* db);

}  // namespace lumenvine::change_log
