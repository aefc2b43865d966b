/*
 * Implements Database over one SQLite connection whose handle sits beside a mutex; each method
 * that uses the connection takes that mutex, either itself or through another Database method, and
 * the helpers in the anonymous namespace assume it is already held. Category and skill texts are
 * stored sealed, each for its own row and column, by a FieldCipher. Reads either refuse the whole
 * result when a value fails to open (export) or leave such rows out and report them as
 * DamagedRecord. The connection remembers the ids found damaged, and the dashboard and progress
 * overview use them to skip those records without opening every value. open runs the migrations
 * that need no key; finish_migrations must run the remaining steps once a cipher exists, and
 * has_pending_sealing tells whether any remain.
 */
#include "db/database.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/wipe.hpp"
#include "db/change_log.hpp"
#include "db/change_log_sql.hpp"
#include "db/deleted_items.hpp"
#include "db/identity.hpp"
#include "db/key_change.hpp"
#include "db/migrations.hpp"
#include "db/note_versions.hpp"
#include "db/note_versions_sql.hpp"
#include "db/practice.hpp"
#include "db/practice_overview.hpp"
#include "db/progress_overview.hpp"
#include "db/requirements.hpp"
#include "db/sealed_address.hpp"
#include "db/sql.hpp"
#include "db/sqlite.hpp"
#include "models/export_document.hpp"
#include "models/import_document.hpp"
#include "models/json_writer.hpp"
#include "models/text_limits.hpp"

namespace lumenvine {

using sqlite::Statement;

// Built on the heap by open, so a Database can be moved while the mutex, which cannot be moved,
// stays where it is.
struct Database::Connection {
    // Guards db and both damaged sets; the anonymous helpers never lock, so every path into them
    // holds this first.
    std::mutex mutex;
    sqlite::ConnectionHandle db;
    // Records found unreadable by the last reads that opened them: the dashboard's figures,
    // which open no skill value, leave these out. Only ever a subset of what a scan would find
    // since the last write of each record, so a figure never counts a record the lists hide
    // once they were read (every unlock reads them all).
    std::unordered_set<std::string> damaged_categories;
    // Skill ids under the same rule. get_skills, get_skills_after, get_changes, the integrity
    // report and sync reads add to it. An id leaves it when that skill is updated or put again by
    // a sync.
    std::unordered_set<std::string> damaged_skills;
};

namespace {

// Binds text and integer values to ?1, ?2, ... in order.
Status bind_all(Statement& /*stmt*/, int /*index*/) {
    // Ends the recursion once every value is bound; the index is unused because nothing is left to
    // bind.
    return {};
}

// A sealed value, bound as a blob.
using Envelope = std::vector<std::uint8_t>;

// Picks the binder at compile time: any integral type goes to bind_int, an Envelope to bind_blob,
// and anything else is bound as text. It then recurses with index + 1, so execute(db, sql, "a", 5)
// binds "a" to ?1 and 5 to ?2. The first bind that fails stops the chain and its error is
// returned.
template <class First, class... Rest>
Status bind_all(Statement& stmt, int index, const First& first, const Rest&... rest) {
    if constexpr (std::is_integral_v<First>) {
        LUMENVINE_TRY(stmt.bind_int(index, first));
    } else if constexpr (std::is_same_v<First, Envelope>) {
        LUMENVINE_TRY(stmt.bind_blob(index, first));
    } else {
        LUMENVINE_TRY(stmt.bind_text(index, first));
    }
    return bind_all(stmt, index + 1, rest...);
}

// Prepares, binds and runs a statement that returns no rows.
template <class... Values>
Status execute(sqlite3* db, std::string_view sql, const Values&... values) {
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(bind_all(*stmt, 1, values...));
    // Only the status comes back; callers that need to know whether a row was touched read
    // sqlite3_changes right after, still under the same lock.
    return stmt->run();
}

// Reads the first column of the first row of a statement without parameters.
template <class T>
Result<T> query_single(sqlite3* db, std::string_view sql, Result<T> (Statement::*read)(int) const) {
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    auto row = stmt->step();
    LUMENVINE_TRY(row);
    // An empty result is an error carrying SQLITE_DONE, not a default value, so a count or maximum
    // query must always return a row.
    if (!*row) {
        return fail(AppError::database(SQLITE_DONE, "query returned no rows"));
    }
    return ((*stmt).*read)(0);
}

// Strict column reading by the field's type; the names are those of the mismatch message.
bool read_column(const Statement& stmt, int column, std::string& out) {
    return stmt.read_text(column, out);
}
bool read_column(const Statement& stmt, int column, std::int32_t& out) {
    return stmt.read_int32(column, out);
}

// Maps a field's type to the wording of the mismatch error; any type not listed, std::string
// included, reads as "text".
template <class Value>
constexpr std::string_view column_type_name() {
    if constexpr (std::is_same_v<Value, std::int32_t>) {
        return "a 32-bit integer";
    } else if constexpr (std::is_same_v<Value, std::int64_t>) {
        return "a 64-bit integer";
    } else if constexpr (std::is_same_v<Value, double>) {
        return "a number";
    } else {
        return "text";
    }
}

// The statement's columns are the record's fields, in table order.
template <class Record>
Status read_row(const Statement& stmt, Record& out) {
    // Stays empty unless a column fails to read. The callback then records that column's mismatch
    // and returns false, and the fields before it are already filled in out.
    Status status;
    for_each_field<Record>([&](const auto& field, std::size_t index) {
        using Value = typename std::decay_t<decltype(field)>::value_type;
        // The field's index is used as the column, so the SQL must select columns in the field
        // table's order.
        const int column = static_cast<int>(index);
        if (!read_column(stmt, column, out.*field.member)) {
            status = fail(stmt.mismatch_error(column, column_type_name<Value>()));
            return false;
        }
        return true;
    });
    return status;
}

// A sealed column: it must hold an envelope that opens for exactly this place. Plain text where
// an envelope belongs counts as tampering too.
Status open_sealed(const Statement& stmt, int column, const FieldCipher& cipher,
                   const FieldAddress& address, std::string& out) {
    // A column that is not a blob (for example plain text or NULL) fails read_blob, and a blob
    // that does not open for this address fails open_into; both give the same integrity error.
    std::span<const std::uint8_t> envelope;
    if (!stmt.read_blob(column, envelope) || !cipher.open_into(address, envelope, out)) {
        return fail(integrity_error(address));
    }
    return {};
}

// read_row for a record with sealed fields; the id comes first in its field table, so each
// sealed value is opened for the row it was read from.
// `failed` names the sealed column that failed its check, if one did.
template <class Record>
Status read_sealed_row(const Statement& stmt, const FieldCipher& cipher, Record& out,
                       std::string_view& failed) {
    // Column reads go through the same field walk as read_row, with one difference: sealed string
    // fields are opened instead of read as text.
    Status status;
    for_each_field<Record>([&](const auto& field, std::size_t index) {
        using Value = typename std::decay_t<decltype(field)>::value_type;
        const int column = static_cast<int>(index);
        if constexpr (std::is_same_v<Value, std::string>) {
            if (field.sealed) {
                // The address uses out.id, which is already filled because id precedes every
                // sealed field. A skill "s1" therefore has its name opened for the skills table,
                // "s1" and "name".
                status = open_sealed(stmt, column, cipher,
                                     sealed_address(table_of<Record>, out.id, field.column),
                                     out.*field.member);
                if (!status) {
                    // Set only when a sealed value fails. A type mismatch in a plain column leaves
                    // it empty, which read_readable_sealed uses to tell damage from other errors.
                    failed = field.name;
                }
                return status.has_value();
            }
        }
        if (!read_column(stmt, column, out.*field.member)) {
            status = fail(stmt.mismatch_error(column, column_type_name<Value>()));
            return false;
        }
        return true;
    });
    return status;
}

// Any failing row, damaged or mistyped, fails the whole read, and the partly filled vector is
// dropped; the name of the failed column is not used here.
template <class Record, class... Values>
Result<std::vector<Record>> read_all_sealed(sqlite3* db, const FieldCipher& cipher,
                                            std::string_view sql, const Values&... values) {
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(bind_all(*stmt, 1, values...));
    std::vector<Record> records;
    std::string_view failed;
    for (;;) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            return records;
        }
        LUMENVINE_TRY(read_sealed_row(*stmt, cipher, records.emplace_back(), failed));
    }
}

// read_all_sealed that leaves out each row holding a value that fails its check, and names it
// in `damaged`; any other failure still fails the whole read.
template <class Record, class... Values>
Result<std::vector<Record>> read_readable_sealed(sqlite3* db, const FieldCipher& cipher,
                                                 std::vector<DamagedRecord>& damaged,
                                                 std::string_view sql, const Values&... values) {
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(bind_all(*stmt, 1, values...));
    std::vector<Record> records;
    for (;;) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            return records;
        }
        // Declared per row so the name from an earlier failing row cannot mark this row as
        // damaged.
        std::string_view failed;
        if (auto read = read_sealed_row(*stmt, cipher, records.emplace_back(), failed); !read) {
            // No sealed column failed, so the failure was a mismatch or a cipher-independent
            // error; that fails the read rather than hiding the row.
            if (failed.empty()) {
                return fail(std::move(read.error()));
            }
            // The id is moved out of the half-read record before it is popped. It was read before
            // the failing sealed field, so it names the right row.
            damaged.push_back(
                {std::string(table_of<Record>), std::move(records.back().id), std::string(failed)});
            records.pop_back();
        }
    }
}

