/*
 * Re-seals every sealed field value from one field cipher to another, and reads, saves and wipes
 * the recovery slot. reseal_all walks each entry of sealed_tables in steps. reseal_step reads up
 * to step_rows rows after the last rowid, opening each value with `from` and sealing it with `to`.
 * write_step then writes that step back by rowid. A value that is missing or fails to open is left
 * as stored. One PlainBuffer holds each opened text in turn across all tables.
 */
#include "db/key_change.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/wipe.hpp"
#include "db/key_change_sql.hpp"
#include "db/sealed_address.hpp"
#include "db/sqlite.hpp"

namespace lumenvine::key_change {
namespace {

using sqlite::Statement;

// One table of sealed values: its columns after rowid and id, in the order its update binds
// them (the rowid last).
struct SealedTable {
    // Kept copies use the live table's name here, so a kept value opens at the same address as the
    // live record it came from.
    std::string_view address_table;  // the table a value's address names
    std::string_view select;
    std::string_view update;
    std::span<const FieldColumn> columns;
};

constexpr auto& category_columns = sealed_columns<SkillCategory>;
constexpr auto& skill_columns = sealed_columns<Skill>;
// Versions of a skill's notes are kept beside it, not as a record of the field tables.
constexpr std::array note_version_columns{FieldColumn{0, "notes"}};

// Every table that holds values sealed under the data key's field-values subkey.
constexpr std::array sealed_tables{
    SealedTable{table_of<SkillCategory>, sql::key_change::category_values,
                sql::key_change::reseal_category, category_columns},
    SealedTable{table_of<Skill>, sql::key_change::skill_values, sql::key_change::reseal_skill,
                skill_columns},
    SealedTable{table_of<SkillCategory>, sql::key_change::deleted_category_values,
                sql::key_change::reseal_deleted_category, category_columns},
    SealedTable{table_of<Skill>, sql::key_change::deleted_skill_values,
                sql::key_change::reseal_deleted_skill, skill_columns},
    SealedTable{"note_versions", sql::key_change::note_version_values,
                sql::key_change::reseal_note_version, note_version_columns},
    SealedTable{"note_versions", sql::key_change::deleted_note_version_values,
                sql::key_change::reseal_deleted_note_version, note_version_columns},
    SealedTable{table_of<PracticeSession>, sql::key_change::practice_values,
                sql::key_change::reseal_practice, sealed_columns<PracticeSession>},
    SealedTable{table_of<PracticeSession>, sql::key_change::deleted_practice_values,
                sql::key_change::reseal_deleted_practice, sealed_columns<PracticeSession>},
};

// Rows per step: the new envelopes of one step are held in memory at once.
constexpr std::int64_t step_rows = 2000;

// One row's new envelopes, in the order of the table's columns, which is also the order the update
// binds them.
struct Resealed {
    std::int64_t rowid = 0;
    std::vector<std::optional<std::vector<std::uint8_t>>> values;  // nullopt: kept as stored
};

// Wiped however the re-sealing ends: it held each opened text in turn.
struct PlainBuffer {
    // Not copyable, so only this buffer ever holds the text, and it is wiped once, on destruction.
    std::string text;
    PlainBuffer() = default;
    PlainBuffer(const PlainBuffer&) = delete;
    PlainBuffer& operator=(const PlainBuffer&) = delete;
    ~PlainBuffer() { secure_wipe(text); }
};

// The select gets the last rowid of the previous step as ?1 and step_rows as ?2. All of its rows
// are read and resealed before this returns, so no update runs while it is still stepping over the
// table.
Result<std::vector<Resealed>> reseal_step(sqlite3* db, const SealedTable& table,
                                          const FieldCipher& from, const FieldCipher& to,
                                          std::int64_t after, PlainBuffer& plain) {
    auto select = Statement::prepare(db, table.select);
    LUMENVINE_TRY(select);
    LUMENVINE_TRY(select->bind_int(1, after));
    LUMENVINE_TRY(select->bind_int(2, step_rows));
    std::vector<Resealed> rows;
    std::string id;
    for (;;) {
        auto next = select->step();
        LUMENVINE_TRY(next);
        if (!*next) {
            return rows;
        }
        Resealed& row = rows.emplace_back();
        if (!select->read_int64(0, row.rowid) || !select->read_text(1, id)) {
            return fail(select->mismatch_error(0, "a row id and an id"));
        }
        // Each value is opened at its own address: the address table, the row's id and that
        // column's name.
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            const FieldAddress address =
                sealed_address(table.address_table, id, table.columns[i].column);
            std::span<const std::uint8_t> envelope;
            // Columns 0 and 1 are the rowid and the id, so sealed value i is read from column i +
            // 2.
            const int column = static_cast<int>(i) + 2;
            if (!select->read_blob(column, envelope) ||
                !from.open_into(address, envelope, plain.text)) {
                // An empty slot marks the value as kept as stored; the other columns of the row
                // are still resealed.
                row.values.emplace_back();
                continue;
            }
            // A sealing failure stops the whole re-seal with that error.
            auto sealed = to.seal(address, plain.text);
            LUMENVINE_TRY(sealed);
            row.values.emplace_back(std::move(*sealed));
        }
    }
}

// One prepared update is reset and rebound for each row of the step.
Status write_step(sqlite3* db, const SealedTable& table, const std::vector<Resealed>& rows) {
    auto update = Statement::prepare(db, table.update);
    LUMENVINE_TRY(update);
    for (const Resealed& row : rows) {
        update->reset();
        // Resets every parameter to NULL, so a slot skipped for this row carries no blob over from
        // the previous row.
        update->clear_bindings();
        int index = 1;
        for (const auto& value : row.values) {
            if (value) {
                LUMENVINE_TRY(update->bind_blob(index, *value));
            }
            ++index;
        }
        // The rowid follows the values. For a table of three sealed columns, the blobs go to ?1 to
        // ?3 and the rowid to ?4.
        LUMENVINE_TRY(update->bind_int(index, row.rowid));
        LUMENVINE_TRY(update->run());
    }
    return {};
}

}  // namespace

