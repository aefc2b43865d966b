#pragma once

// The database as the local records of a sync: read and written through the session's cipher.

#include "crypto/field_envelope.hpp"
#include "db/database.hpp"
#include "sync/local_records.hpp"

namespace lumenvine::sync {

class DatabaseRecords final : public LocalRecords {
public:
    DatabaseRecords(const Database& db, FieldCipher cipher) : db_(db), cipher_(std::move(cipher)) {}

    Result<LocalContents> read_records() override;
    Result<std::vector<HistoryRow>> read_history(std::span<const std::string> skill_ids) override;
    Status apply(const LocalChanges& changes) override;
    // Under the database's write lock, in one transaction.
    Status apply_checked(const LocalScope& scope, const DecideChanges& decide) override;

private:
    const Database& db_;
    FieldCipher cipher_;
};

}  // namespace lumenvine::sync