// Collects just the ids; a record named more than once yields one entry.
std::unordered_set<std::string> ids_of(const std::vector<DamagedRecord>& damaged) {
    std::unordered_set<std::string> ids;
    for (const DamagedRecord& record : damaged) {
        ids.insert(record.id);
    }
    return ids;
}

Result<Envelope> seal_text(const FieldCipher& cipher, const FieldAddress& address,
                           std::string_view text) {
    return cipher.seal(address, text);
}

// A record's sealed values while a statement holds them bound (bound without a copy).
template <class Record>
using SealedRow = std::array<Envelope, sealed_columns<Record>.size()>;

// Binds a whole record to ?1, ?2, ... in field order (the order of its whole-row texts), each
// sealed field sealed for its row into `sealed`; both must outlive the statement's run.
template <class Record>
Status bind_row(Statement& stmt, const FieldCipher& cipher, const Record& record,
                SealedRow<Record>& sealed) {
    // Each slot holds an envelope that the statement binds without a copy, so a local envelope
    // would be gone before run. Non-string fields are bound as integers. SQLite parameters count
    // from 1, hence index + 1.
    Status status;
    std::size_t next_sealed = 0;
    for_each_field<Record>([&](const auto& field, std::size_t index) {
        const int parameter = static_cast<int>(index) + 1;
        const auto& value = record.*field.member;
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
            if (field.sealed) {
                auto envelope = seal_text(
                    cipher, sealed_address(table_of<Record>, record.id, field.column), value);
                if (!envelope) {
                    status = fail(std::move(envelope.error()));
                    return false;
                }
                // Slots fill in the order the sealed fields are met in the field table. The number
                // of sealed fields must not exceed the array's size, which the static_asserts
                // below check for both record kinds.
                Envelope& kept = sealed[next_sealed++];
                kept = std::move(*envelope);
                status = stmt.bind_blob(parameter, kept);
            } else {
                status = stmt.bind_text(parameter, value);
            }
        } else {
            status = stmt.bind_int(parameter, value);
        }
        return status.has_value();
    });
    return status;
}

// Prepares, binds and runs a statement that writes one whole record.
template <class Record>
Status execute_row(sqlite3* db, const FieldCipher& cipher, std::string_view sql,
                   const Record& record) {
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    // Lives in this frame until run returns, as bind_row's bound blobs require.
    SealedRow<Record> sealed;
    LUMENVINE_TRY(bind_row(*stmt, cipher, record, sealed));
    return stmt->run();
}

// The texts a record's writes bind sealed, by name: checked against its field table.
static_assert(sealed_columns<SkillCategory>.size() == 3 &&
              sealed_columns<SkillCategory>[0].column == "name" &&
              sealed_columns<SkillCategory>[1].column == "icon" &&
              sealed_columns<SkillCategory>[2].column == "color");
// Pins the skill pair too: seal_skill_texts takes columns[0] for the name and columns[1] for the
// notes. Reordering the field table then breaks the build instead of sealing a value for the wrong
// column.
static_assert(sealed_columns<Skill>.size() == 2 && sealed_columns<Skill>[0].column == "name" &&
              sealed_columns<Skill>[1].column == "notes");

// A category's three typed texts, sealed for its row.
struct SealedCategoryTexts {
    // Holds the three envelopes while update_category's statement binds them as blobs.
    Envelope name, icon, color;
};
// Each text is sealed for req's id and its own column, so the envelopes open only in that row and
// place. The first sealing that fails returns its error, and nothing is written.
Result<SealedCategoryTexts> seal_category_texts(const FieldCipher& cipher, std::string_view id,
                                                std::string_view name, std::string_view icon,
                                                std::string_view color) {
    constexpr auto& columns = sealed_columns<SkillCategory>;
    auto sealed_name = seal_text(cipher, sealed_address<SkillCategory>(id, columns[0]), name);
    LUMENVINE_TRY(sealed_name);
    auto sealed_icon = seal_text(cipher, sealed_address<SkillCategory>(id, columns[1]), icon);
    LUMENVINE_TRY(sealed_icon);
    auto sealed_color = seal_text(cipher, sealed_address<SkillCategory>(id, columns[2]), color);
    LUMENVINE_TRY(sealed_color);
    return SealedCategoryTexts{std::move(*sealed_name), std::move(*sealed_icon),
                               std::move(*sealed_color)};
}

// A skill's two typed texts, sealed for its row.
struct SealedSkillTexts {
    Envelope name, notes;
};
// Same as seal_category_texts for a skill's name and notes; columns[0] and columns[1] are pinned
// by the static_assert above.
Result<SealedSkillTexts> seal_skill_texts(const FieldCipher& cipher, std::string_view id,
                                          std::string_view name, std::string_view notes) {
    constexpr auto& columns = sealed_columns<Skill>;
    auto sealed_name = seal_text(cipher, sealed_address<Skill>(id, columns[0]), name);
    LUMENVINE_TRY(sealed_name);
    auto sealed_notes = seal_text(cipher, sealed_address<Skill>(id, columns[1]), notes);
    LUMENVINE_TRY(sealed_notes);
    return SealedSkillTexts{std::move(*sealed_name), std::move(*sealed_notes)};
}

// The lists' orders: categories by sort_order; skills by category, name, level, then id,
// byte-wise (the order SQLite gave when names were plain and indexed).
void sort_as_listed(std::vector<SkillCategory>& categories) {
    // Stable, so categories with equal sort_order keep the order the query returned them in.
    // Orders 2, 1, 1 come out as the two 1s in read order, then the 2.
    std::stable_sort(
        categories.begin(), categories.end(),
        [](const SkillCategory& a, const SkillCategory& b) { return a.sort_order < b.sort_order; });
}
void sort_as_listed(std::vector<Skill>& skills) {
    // Sorted here because the names are sealed and SQL cannot order by them. std::string compares
    // its chars as unsigned bytes, so "Zeta" sorts before "alpha" ('Z' is 0x5A, 'a' is 0x61).
    std::sort(skills.begin(), skills.end(), [](const Skill& a, const Skill& b) {
        return std::tie(a.category_id, a.name, a.level, a.id) <
               std::tie(b.category_id, b.name, b.level, b.id);
    });
}

// Every value must open: one that fails refuses the whole read (the export).
Result<std::vector<Skill>> read_skills(sqlite3* db, const FieldCipher& cipher) {
    // A failed value, or any other error, fails the read; the export relies on this.
    auto skills = read_all_sealed<Skill>(db, cipher, sql::get_skills);
    LUMENVINE_TRY(skills);
    sort_as_listed(*skills);
    return skills;
}

// The skills that can be read and whose category can be read; the others are named in
// `damaged`, categories first, then skills (a skill of an unreadable category by "category_id").
Result<std::vector<Skill>> read_readable_skills(sqlite3* db, const FieldCipher& cipher,
                                                std::vector<DamagedRecord>& damaged) {
    // Categories are read only to learn which ones are hidden; their contents are dropped once
    // their ids are known.
    auto categories = read_readable_sealed<SkillCategory>(db, cipher, damaged, sql::get_categories);
    LUMENVINE_TRY(categories);
    const auto hidden_categories = ids_of(damaged);
    auto skills = read_readable_sealed<Skill>(db, cipher, damaged, sql::get_skills);
    LUMENVINE_TRY(skills);
    if (!hidden_categories.empty()) {
        // A readable skill whose category is hidden is dropped too and named by its category_id
        // column, so the lists never show a skill without its category.
        std::erase_if(*skills, [&](Skill& skill) {
            if (!hidden_categories.contains(skill.category_id)) {
                return false;
            }
            damaged.push_back({std::string(sql::skills_table), skill.id, "category_id"});
            return true;
        });
    }
    sort_as_listed(*skills);
    return skills;
}

// Opens the record's sealed columns (from `first` on, in field order) of each row of
// `sql`, whose column 0 is the id; calls found(id, column) for the first value of a row that
// fails its check and passed(stmt, id) for a row whose values all open. Nothing is kept of the
// texts.
template <class Record, class Found, class Passed>
Status scan_sealed(sqlite3* db, const FieldCipher& cipher, std::string_view sql, int first,
                   Found&& found, Passed&& passed) {
    // `first` is the column of the record's first sealed value: 1 for categories, 2 for skills,
    // whose column 1 is category_id. With first = 2, the skill's notes (position 1) sit in column
    // 3.
    constexpr auto& columns = sealed_columns<Record>;
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    std::string text;
    // Points into the current row and is valid only until the next step, so found and passed must
    // copy anything they keep.
    std::string_view id;
    for (;;) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            // Wipes the plaintext of the last value opened; nothing else is held after the scan.
            secure_wipe(text);
            return {};
        }
        if (!stmt->read_text(0, id)) {
            return fail(stmt->mismatch_error(0, "text"));
        }
        // find_if stops at the first column that fails, so a row's later sealed values are not
        // opened once one has failed. `at` is the column's position in the table, taken by pointer
        // difference.
        const auto failing = std::ranges::find_if(columns, [&](const FieldColumn& column) {
            const auto at = static_cast<int>(&column - columns.data());
            return !open_sealed(*stmt, first + at, cipher, sealed_address<Record>(id, column),
                                text);
        });
        if (failing != columns.end()) {
            found(id, failing->column);
        } else {
            passed(*stmt, id);
        }
    }
}

