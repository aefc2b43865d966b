#pragma once

// This device's own records as a sync sees them: read them all to find what changed here, and
// apply what arrived from the other devices in one transaction. The database implements it; the
// tests keep records in memory.

#include <span>
#include <string>
#include <vector>

#include "errors/app_error.hpp"
#include "models/record_changes.hpp"
#include "sync/change_batch.hpp"

namespace lumenvine::sync {

class LocalRecords {
public:
    LocalRecords() = default;
    virtual ~LocalRecords() = default;

    [[nodiscard]] virtual Result<LocalContents> read_records() = 0;
    // The history rows of these skills.
    [[nodiscard]] virtual Result<std::vector<HistoryRow>> read_history(
        std::span<const std::string> skill_ids) = 0;
    // All of it or nothing.
    [[nodiscard]] virtual Status apply(const LocalChanges& changes) = 0;
    // Reads what `scope` names as it stands and applies what `decide` makes of it, all in one
    // step: no other write lands between the read and the write. Records kept in memory by one
    // thread have nothing in between, so by default it is a whole read and an apply.
    [[nodiscard]] virtual Status apply_checked(const LocalScope& scope,
                                               const DecideChanges& decide) {
        static_cast<void>(scope);
        auto stored = read_records();
        if (!stored) {
            return fail(stored.error());
        }
        return apply(decide(*stored));
    }

protected:
    // Copied only as the whole derived type.
    LocalRecords(const LocalRecords&) = default;
    LocalRecords& operator=(const LocalRecords&) = default;
};

}  // namespace lumenvine::sync