// Each table starts from rowid 0 and ends with its first empty step. A write failure returns at
// once, so the tables after it are not visited.
Status reseal_all(sqlite3* db, const FieldCipher& from, const FieldCipher& to) {
    PlainBuffer plain;
    for (const SealedTable& table : sealed_tables) {
        std::int64_t after = 0;
        for (;;) {
            auto rows = reseal_step(db, table, from, to, after, plain);
            LUMENVINE_TRY(rows);
            if (rows->empty()) {
                break;
            }
            LUMENVINE_TRY(write_step(db, table, *rows));
            // The next step resumes after the last rowid this step wrote.
            after = rows->back().rowid;
        }
    }
    return {};
}

// The inner scope finalizes the presence statement before the key is read. A zero count or an
// unreadable count gives no slot, without the key select being prepared.
Result<std::optional<RecoverySlot>> read_recovery(sqlite3* db) {
    {
        auto present = Statement::prepare(db, sql::key_change::recovery_present);
        LUMENVINE_TRY(present);
        auto row = present->step();
        LUMENVINE_TRY(row);
        std::int64_t count = 0;
        if (!*row || !present->read_int64(0, count) || count == 0) {
            return std::optional<RecoverySlot>();
        }
    }
    auto stmt = Statement::prepare(db, sql::key_change::get_recovery_key);
    LUMENVINE_TRY(stmt);
    auto row = stmt->step();
    LUMENVINE_TRY(row);
    if (!*row) {
        return std::optional<RecoverySlot>();
    }
    RecoverySlot slot;
    // All three texts must read, or the whole slot is refused with a mismatch error.
    if (!stmt->read_text(0, slot.salt) || !stmt->read_text(1, slot.encrypted_data_key) ||
        !stmt->read_text(2, slot.encrypted_code_key)) {
        return fail(stmt->mismatch_error(0, "text"));
    }
    return std::optional<RecoverySlot>(std::move(slot));
}

// Binds salt, encrypted data key and encrypted code key as ?1 to ?3, in the order read_recovery
// reads them.
Status save_recovery(sqlite3* db, const RecoverySlot& slot) {
    auto stmt = Statement::prepare(db, sql::key_change::save_recovery_key);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(stmt->bind_text(1, slot.salt));
    LUMENVINE_TRY(stmt->bind_text(2, slot.encrypted_data_key));
    LUMENVINE_TRY(stmt->bind_text(3, slot.encrypted_code_key));
    return stmt->run();
}

// Runs read_recovery first, so a file with no slot succeeds without executing the wipe batch.
Status wipe_recovery(sqlite3* db) {
    auto present = read_recovery(db);
    LUMENVINE_TRY(present);
    if (!*present) {
        return {};
    }
    return sqlite::execute_batch(db, sql::key_change::wipe_recovery_key);
}

}  // namespace lumenvine::key_change

#undef LUMENVINE_TRY