// What read_readable_skills leaves out, in the same order, without making any record.
Result<std::vector<DamagedRecord>> scan_damage(sqlite3* db, const FieldCipher& cipher) {
    std::vector<DamagedRecord> damaged;
    std::unordered_set<std::string> hidden_categories;
    // Returns a reporter that records damage for one table; the table view is captured by value,
    // the list by reference.
    const auto found_in = [&](std::string_view table) {
        return [&damaged, table](std::string_view id, std::string_view column) {
            damaged.push_back({std::string(table), std::string(id), std::string(column)});
        };
    };
    // Categories are scanned first, so hidden_categories is complete before any skill is checked
    // against it.
    LUMENVINE_TRY(scan_sealed<SkillCategory>(
        db, cipher, sql::notes::scan_categories, 1,
        [&](std::string_view id, std::string_view column) {
            found_in(sql::categories_table)(id, column);
            hidden_categories.emplace(id);
        },
        [](const Statement&, std::string_view) {}));
    std::string category_id;
    LUMENVINE_TRY(
        scan_sealed<Skill>(db, cipher, sql::notes::scan_skills, 2, found_in(sql::skills_table),
                           [&](const Statement& stmt, std::string_view id) {
                               // A skill whose values all open is still reported, by category_id,
                               // when its category was hidden; the category is read only when some
                               // category is hidden.
                               if (!hidden_categories.empty() && stmt.read_text(1, category_id) &&
                                   hidden_categories.contains(category_id)) {
                                   found_in(sql::skills_table)(id, "category_id");
                               }
                           }));
    return damaged;
}

// The dashboard without the records in the two sets (and the skills of those categories):
// the same figures as its statements give, made in memory from the stored rows.
Result<DashboardStats> dashboard_without(sqlite3* db, const FieldCipher& cipher,
                                         std::unordered_set<std::string>& damaged_categories,
                                         const std::unordered_set<std::string>& damaged_skills) {
    // Skill count and level sum, either for all skills or for one category; the mean is derived
    // from them.
    struct Tally {
        std::int64_t count = 0;
        std::int64_t level_sum = 0;
    };
    DashboardStats stats;
    std::vector<std::string> order;
    std::unordered_map<std::string, Tally> per_category;
    {
        auto stmt = Statement::prepare(db, sql::notes::dashboard_categories);
        LUMENVINE_TRY(stmt);
        std::string id;
        std::string name;
        for (;;) {
            auto row = stmt->step();
            LUMENVINE_TRY(row);
            if (!*row) {
                break;
            }
            if (!stmt->read_text(0, id)) {
                return fail(stmt->mismatch_error(0, "text"));
            }
            // Only the name is opened, since it is the only sealed value the dashboard shows. A
            // known damaged category is skipped without opening, and one that fails now is added
            // to the set so later calls skip it as well.
            if (damaged_categories.contains(id) ||
                !open_sealed(
                    *stmt, 1, cipher,
                    sealed_address<SkillCategory>(id, sealed_column<SkillCategory>("name")),
                    name)) {
                damaged_categories.insert(id);
                continue;
            }
            // category_stats and order grow together, so index i of one matches index i of the
            // other when the tallies are copied back below.
            stats.category_stats.push_back({name, 0, 0.0});
            order.push_back(id);
            per_category.emplace(id, Tally{});
        }
    }
    auto stmt = Statement::prepare(db, sql::notes::dashboard_skills);
    LUMENVINE_TRY(stmt);
    Tally all;
    std::string id;
    std::string category_id;
    for (;;) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            break;
        }
        std::int32_t level = 0;
        std::int32_t target_level = 0;
        if (!stmt->read_text(0, id)) {
            return fail(stmt->mismatch_error(0, "text"));
        }
        if (!stmt->read_text(1, category_id)) {
            return fail(stmt->mismatch_error(1, "text"));
        }
        if (!stmt->read_int32(2, level)) {
            return fail(stmt->mismatch_error(2, "a 32-bit integer"));
        }
        if (!stmt->read_int32(3, target_level)) {
            return fail(stmt->mismatch_error(3, "a 32-bit integer"));
        }
        // A skill counts only if its category was kept above and the skill is not itself marked
        // damaged. A skill of a damaged category is therefore left out without its own values
        // being opened.
        const auto category = per_category.find(category_id);
        if (category == per_category.end() || damaged_skills.contains(id)) {
            continue;
        }
        ++all.count;
        all.level_sum += level;
        stats.mastered_count += level >= target_level ? 1 : 0;
        ++category->second.count;
        category->second.level_sum += level;
    }
    // Zero skills give 0.0 instead of a division by zero; levels 3 and 4 give 7 / 2 = 3.5.
    const auto mean = [](const Tally& t) {
        return t.count == 0 ? 0.0 : static_cast<double>(t.level_sum) / static_cast<double>(t.count);
    };
    stats.total_skills = all.count;
    stats.total_categories = static_cast<std::int64_t>(order.size());
    stats.avg_level = mean(all);
    for (std::size_t i = 0; i < order.size(); ++i) {
        // at() finds every id in order, because each one was placed in per_category when it was
        // pushed.
        const Tally& tally = per_category.at(order[i]);
        stats.category_stats[i].skill_count = tally.count;
        stats.category_stats[i].avg_level = mean(tally);
    }
    return stats;
}

// Steps through every row into a list; one unreadable row fails the whole read.
template <class Record, class... Values>
Result<std::vector<Record>> read_all(sqlite3* db, std::string_view sql, const Values&... values) {
    // For records with no sealed fields, read through read_row.
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(bind_all(*stmt, 1, values...));
    std::vector<Record> records;
    for (;;) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            return records;
        }
        LUMENVINE_TRY(read_row(*stmt, records.emplace_back()));
    }
}

// Reads the first column of the first row of a statement with parameters.
template <class T, class... Values>
Result<T> query_single_bound(sqlite3* db, std::string_view sql,
                             Result<T> (Statement::*read)(int) const, const Values&... values) {
    // As query_single, with the values bound to ?1, ?2, ... before the step.
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(bind_all(*stmt, 1, values...));
    auto row = stmt->step();
    LUMENVINE_TRY(row);
    if (!*row) {
        return fail(AppError::database(SQLITE_DONE, "query returned no rows"));
    }
    return ((*stmt).*read)(0);
}

using TrackedValues = std::array<std::int32_t, 3>;  // level, progress, target level

// A skill's tracked values; nullopt when there is no such skill or they cannot be read (then
// any update counts as a change).
Result<std::optional<TrackedValues>> read_tracked_values(sqlite3* db, std::string_view id) {
    // The statement's three columns must be level, progress and target level, in TrackedValues'
    // order.
    auto stmt = Statement::prepare(db, sql::skill_values);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(stmt->bind_text(1, id));
    auto row = stmt->step();
    LUMENVINE_TRY(row);
    TrackedValues values{};
    // Reading stops at the first missing row or non-integer column. The nullopt it then gives
    // never equals a present value, which is how update_skill comes to write its history row.
    if (!*row || !stmt->read_int32(0, values[0]) || !stmt->read_int32(1, values[1]) ||
        !stmt->read_int32(2, values[2])) {
        return std::optional<TrackedValues>();
    }
    return std::optional<TrackedValues>(values);
}

// Skills of a file written before the history existed get one row: their current values,
// stamped with their last change. Checked first, so that a normal start writes nothing.
Status backfill_history(sqlite3* db) {
    // The count is read first so that a start with no such skills runs only a read.
    auto missing = query_single(db, sql::count_skills_without_history, &Statement::int64);
    LUMENVINE_TRY(missing);
    if (*missing == 0) {
        return {};
    }
    return execute(db, sql::backfill_history);
}

// Every stored category id as a set; a non-text id fails the whole read. check_import uses it to
// test the document's category references.
Result<std::unordered_set<std::string>> read_category_ids(sqlite3* db) {
    auto stmt = Statement::prepare(db, sql::category_ids);
    LUMENVINE_TRY(stmt);
    std::unordered_set<std::string> ids;
    std::string id;
    for (;;) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            return ids;
        }
        if (!stmt->read_text(0, id)) {
            return fail(stmt->mismatch_error(0, "text"));
        }
        ids.insert(id);
    }
}

// Categories written whole by id, their texts sealed: an update in place, so no category's skills
// are deleted on the way (as INSERT OR REPLACE would, through the cascade).
Status upsert_categories(sqlite3* db, const FieldCipher& cipher,
                         const std::vector<SkillCategory>& categories) {
    // Prepared once and reset before each category. The sealed slots are reused across rows:
    // bind_row overwrites each slot before binding it, and the previous row's run has already
    // finished. An empty list writes nothing.
    auto category = Statement::prepare(db, sql::upsert_category);
    LUMENVINE_TRY(category);
    SealedRow<SkillCategory> sealed;
    for (const SkillCategory& c : categories) {
        category->reset();
        LUMENVINE_TRY(bind_row(*category, cipher, c, sealed));
        LUMENVINE_TRY(category->run());
    }
    return {};
}

// One skill written whole by id through the prepared upsert, its texts sealed; the notes it
// replaces are kept as a version.
Status upsert_skill(sqlite3* db, Statement& upsert, const FieldCipher& cipher, const Skill& s,
                    std::string_view now) {
    // Runs before the upsert, while the stored row still holds the notes being replaced.
    LUMENVINE_TRY(note_versions::keep_replaced(db, cipher, s.id, s.notes, now));
    upsert.reset();
    SealedRow<Skill> sealed;
    LUMENVINE_TRY(bind_row(upsert, cipher, s, sealed));
    return upsert.run();
}

