#pragma once

// The database as the local records of a sync.

#include "db/database.hpp"
#include "sync/local_records.hpp"

namespace lumenvine::sync {

class DatabaseRecords final : public LocalRecords {
public:
    explicit DatabaseRecords(const Database& db) : db_(db) {}

    Result<LocalContents> read_records() override;
    Result<std::vector<HistoryRow>> read_history(std::span<const std::string> skill_ids) override;
    Status apply(const LocalChanges& changes) override;

private:
    const Database& db_;
};

}  // namespace lumenvine::sync