// A sync's writes, inside the caller's transaction. A record put anew is no longer damaged.
Status write_synced(sqlite3* db, const FieldCipher& cipher, const LocalChanges& records,
                    std::unordered_set<std::string>& damaged_categories,
                    std::unordered_set<std::string>& damaged_skills) {
    // Unlike an import, no history row is made up here: the rows come from the other devices.
    LUMENVINE_TRY(upsert_categories(db, cipher, records.put_categories));
    // Categories are written before skills, so a skill arriving with a new category finds it
    // already stored.
    auto skill = Statement::prepare(db, sql::upsert_skill);
    LUMENVINE_TRY(skill);
    const std::string now = now_timestamp();  // bound without a copy: outlives every step
    for (const Skill& s : records.put_skills) {
        LUMENVINE_TRY(upsert_skill(db, *skill, cipher, s, now));
        // Erased only after the skill's write succeeded; all its sealed values are freshly
        // written.
        damaged_skills.erase(s.id);
    }
    for (const SkillCategory& c : records.put_categories) {
        damaged_categories.erase(c.id);
    }
    auto history = Statement::prepare(db, sql::insert_history_once);
    LUMENVINE_TRY(history);
    // Prepared once and reset per row. Each row binds skill id, level, progress, target level and
    // recorded_at, in that order.
    for (const HistoryRow& row : records.history) {
        history->reset();
        LUMENVINE_TRY(bind_all(*history, 1, row.skill_id, row.level, row.progress, row.target_level,
                               row.recorded_at));
        LUMENVINE_TRY(history->run());
    }
    // Deletions come after every put, and skills are deleted before categories.
    for (const std::string& id : records.delete_skills) {
        LUMENVINE_TRY(execute(db, sql::delete_skill, id));
    }
    for (const std::string& id : records.delete_categories) {
        LUMENVINE_TRY(execute(db, sql::delete_category, id));
    }
    return {};
}

// Every category, and the skills `scope` names, each once; a row that cannot be read is named
// in the unreadable ids instead, as the sync's whole read does.
Result<LocalContents> read_for_sync(sqlite3* db, const FieldCipher& cipher,
                                    const LocalScope& scope) {
    LocalContents stored;
    std::vector<DamagedRecord> damaged;
    auto categories = read_readable_sealed<SkillCategory>(db, cipher, damaged, sql::get_categories);
    LUMENVINE_TRY(categories);
    stored.categories = std::move(*categories);
    // The category damage is moved out and the list cleared, so from here on the list collects
    // skill damage only.
    for (DamagedRecord& record : damaged) {
        stored.unreadable_category_ids.push_back(std::move(record.id));
    }
    damaged.clear();
    // A skill named by id and also reached through one of the named categories is taken once, on
    // its first read.
    std::unordered_set<std::string> seen;
    const auto take = [&](std::vector<Skill>& skills) {
        for (Skill& skill : skills) {
            if (seen.insert(skill.id).second) {
                stored.skills.push_back(std::move(skill));
            }
        }
    };
    for (const std::string& id : scope.skill_ids) {
        auto skills = read_readable_sealed<Skill>(db, cipher, damaged, sql::get_skill_by_id, id);
        LUMENVINE_TRY(skills);
        take(*skills);
    }
    for (const std::string& id : scope.category_ids) {
        auto skills =
            read_readable_sealed<Skill>(db, cipher, damaged, sql::get_skills_of_category, id);
        LUMENVINE_TRY(skills);
        take(*skills);
    }
    std::unordered_set<std::string> unreadable;
    // The same unreadable skill can be met by both loops; each id is reported once.
    for (DamagedRecord& record : damaged) {
        if (unreadable.insert(record.id).second) {
            stored.unreadable_skill_ids.push_back(std::move(record.id));
        }
    }
    // Only tests that a row exists, opening nothing, so an unreadable skill still counts as
    // present.
    auto exists = Statement::prepare(db, sql::skill_exists);
    LUMENVINE_TRY(exists);
    for (const std::string& id : scope.skill_ids_present) {
        exists->reset();
        LUMENVINE_TRY(bind_all(*exists, 1, id));
        auto row = exists->step();
        LUMENVINE_TRY(row);
        if (*row) {
            stored.present_skill_ids.push_back(id);
        }
    }
    return stored;
}

// Both history statements are prepared once and reset per skill, and every skill of one import
// shares the same `now`. For each skill the steps are the upsert (keeping the replaced notes), a
// row stamped with the document's updated_at, then a row of the same values stamped now.
Status write_imported(sqlite3* db, const FieldCipher& cipher, const ImportDocument& document) {
    LUMENVINE_TRY(upsert_categories(db, cipher, document.categories));
    auto skill = Statement::prepare(db, sql::upsert_skill);
    LUMENVINE_TRY(skill);
    auto history = Statement::prepare(db, sql::insert_history_once);
    LUMENVINE_TRY(history);
    auto current = Statement::prepare(db, sql::history_current_values);
    LUMENVINE_TRY(current);
    const std::string now = now_timestamp();  // bound without a copy: outlives every step
    for (const Skill& s : document.skills) {
        LUMENVINE_TRY(upsert_skill(db, *skill, cipher, s, now));
        history->reset();
        LUMENVINE_TRY(
            bind_all(*history, 1, s.id, s.level, s.progress, s.target_level, s.updated_at));
        LUMENVINE_TRY(history->run());
        // An older export's values are stamped before the skill's later rows: the newest row
        // must still be the values the skill now has.
        current->reset();
        LUMENVINE_TRY(bind_all(*current, 1, s.id, s.level, s.progress, s.target_level, now));
        LUMENVINE_TRY(current->run());
    }
    return {};
}

// Each changed record is read as the lists would: one that is gone, cannot be read, or (a skill)
// whose category cannot be read, is told as deleted.
Status read_changes_since(sqlite3* db, const FieldCipher& cipher, std::int64_t since,
                          RecordChanges& changes, std::vector<DamagedRecord>& damaged) {
    auto changed = change_log::changed_since(db, since);
    LUMENVINE_TRY(changed);
    // Caches whether each category is readable, so many changed skills of one category read it
    // only once.
    std::unordered_map<std::string, bool> category_readable;
    const auto readable_category = [&](const std::string& id) -> Result<bool> {
        if (const auto known = category_readable.find(id); known != category_readable.end()) {
            return known->second;
        }
        auto found = read_readable_sealed<SkillCategory>(db, cipher, damaged,
                                                         sql::change_log::category_by_id, id);
        LUMENVINE_TRY(found);
        category_readable.emplace(id, !found->empty());
        return !found->empty();
    };
    for (change_log::ChangedRecord& record : *changed) {
        // A record logged as deleted is told as deleted without reading anything.
        if (record.deleted) {
            changes.deleted.push_back(std::move(record.id));
            continue;
        }
        bool listed = false;
        if (record.kind == change_log::RecordKind::category) {
            auto found = read_readable_sealed<SkillCategory>(
                db, cipher, damaged, sql::change_log::category_by_id, record.id);
            LUMENVINE_TRY(found);
            // The category's own read also answers for any later changed skill of that category.
            category_readable.insert_or_assign(record.id, !found->empty());
            listed = !found->empty();
            if (listed) {
                changes.categories.push_back(std::move(found->front()));
            }
        } else {
            auto found =
                read_readable_sealed<Skill>(db, cipher, damaged, sql::get_skill_by_id, record.id);
            LUMENVINE_TRY(found);
            // A skill that is gone or unreadable leaves listed false; only a readable skill has
            // its category checked.
            if (!found->empty()) {
                auto category = readable_category(found->front().category_id);
                LUMENVINE_TRY(category);
                listed = *category;
            }
            if (listed) {
                changes.skills.push_back(std::move(found->front()));
            }
        }
        if (!listed) {
            changes.deleted.push_back(std::move(record.id));
        }
    }
    // Rows arrive in change-log order; sorting gives them the lists' order.
    sort_as_listed(changes.categories);
    sort_as_listed(changes.skills);
    return {};
}

}  // namespace

Database::Database(std::unique_ptr<Connection> connection) noexcept
    : connection_(std::move(connection)) {}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

// The connection is opened with create, URI names and WAL enabled.
Result<Database> Database::open(const std::filesystem::path& path) {
    auto db = sqlite::open_connection(
        path, {.create = true, .uri = true, .wal = true, .record_pragmas = true});
    LUMENVINE_TRY(db);

    auto connection = std::make_unique<Connection>();
    connection->db = std::move(*db);
    {
        const std::lock_guard guard(connection->mutex);
        // Only the steps that need no key run here. Any step that needs the cipher waits for
        // finish_migrations.
        LUMENVINE_TRY(migrations::run_without_key(connection->db.get()));
        // Runs after the keyless migrations, so it sees the schema they leave.
        LUMENVINE_TRY(backfill_history(connection->db.get()));
    }
    return Database(std::move(connection));
}

// Tells whether steps that need the key are still waiting; finish_migrations runs them.
Result<bool> Database::has_pending_sealing() const {
    const std::lock_guard guard(connection_->mutex);
    return migrations::key_step_pending(connection_->db.get());
}

Result<bool> Database::finish_migrations(const FieldCipher& cipher) const {
    const std::lock_guard guard(connection_->mutex);
    return migrations::run_with_key(connection_->db.get(), cipher);
}

Result<int> Database::schema_version() const {
    const std::lock_guard guard(connection_->mutex);
    return migrations::version_of(connection_->db.get());
}

Status Database::save_master_key(std::string_view salt, std::string_view verifier,
                                 std::string_view encrypted_data_key) const {
    const std::lock_guard guard(connection_->mutex);
    // Binds salt, verifier and the encrypted data key to ?1, ?2 and ?3, in that order.
    return execute(connection_->db.get(), sql::save_master_key, salt, verifier, encrypted_data_key);
}

Result<MasterKeyRow> Database::get_master_key() const {
    const std::lock_guard guard(connection_->mutex);
    // Wrapped in a lambda so LUMENVINE_TRY returns early from the lambda alone; its result is then
    // replaced as a whole below. A missing row, a non-text column and a database error all end the
    // same way.
    const auto read = [&]() -> Result<MasterKeyRow> {
        auto stmt = Statement::prepare(connection_->db.get(), sql::get_master_key);
        LUMENVINE_TRY(stmt);
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            return fail(AppError::master_password_not_set());
        }
        MasterKeyRow key;
        if (!stmt->read_text(0, key.salt) || !stmt->read_text(1, key.verifier) ||
            !stmt->read_text(2, key.encrypted_data_key)) {
            return fail(AppError::master_password_not_set());
        }
        return key;
    };
    auto key = read();
    if (!key) {
        return fail(AppError::master_password_not_set());  // the cause is deliberately dropped
    }
    return key;
}

Result<bool> Database::has_master_key() const {
    const std::lock_guard guard(connection_->mutex);
    // Any positive count means a key is stored.
    auto count = query_single(connection_->db.get(), sql::has_master_key, &Statement::int64);
    LUMENVINE_TRY(count);
    return *count > 0;
}

Result<bool> Database::replace_master_key(std::string_view salt, std::string_view verifier,
                                          std::string_view encrypted_data_key,
                                          std::string_view current_verifier) const {
    const std::lock_guard guard(connection_->mutex);
    sqlite3* db = connection_->db.get();
    // current_verifier is bound last as ?4. The answer is whether the statement changed a row,
    // read at once under the same lock, so no other statement runs in between.
    LUMENVINE_TRY(
        execute(db, sql::replace_master_key, salt, verifier, encrypted_data_key, current_verifier));
    return sqlite3_changes(db) > 0;
}

// Everything runs in one transaction with the commit last. The new key row, the optional recovery
// slot and the resealing of every value are committed together.
Result<bool> Database::change_data_key(const DataKeyChange& change) const {
    const std::lock_guard guard(connection_->mutex);
    sqlite3* db = connection_->db.get();
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    LUMENVINE_TRY(execute(db, sql::replace_master_key, change.vault.salt, change.vault.verifier,
                          change.vault.encrypted_data_key, change.current_verifier));
    // No key row changed, so this returns false before the recovery slot is saved or anything is
    // resealed, and nothing is committed.
    if (sqlite3_changes(db) == 0) {
        return false;
    }
    if (change.recovery) {
        LUMENVINE_TRY(key_change::save_recovery(db, *change.recovery));
    }
    LUMENVINE_TRY(key_change::reseal_all(db, change.from, change.to));
    LUMENVINE_TRY(transaction->commit());
    return true;
}

// The compaction batch runs first, then a WAL checkpoint with truncate; a failing compaction skips
// the checkpoint.
Status Database::compact() const {
    const std::lock_guard guard(connection_->mutex);
    sqlite3* db = connection_->db.get();
    LUMENVINE_TRY(sqlite::execute_batch(db, sql::compact));
    return sqlite::execute_batch(db, sql::checkpoint_truncate);
}

Result<std::optional<RecoverySlot>> Database::get_recovery_slot() const {
    const std::lock_guard guard(connection_->mutex);
    return key_change::read_recovery(connection_->db.get());
}

Status Database::save_recovery_slot(const RecoverySlot& slot) const {
    const std::lock_guard guard(connection_->mutex);
    return key_change::save_recovery(connection_->db.get(), slot);
}

// The modules' own tables are wiped first, then the main batch, then history, requirements, note
// versions and the change log. The first failure stops the rest.
Status Database::wipe_all() const {
    const std::lock_guard guard(connection_->mutex);
    sqlite3* db = connection_->db.get();
    LUMENVINE_TRY(deleted_items::wipe(db));
    LUMENVINE_TRY(practice::wipe(db));
    LUMENVINE_TRY(key_change::wipe_recovery(db));
    LUMENVINE_TRY(sqlite::execute_batch(db, sql::wipe_all));
    // The skills' deletion has taken their history and notes versions along; this only makes
    // sure.
    LUMENVINE_TRY(execute(db, sql::wipe_history));
    LUMENVINE_TRY(requirements::wipe(db));
    LUMENVINE_TRY(note_versions::wipe(db));
    LUMENVINE_TRY(change_log::forget(db));
    // No records remain, so no id can still be damaged.
    connection_->damaged_categories.clear();
    connection_->damaged_skills.clear();
    return {};
}

Result<std::vector<SkillCategory>> Database::get_categories(const FieldCipher& cipher) const {
    // A scratch list for the damage names, which this caller does not need.
    std::vector<DamagedRecord> unreadable;
    return get_readable_categories(cipher, unreadable);
}

Result<std::vector<SkillCategory>> Database::get_readable_categories(
    const FieldCipher& cipher, std::vector<DamagedRecord>& unreadable) const {
    const std::lock_guard guard(connection_->mutex);
    // The caller's list may already hold entries; only those appended by this read describe
    // categories.
    const std::size_t known = unreadable.size();
    auto categories = read_readable_sealed<SkillCategory>(connection_->db.get(), cipher, unreadable,
                                                          sql::get_categories);
    LUMENVINE_TRY(categories);
    // A whole category read replaces what is known. If unreadable already held two entries and
    // this read appends one, only index 2 is inserted.
    connection_->damaged_categories.clear();
    for (std::size_t i = known; i < unreadable.size(); ++i) {
        connection_->damaged_categories.insert(unreadable[i].id);
    }
    return categories;
}

Result<SkillCategory> Database::create_category(const FieldCipher& cipher,
                                                const CreateCategoryRequest& req) const {
    // Text sizes are checked before the lock is taken.
    LUMENVINE_TRY(check_text_sizes(req));
    const std::lock_guard guard(connection_->mutex);
    sqlite3* db = connection_->db.get();
    auto id = new_uuid_v4();
    LUMENVINE_TRY(id);
    std::string created_at = now_timestamp();

    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    // The maximum is read inside the transaction, so it and the insert stay together.
    auto largest = query_single(db, sql::max_sort_order, &Statement::int32);
    LUMENVINE_TRY(largest);
    // With three categories renumbered 1 to 3, largest becomes 3 and the new category gets 4;
    // without this, largest + 1 would overflow std::int32_t.
    if (*largest == std::numeric_limits<std::int32_t>::max()) {
        // No number left above (an imported document may use the largest): the categories are
        // numbered 1, 2, ... in their order, so that the new one still goes last.
        LUMENVINE_TRY(execute(db, sql::renumber_categories));
        largest = query_single(db, sql::max_sort_order, &Statement::int32);
        LUMENVINE_TRY(largest);
    }

    auto category = with_defaults<SkillCategory>();
    take_request(category, req);
    category.id = std::move(*id);
    category.sort_order = *largest + 1;
    category.created_at = std::move(created_at);
    LUMENVINE_TRY(execute_row(db, cipher, sql::create_category, category));
    LUMENVINE_TRY(transaction->commit());
    return category;
}

Status Database::update_category(const FieldCipher& cipher,
                                 const UpdateCategoryRequest& req) const {
    LUMENVINE_TRY(check_text_sizes(req));
    const std::lock_guard guard(connection_->mutex);
    sqlite3* db = connection_->db.get();
    auto updated = with_defaults<SkillCategory>();
    take_request(updated, req);
    // All three texts are sealed for req.id before the write. Sealing a different id would give
    // envelopes that fail to open in this row.
    auto texts = seal_category_texts(cipher, req.id, updated.name, updated.icon, updated.color);
    LUMENVINE_TRY(texts);
    LUMENVINE_TRY(
        execute(db, sql::update_category, texts->name, texts->icon, texts->color, req.id));
    // No row matched req.id, so nothing was written and the id is reported as not found.
    if (sqlite3_changes(db) == 0) {
        return fail(AppError::not_found(req.id));
    }
    connection_->damaged_categories.erase(req.id);  // all its values are new
    return {};
}

Status Database::delete_category(std::string_view id) const {
    const std::lock_guard guard(connection_->mutex);
    return deleted_items::delete_category(connection_->db.get(), id);
}

// Reads both lists whole, so the damage it finds replaces both remembered sets.
Result<std::vector<Skill>> Database::get_skills(const FieldCipher& cipher) const {
    const std::lock_guard guard(connection_->mutex);
    std::vector<DamagedRecord> damaged;
    auto skills = read_readable_skills(connection_->db.get(), cipher, damaged);
    LUMENVINE_TRY(skills);
    remember_damage(damaged);
    return skills;
}

Result<std::vector<Skill>> Database::get_skills_after(
    const FieldCipher& cipher, std::string_view after_id, std::int64_t limit,
    std::vector<DamagedRecord>& unreadable) const {
    const std::lock_guard guard(connection_->mutex);
    // Only entries appended by this page are added. The sets are never cleared here, because a
    // page sees only part of the skills.
    const std::size_t known = unreadable.size();
    auto skills = read_readable_sealed<Skill>(connection_->db.get(), cipher, unreadable,
                                              sql::get_skills_after, after_id, limit);
    LUMENVINE_TRY(skills);
    for (std::size_t i = known; i < unreadable.size(); ++i) {
        connection_->damaged_skills.insert(unreadable[i].id);
    }
    return skills;
}

// Scans every sealed value of both tables without keeping any record; its result replaces both
// damage sets.
Result<std::vector<DamagedRecord>> Database::get_integrity_report(const FieldCipher& cipher) const {
    const std::lock_guard guard(connection_->mutex);
    auto damaged = scan_damage(connection_->db.get(), cipher);
    LUMENVINE_TRY(damaged);
    remember_damage(*damaged);
    return damaged;
}

Result<RecordChanges> Database::get_changes(const FieldCipher& cipher, std::int64_t since) const {
    RecordChanges changes;
    {
        const std::lock_guard guard(connection_->mutex);
        // The lock is held only for the incremental path. get_categories and get_skills lock on
        // their own, and std::mutex cannot be locked twice by one thread.
        sqlite3* db = connection_->db.get();
        // The revision is read first: a write landing after it is told again next time.
        auto revision = change_log::revision(db);
        LUMENVINE_TRY(revision);
        changes.revision = revision->latest;
        // A revision this file never gave (another file, or one from before the log) is as 0.
        const bool answerable = since > 0 && since >= revision->floor && since <= revision->latest;
        if (answerable) {
            std::vector<DamagedRecord> damaged;
            LUMENVINE_TRY(read_changes_since(db, cipher, since, changes, damaged));
            for (const DamagedRecord& record : damaged) {
                // Damage is only added here: a partial read cannot clear what a whole read found.
                auto& ids = record.table == sql::categories_table ? connection_->damaged_categories
                                                                  : connection_->damaged_skills;
                ids.insert(record.id);
            }
            return changes;
        }
    }
    // Full answer: both lists read whole, each under its own hold of the mutex; changes.revision
    // keeps the value read above.
    auto categories = get_categories(cipher);
    LUMENVINE_TRY(categories);
    auto skills = get_skills(cipher);
    LUMENVINE_TRY(skills);
    changes.categories = std::move(*categories);
    changes.skills = std::move(*skills);
    changes.full = true;
    return changes;
}

// Called with the mutex held, with what a whole read of both lists found.
void Database::remember_damage(const std::vector<DamagedRecord>& damaged) const {
    // Entries from any table other than categories are filed as skills.
    connection_->damaged_categories.clear();
    connection_->damaged_skills.clear();
    for (const DamagedRecord& record : damaged) {
        if (record.table == sql::categories_table) {
            connection_->damaged_categories.insert(record.id);
        } else {
            connection_->damaged_skills.insert(record.id);
        }
    }
}

Result<std::vector<NoteVersion>> Database::get_note_versions(const FieldCipher& cipher,
                                                             std::string_view skill_id) const {
    const std::lock_guard guard(connection_->mutex);
    return note_versions::list(connection_->db.get(), cipher, skill_id);
}

Status Database::restore_note_version(const FieldCipher& cipher,
                                      std::string_view version_id) const {
    const std::lock_guard guard(connection_->mutex);
    return note_versions::restore(connection_->db.get(), cipher, version_id);
}

// Goes through get_skills, so it locks and records damage as that read does.
Result<JsonText> Database::get_skills_json(const FieldCipher& cipher) const {
    auto skills = get_skills(cipher);
    LUMENVINE_TRY(skills);
    JsonText text;
    append_json(text.json, *skills);
    return text;
}

Result<Skill> Database::create_skill(const FieldCipher& cipher,
                                     const CreateSkillRequest& req) const {
    LUMENVINE_TRY(check_text_sizes(req));
    const std::lock_guard guard(connection_->mutex);
    auto id = new_uuid_v4();
    LUMENVINE_TRY(id);
    std::string now = now_timestamp();

    auto skill = with_defaults<Skill>();
    take_request(skill, req);
    skill.id = std::move(*id);
    // started_at and updated_at share one timestamp; the history row below is stamped with
    // updated_at too.
    skill.started_at = now;
    skill.updated_at = now;
    sqlite3* db = connection_->db.get();
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    // The skill and its first history row are written in one transaction with the commit last.
    LUMENVINE_TRY(execute_row(db, cipher, sql::create_skill, skill));
    LUMENVINE_TRY(execute(db, sql::insert_history, skill.id, skill.level, skill.progress,
                          skill.target_level, skill.updated_at));
    LUMENVINE_TRY(transaction->commit());
    return skill;
}

Status Database::update_skill(const FieldCipher& cipher, const UpdateSkillRequest& req) const {
    LUMENVINE_TRY(check_text_sizes(req));
    const std::lock_guard guard(connection_->mutex);
    sqlite3* db = connection_->db.get();
    const std::string now = now_timestamp();
    auto updated = with_defaults<Skill>();
    take_request(updated, req);
    const TrackedValues after{updated.level, updated.progress, updated.target_level};
    // Sealed before the transaction begins; a sealing failure writes nothing.
    auto texts = seal_skill_texts(cipher, req.id, updated.name, updated.notes);
    LUMENVINE_TRY(texts);
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    // Read inside the transaction, before the update, so it holds the values being replaced.
    auto before = read_tracked_values(db, req.id);
    LUMENVINE_TRY(before);
    LUMENVINE_TRY(note_versions::keep_replaced(db, cipher, req.id, updated.notes, now));
    LUMENVINE_TRY(execute(db, sql::update_skill, req.category_id, texts->name, after[0], after[1],
                          after[2], texts->notes, now, req.id));
    if (sqlite3_changes(db) == 0) {
        return fail(AppError::not_found(req.id));
    }
    // Before {3, 40, 5} and after {3, 40, 5} write no history row, while after {4, 0, 5} writes
    // one stamped now.
    if (*before != after) {
        LUMENVINE_TRY(execute(db, sql::insert_history, req.id, after[0], after[1], after[2], now));
    }
    LUMENVINE_TRY(transaction->commit());
    // Erased only after the commit succeeded.
    connection_->damaged_skills.erase(req.id);  // both its values are new
    return {};
}

Status Database::delete_skill(std::string_view id) const {
    const std::lock_guard guard(connection_->mutex);
    return deleted_items::delete_skill(connection_->db.get(), id);
}

namespace {

// Fails with not_found when no category has this id; used inside the callers' transactions.
Status require_category(sqlite3* db, std::string_view id) {
    auto count = query_single_bound(db, sql::count_category, &Statement::int64, id);
    LUMENVINE_TRY(count);
    if (*count == 0) {
        return fail(AppError::not_found(std::string(id)));
    }
    return {};
}

}  // namespace

// Both categories must exist. The source's skills are moved to the target, stamped now, then the
// source is deleted, all in one transaction.
Status Database::merge_categories(std::string_view source_id, std::string_view target_id) const {
    const std::lock_guard guard(connection_->mutex);
    sqlite3* db = connection_->db.get();
    const std::string now = now_timestamp();
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    LUMENVINE_TRY(require_category(db, source_id));
    LUMENVINE_TRY(require_category(db, target_id));
    LUMENVINE_TRY(execute(db, sql::move_category_skills, source_id, target_id, now));
    LUMENVINE_TRY(deleted_items::delete_category_within(db, source_id));
    return transaction->commit();
}

// Any id with no matching skill stops the loop with not_found before the commit.
Status Database::move_skills(const std::vector<std::string>& ids,
                             std::string_view category_id) const {
    const std::lock_guard guard(connection_->mutex);
    sqlite3* db = connection_->db.get();
    const std::string now = now_timestamp();
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    LUMENVINE_TRY(require_category(db, category_id));
    // One statement for all of them: prepared once, bound anew for each id.
    auto move = Statement::prepare(db, sql::move_skill);
    LUMENVINE_TRY(move);
    // ?2 and ?3 are bound once; only ?1 is rebound for each id.
    LUMENVINE_TRY(move->bind_text(2, category_id));
    LUMENVINE_TRY(move->bind_text(3, now));
    for (const std::string& id : ids) {
        LUMENVINE_TRY(move->bind_text(1, id));
        LUMENVINE_TRY(move->run());
        move->reset();
        // sqlite3_changes still reports the last run after reset, because reset does not run a
        // statement.
        if (sqlite3_changes(db) == 0) {
            return fail(AppError::not_found(id));
        }
    }
    return transaction->commit();
}

Status Database::delete_skills(const std::vector<std::string>& ids) const {
    const std::lock_guard guard(connection_->mutex);
    sqlite3* db = connection_->db.get();
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    // Each skill goes through deleted_items in the shared transaction; the first failure stops the
    // loop before the commit.
    for (const std::string& id : ids) {
        LUMENVINE_TRY(deleted_items::delete_skill_within(db, id));
    }
    return transaction->commit();
}

Result<DashboardStats> Database::get_dashboard(const FieldCipher& cipher) const {
    const std::lock_guard guard(connection_->mutex);
    sqlite3* db = connection_->db.get();
    // Once any damage is known, the figures come from dashboard_without, which skips those
    // records; the SQL aggregates below see every row.
    if (!connection_->damaged_categories.empty() || !connection_->damaged_skills.empty()) {
        return dashboard_without(db, cipher, connection_->damaged_categories,
                                 connection_->damaged_skills);
    }
    DashboardStats stats;

    auto total_skills = query_single(db, sql::count_skills, &Statement::int64);
    LUMENVINE_TRY(total_skills);
    auto total_categories = query_single(db, sql::count_categories, &Statement::int64);
    LUMENVINE_TRY(total_categories);
    auto avg_level = query_single(db, sql::avg_level, &Statement::real);
    LUMENVINE_TRY(avg_level);
    auto mastered = query_single(db, sql::count_mastered, &Statement::int64);
    LUMENVINE_TRY(mastered);
    stats.total_skills = *total_skills;
    stats.total_categories = *total_categories;
    stats.avg_level = *avg_level;
    stats.mastered_count = *mastered;

    auto stmt = Statement::prepare(db, sql::category_stats);
    LUMENVINE_TRY(stmt);
    // One entry per category is expected; reserve only presizes.
    stats.category_stats.reserve(static_cast<std::size_t>(stats.total_categories));
    for (;;) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            return stats;
        }
        std::string_view id;
        CategoryStat& stat = stats.category_stats.emplace_back();
        if (!stmt->read_text(0, id)) {
            return fail(stmt->mismatch_error(0, "text"));
        }
        // Only the name is opened. A failure found here adds the category to the set, and the
        // stats built so far are discarded for the in-memory figures.
        if (!open_sealed(*stmt, 1, cipher,
                         sealed_address<SkillCategory>(id, sealed_column<SkillCategory>("name")),
                         stat.category_name)) {
            // Found only now: the figures are made again without it.
            connection_->damaged_categories.insert(std::string(id));
            return dashboard_without(db, cipher, connection_->damaged_categories,
                                     connection_->damaged_skills);
        }
        if (!stmt->read_int64(2, stat.skill_count)) {
            return fail(stmt->mismatch_error(2, "a 64-bit integer"));
        }
        if (!stmt->read_real(3, stat.avg_level)) {
            return fail(stmt->mismatch_error(3, "a number"));
        }
    }
}

AppSettings Database::get_settings() const {
    const std::lock_guard guard(connection_->mutex);
    // Any failure, a missing row included, gives a default AppSettings; this method never reports
    // an error.
    const auto read = [&]() -> Result<AppSettings> {
        auto stmt = Statement::prepare(connection_->db.get(), sql::get_settings);
        LUMENVINE_TRY(stmt);
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        AppSettings settings;
        if (!*row || !read_row(*stmt, settings)) {
            return AppSettings{};
        }
        return settings;
    };
    return read().value_or(AppSettings{});
}

Status Database::save_settings(const AppSettings& settings) const {
    const std::lock_guard guard(connection_->mutex);
    // Binds auto_lock_minutes to ?1 and max_level to ?2.
    return execute(connection_->db.get(), sql::save_settings, settings.auto_lock_minutes,
                   settings.max_level);
}

Preferences Database::get_preferences() const {
    const std::lock_guard guard(connection_->mutex);
    Preferences preferences;
    // The first contrast choice is the default, kept when nothing readable is stored.
    preferences.contrast = std::string(contrast_choices[0]);
    sqlite3* db = connection_->db.get();
    // Preparing fails when the contrast column does not exist yet; then the language-only query is
    // tried.
    auto stmt = Statement::prepare(db, sql::get_preferences_with_contrast);
    const bool with_contrast = stmt.has_value();
    if (!with_contrast) {
        stmt = Statement::prepare(db, sql::get_preferences);
    }
    if (!stmt) {
        return preferences;
    }
    auto row = stmt->step();
    std::string language;
    std::string contrast;
    // Language is taken only when the row's first column is text; contrast is taken only from the
    // query that selects it.
    if (row && *row && stmt->read_text(0, language)) {
        preferences.language = std::move(language);
        if (with_contrast && stmt->read_text(1, contrast)) {
            preferences.contrast = std::move(contrast);
        }
    }
    return preferences;
}

Status Database::save_preferences(const Preferences& preferences) const {
    const std::lock_guard guard(connection_->mutex);
    sqlite3* db = connection_->db.get();
    // A missing contrast is saved as the first choice.
    const std::string_view contrast =
        preferences.contrast ? std::string_view(*preferences.contrast) : contrast_choices[0];
    auto saved = execute(db, sql::save_preferences_with_contrast, preferences.language, contrast);
    if (saved) {
        return saved;
    }
    // A file whose earlier steps wait for the first unlock has no contrast column yet.
    if (auto language_only = execute(db, sql::save_preferences, preferences.language)) {
        return language_only;
    }
    return saved;
}

// Each list read under its own hold of the connection's mutex; every value must open before
// anything is written, so a value that fails its check refuses the whole export.
Result<std::string> Database::export_data(const FieldCipher& cipher) const {
    std::vector<SkillCategory> categories;
    {
        const std::lock_guard guard(connection_->mutex);
        auto read =
            read_all_sealed<SkillCategory>(connection_->db.get(), cipher, sql::get_categories);
        LUMENVINE_TRY(read);
        categories = std::move(*read);
    }
    std::vector<Skill> skills;
    {
        const std::lock_guard guard(connection_->mutex);
        auto read = read_skills(connection_->db.get(), cipher);
        LUMENVINE_TRY(read);
        skills = std::move(*read);
    }
    // Written only after both reads succeeded, so a failing value produces no document at all.
    return write_export_document(categories, skills);
}

Result<ImportCounts> Database::import_data(const FieldCipher& cipher,
                                           std::string_view document) const {
    // The check and the write each take the mutex separately, so a category can be deleted between
    // them.
    const auto records = check_import(document);
    LUMENVINE_TRY(records);
    return import_checked(cipher, *records);
}

Result<ImportDocument> Database::check_import(std::string_view document) const {
    const std::lock_guard guard(connection_->mutex);
    auto stored = read_category_ids(connection_->db.get());
    LUMENVINE_TRY(stored);
    // The document's category references are tested against the stored ids.
    return read_import_document(
        document, [&](std::string_view id) { return stored->contains(std::string(id)); });
}

Result<ImportCounts> Database::import_checked(const FieldCipher& cipher,
                                              const ImportDocument& records) const {
    const std::lock_guard guard(connection_->mutex);
    sqlite3* db = connection_->db.get();
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    // A category the document relies on and deleted since the check fails the foreign key,
    // and the transaction writes nothing.
    LUMENVINE_TRY(write_imported(db, cipher, records));
    LUMENVINE_TRY(transaction->commit());
    // The counts are the document's sizes, not the number of rows that changed.
    return ImportCounts{static_cast<std::int64_t>(records.categories.size()),
                        static_cast<std::int64_t>(records.skills.size())};
}

std::int64_t Database::total_changes() const {
    const std::lock_guard guard(connection_->mutex);
    // SQLite's running count of rows changed on this connection since it opened.
    return sqlite3_total_changes64(connection_->db.get());
}

Result<std::vector<SkillHistoryEntry>> Database::get_skill_history(std::string_view id) const {
    const std::lock_guard guard(connection_->mutex);
    sqlite3* db = connection_->db.get();
    // Checked first, so an unknown id is reported as not found rather than as an empty history.
    auto count = query_single_bound(db, sql::count_skill, &Statement::int64, id);
    LUMENVINE_TRY(count);
    if (*count == 0) {
        return fail(AppError::not_found(std::string(id)));
    }
    return read_all<SkillHistoryEntry>(db, sql::get_skill_history, id);
}

namespace {

// The skills' ids in order, walked beside the history in the same order: a row counts only
// while its skill is current (and not damaged, so left out of the lists).
class CurrentSkills {
public:
    // Walks the ids once, beside the history. With ids a, c, d: contains(a) is true; contains(b)
    // steps to c and is false; contains(c) is true without a step. Asked ids must never decrease,
    // and both queries must sort ids the way std::string compares them.
    static Result<CurrentSkills> open(sqlite3* db, const std::unordered_set<std::string>& damaged) {
        auto ids = Statement::prepare(db, sql::skill_ids_in_order);
        LUMENVINE_TRY(ids);
        return CurrentSkills(std::move(*ids), damaged);
    }

    Result<bool> contains(std::string_view skill_id) {
        while (!done_ && (!started_ || id_ < skill_id)) {
            auto row = ids_.step();
            LUMENVINE_TRY(row);
            started_ = true;
            done_ = !*row;
            if (!done_ && !ids_.read_text(0, id_))
                return fail(ids_.mismatch_error(0, "text"));
        }
        // An id found in the walk still does not count when it is in the damaged set.
        return !done_ && id_ == skill_id && (damaged_.empty() || !damaged_.contains(id_));
    }

private:
    CurrentSkills(Statement ids, const std::unordered_set<std::string>& damaged)
        : ids_(std::move(ids)), damaged_(damaged) {}

    Statement ids_;
    // A reference: the set must outlive the walker. get_progress_overview passes the connection's
    // set while holding the mutex.
    const std::unordered_set<std::string>& damaged_;
    std::string id_;
    bool started_ = false;
    bool done_ = false;
};

// A deferred transaction that only reads, ended when it goes out of scope.
class ReadTransaction {
public:
    // Keeps the skill ids and the history on one snapshot of the file for the whole sweep.
    static Result<ReadTransaction> begin(sqlite3* db) {
        LUMENVINE_TRY(sqlite::execute_batch(db, sql::begin_read));
        return ReadTransaction(db);
    }
    // The moved-from object gets a null handle, so only one of the two commits.
    ReadTransaction(ReadTransaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    ReadTransaction& operator=(ReadTransaction&&) = delete;
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;
    ~ReadTransaction() {
        if (db_ != nullptr) {
            // The result is dropped, since a destructor cannot report it.
            static_cast<void>(sqlite::execute_batch(db_, sql::commit_transaction));
        }
    }

private:
    explicit ReadTransaction(sqlite3* db) noexcept : db_(db) {}

    sqlite3* db_;
};

Status sweep_history(sqlite3* db, const std::unordered_set<std::string>& damaged,
                     ProgressSweep& sweep) {
    auto current = CurrentSkills::open(db, damaged);
    LUMENVINE_TRY(current);
    auto stmt = Statement::prepare(db, sql::history_by_skill);
    LUMENVINE_TRY(stmt);
    // Points into the current row and is valid until the next step. last_skill holds a copy, so
    // the comparison never reads a stepped-over row.
    std::string_view skill_id;
    std::string last_skill;
    bool counts = false;
    std::int32_t level = 0;
    std::string_view recorded_at;
    std::int64_t row_id = 0;
    // An empty view: the sweep receives no names, and get_progress_overview opens names only for
    // the level-ups it returns.
    const std::string_view no_name;  // names are opened afterwards, for the level-ups alone
    for (;;) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            return {};
        }
        if (!stmt->read_text(0, skill_id))
            return fail(stmt->mismatch_error(0, "text"));
        // contains is asked once per run of a skill's rows, in the history's order; this is what
        // keeps the walk moving forward.
        if (skill_id != last_skill) {
            last_skill.assign(skill_id);
            auto found = current->contains(skill_id);
            LUMENVINE_TRY(found);
            counts = *found;
        }
        if (!counts) {
            continue;
        }
        // Level, time and row id are read only for rows that count.
        if (!stmt->read_int32(1, level))
            return fail(stmt->mismatch_error(1, "a 32-bit integer"));
        if (!stmt->read_text(2, recorded_at))
            return fail(stmt->mismatch_error(2, "text"));
        if (!stmt->read_int64(3, row_id))
            return fail(stmt->mismatch_error(3, "a 64-bit integer"));
        sweep.add(skill_id, level, recorded_at, row_id, no_name);
    }
}

}  // namespace

Result<ProgressOverview> Database::get_progress_overview(
    const FieldCipher& cipher, std::chrono::minutes utc_offset,
    std::chrono::system_clock::time_point now) const {
    const std::lock_guard guard(connection_->mutex);
    sqlite3* db = connection_->db.get();
    auto reading = ReadTransaction::begin(db);
    LUMENVINE_TRY(reading);
    ProgressSweep sweep(utc_offset, now);
    // The connection's damaged skills are left out of the sweep.
    LUMENVINE_TRY(sweep_history(db, connection_->damaged_skills, sweep));
    ProgressOverview overview = std::move(sweep).finish();
    auto name = Statement::prepare(db, sql::skill_name);
    LUMENVINE_TRY(name);
    std::vector<LevelUp> shown;
    shown.reserve(overview.level_ups.size());
    for (LevelUp& step : overview.level_ups) {
        name->reset();
        LUMENVINE_TRY(name->bind_text(1, step.skill_id));
        auto found = name->step();
        LUMENVINE_TRY(found);
        // Every level-up's skill must still exist; a missing one fails the whole overview.
        if (!*found) {
            return fail(AppError::database(SQLITE_DONE, "query returned no rows"));
        }
        // A level-up whose name fails to open is dropped from the list; the other figures keep it.
        if (open_sealed(*name, 0, cipher,
                        sealed_address<Skill>(step.skill_id, sealed_column<Skill>("name")),
                        step.skill_name)) {
            shown.push_back(std::move(step));
        }
    }
    overview.level_ups = std::move(shown);
    return overview;
}

Status Database::apply_synced(const FieldCipher& cipher, const LocalChanges& changes) const {
    const std::lock_guard guard(connection_->mutex);
    sqlite3* db = connection_->db.get();
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    // Writes what the sync decided in one transaction; any error returns before the commit.
    LUMENVINE_TRY(write_synced(db, cipher, changes, connection_->damaged_categories,
                               connection_->damaged_skills));
    return transaction->commit();
}

Status Database::apply_synced_checked(const FieldCipher& cipher, const LocalScope& scope,
                                      const DecideChanges& decide) const {
    const std::lock_guard guard(connection_->mutex);
    sqlite3* db = connection_->db.get();
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    // Read inside the transaction, so decide sees exactly the rows it will write over.
    auto stored = read_for_sync(db, cipher, scope);
    LUMENVINE_TRY(stored);
    // Unreadable ids are added to the damage sets and never cleared here, as this read covers only
    // part of the skills.
    connection_->damaged_categories.insert(stored->unreadable_category_ids.begin(),
                                           stored->unreadable_category_ids.end());
    connection_->damaged_skills.insert(stored->unreadable_skill_ids.begin(),
                                       stored->unreadable_skill_ids.end());
    // decide runs while the mutex is held, so it must not call a locking Database method:
    // std::mutex cannot be locked again by its owner.
    LUMENVINE_TRY(write_synced(db, cipher, decide(*stored), connection_->damaged_categories,
                               connection_->damaged_skills));
    return transaction->commit();
}

// This method and the practice, deleted-item and requirement methods below take the lock and pass
// the connection to their module.
Result<PracticeSession> Database::log_practice(const FieldCipher& cipher,
                                               const LogPracticeRequest& req, TimePoint now) const {
    const std::lock_guard guard(connection_->mutex);
    return practice::log(connection_->db.get(), cipher, req, now);
}

Result<PracticeSession> Database::update_practice(const FieldCipher& cipher,
                                                  const PracticeSession& session,
                                                  TimePoint now) const {
    const std::lock_guard guard(connection_->mutex);
    return practice::update(connection_->db.get(), cipher, session, now);
}

// Deletion goes through deleted_items, as for categories and skills.
Status Database::delete_practice(std::string_view id) const {
    const std::lock_guard guard(connection_->mutex);
    return deleted_items::delete_practice(connection_->db.get(), id);
}

Result<std::vector<PracticeSession>> Database::get_practice(const FieldCipher& cipher,
                                                            std::string_view skill_id) const {
    const std::lock_guard guard(connection_->mutex);
    return practice::of_skill(connection_->db.get(), cipher, skill_id);
}

Result<RunningPractice> Database::start_practice(std::string_view skill_id, TimePoint now) const {
    const std::lock_guard guard(connection_->mutex);
    return practice::start(connection_->db.get(), skill_id, now);
}

Result<PracticeSession> Database::stop_practice(const FieldCipher& cipher,
                                                const std::optional<std::string>& note,
                                                TimePoint now) const {
    const std::lock_guard guard(connection_->mutex);
    return practice::stop(connection_->db.get(), cipher, note, now);
}

Status Database::cancel_practice() const {
    const std::lock_guard guard(connection_->mutex);
    return practice::cancel(connection_->db.get());
}

Result<std::optional<RunningPractice>> Database::get_running_practice() const {
    const std::lock_guard guard(connection_->mutex);
    return practice::running(connection_->db.get());
}

Result<SkillPlan> Database::save_skill_plan(const SkillPlan& plan) const {
    const std::lock_guard guard(connection_->mutex);
    return practice::save_plan(connection_->db.get(), plan);
}

Result<std::vector<SkillPlan>> Database::get_skill_plans() const {
    const std::lock_guard guard(connection_->mutex);
    return practice::plans(connection_->db.get());
}

Status Database::skip_practice_day(const PracticeSkip& skip) const {
    const std::lock_guard guard(connection_->mutex);
    return practice::skip_day(connection_->db.get(), skip);
}

Status Database::unskip_practice_day(const PracticeSkip& skip) const {
    const std::lock_guard guard(connection_->mutex);
    return practice::unskip_day(connection_->db.get(), skip);
}

Result<PracticeOverview> Database::get_practice_overview(std::chrono::minutes utc_offset,
                                                         TimePoint now) const {
    const std::lock_guard guard(connection_->mutex);
    return practice::overview(connection_->db.get(), utc_offset, now);
}

Result<std::vector<DeletedEntry>> Database::list_deleted(const FieldCipher& cipher) const {
    const std::lock_guard guard(connection_->mutex);
    return deleted_items::list(connection_->db.get(), cipher);
}

Status Database::restore_deleted(const FieldCipher& cipher, std::string_view id) const {
    const std::lock_guard guard(connection_->mutex);
    return deleted_items::restore(connection_->db.get(), cipher, id);
}

Status Database::forget_deleted(std::string_view id) const {
    const std::lock_guard guard(connection_->mutex);
    return deleted_items::forget(connection_->db.get(), id);
}

Result<std::vector<Requirement>> Database::get_requirements() const {
    const std::lock_guard guard(connection_->mutex);
    return requirements::all(connection_->db.get());
}

Status Database::set_requirements(const FieldCipher& cipher,
                                  const SetRequirementsRequest& req) const {
    const std::lock_guard guard(connection_->mutex);
    return requirements::set(connection_->db.get(), cipher, req);
}

Status Database::purge_deleted(std::chrono::system_clock::time_point now) const {
    // The cutoff is now minus kept_days, cast to nanoseconds for format_timestamp, and computed
    // before the lock is taken.
    const auto cutoff = std::chrono::time_point_cast<std::chrono::nanoseconds>(
        now - std::chrono::days(deleted_items::kept_days));
    const std::lock_guard guard(connection_->mutex);
    return deleted_items::purge_before(connection_->db.get(), format_timestamp(cutoff));
}

}  // namespace lumenvine

#undef LUMENVINE_TRY
