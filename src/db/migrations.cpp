#include "db/migrations.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "db/change_log_sql.hpp"
#include "db/deleted_items_sql.hpp"
#include "db/key_change_sql.hpp"
#include "db/note_versions_sql.hpp"
#include "db/practice_sql.hpp"
#include "db/requirements_sql.hpp"
#include "db/sealed_address.hpp"
#include "db/sql.hpp"
#include "db/sqlite.hpp"

namespace lumenvine::migrations {

using sqlite::Statement;

namespace {

enum class Needs {
    nothing,  // schema text only
    key,      // seals stored texts
};

struct Step {
    std::string_view name;
    Needs needs;
    // A step is either a fixed text or a function.
    std::string_view batch;
    Status (*apply)(sqlite3* db, const FieldCipher* cipher) = nullptr;
    // Runs outside any transaction (VACUUM cannot run inside one).
    bool outside_transaction = false;
};

// A stored text column that is still plain gets sealed; one already sealed stays as it is.
struct TextColumn {
    int index;
    std::string_view name;
};

Status fail_row(Statement& stmt, int column) {
    return fail(stmt.mismatch_error(column, "text or a sealed value"));
}

// Reads every row of `select` (id first, then the text columns) and writes each row whose
// columns hold plain text through `update` (the sealed values first, the id last).
Status seal_table(sqlite3* db, const FieldCipher& cipher, std::string_view table,
                  std::string_view select, std::string_view update,
                  std::span<const TextColumn> columns) {
    struct Row {
        std::string id;
        std::vector<std::vector<std::uint8_t>> sealed;
        bool plain = false;
    };
    std::vector<Row> rows;
    {
        auto stmt = Statement::prepare(db, select);
        if (!stmt) {
            return fail(std::move(stmt.error()));
        }
        for (;;) {
            auto next = stmt->step();
            if (!next) {
                return fail(std::move(next.error()));
            }
            if (!*next) {
                break;
            }
            Row row;
            if (!stmt->read_text(0, row.id)) {
                return fail(stmt->mismatch_error(0, "text"));
            }
            for (const TextColumn& column : columns) {
                std::string_view text;
                std::span<const std::uint8_t> envelope;
                if (stmt->read_text(column.index, text)) {
                    auto sealed = cipher.seal(sealed_address(table, row.id, column.name), text);
                    if (!sealed) {
                        return fail(std::move(sealed.error()));
                    }
                    row.sealed.push_back(std::move(*sealed));
                    row.plain = true;
                } else if (stmt->read_blob(column.index, envelope)) {
                    row.sealed.emplace_back(envelope.begin(), envelope.end());
                } else {
                    return fail_row(*stmt, column.index);
                }
            }
            if (row.plain) {
                rows.push_back(std::move(row));
            }
        }
    }
    auto stmt = Statement::prepare(db, update);
    if (!stmt) {
        return fail(std::move(stmt.error()));
    }
    for (const Row& row : rows) {
        stmt->reset();
        int index = 1;
        for (const auto& sealed : row.sealed) {
            if (auto bound = stmt->bind_blob(index++, sealed); !bound) {
                return bound;
            }
        }
        if (auto bound = stmt->bind_text(index, row.id); !bound) {
            return bound;
        }
        if (auto ran = stmt->run(); !ran) {
            return ran;
        }
    }
    return {};
}

// The columns this step sealed when it was written: a later sealed field is sealed by its own
// step, so this list stays as it is. What it sealed must still be sealed in the tables.
constexpr std::array category_columns{TextColumn{1, "name"}, TextColumn{2, "icon"},
                                      TextColumn{3, "color"}};
constexpr std::array skill_columns{TextColumn{1, "name"}, TextColumn{2, "notes"}};
static_assert(std::ranges::all_of(category_columns, [](const TextColumn& column) {
    return is_sealed_column<SkillCategory>(column.name);
}));
static_assert(std::ranges::all_of(skill_columns, [](const TextColumn& column) {
    return is_sealed_column<Skill>(column.name);
}));

Status seal_typed_texts(sqlite3* db, const FieldCipher* cipher) {
    if (auto sealed = seal_table(db, *cipher, sql::categories_table, sql::category_texts,
                                 sql::update_category, category_columns);
        !sealed) {
        return sealed;
    }
    return seal_table(db, *cipher, sql::skills_table, sql::skill_texts, sql::seal_skill_texts,
                      skill_columns);
}

Status compact_file(sqlite3* db, const FieldCipher* /*cipher*/) {
    if (auto vacuumed = sqlite::execute_batch(db, sql::compact); !vacuumed) {
        return vacuumed;
    }
    return sqlite::execute_batch(db, sql::checkpoint_truncate);
}

// A column cannot be added twice, and a file walked again from an older version (its number
// set back by hand or by an older build) may have it already.
Status add_contrast_column(sqlite3* db, const FieldCipher* /*cipher*/) {
    auto stmt = Statement::prepare(db, sql::has_preferences_contrast);
    if (!stmt) {
        return fail(std::move(stmt.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return fail(std::move(row.error()));
    }
    std::int64_t present = 0;
    if (*row && stmt->read_int64(0, present) && present > 0) {
        return {};
    }
    return sqlite::execute_batch(db, sql::preferences_contrast);
}

// Every step a file has ever taken, oldest first. Only ever append.
constexpr std::array steps{
    Step{"the four base tables", Needs::nothing, sql::schema},
    Step{"skill history", Needs::nothing, sql::history_schema},
    Step{"skills by category and level", Needs::nothing, sql::indexes},
    Step{"preferences", Needs::nothing, sql::preferences_schema},
    Step{"typed texts sealed", Needs::key, {}, &seal_typed_texts},
    // Pages that held plain texts are rewritten; taken at the next open if a kill came first.
    Step{"compacted after sealing", Needs::nothing, {}, &compact_file, true},
    Step{"deletes kept for undo", Needs::nothing, sql::deleted::schema},
    Step{"notes versions", Needs::nothing, sql::notes::schema},
    Step{"recovery key slot", Needs::nothing, sql::key_change::recovery_schema},
    Step{"change log of records", Needs::nothing, sql::change_log::schema},
    Step{"contrast preference", Needs::nothing, {}, &add_contrast_column},
    Step{"history index in order", Needs::nothing, sql::history_index_in_order},
    Step{"requirements between skills", Needs::nothing, sql::requirements::schema},
    Step{"practice sessions and the timer", Needs::nothing, sql::practice::schema},
};

Status set_version(sqlite3* db, int version) {
    // The number is ours, never outside input; PRAGMA takes no bound parameters.
    const std::string text = std::string(sql::user_version) + " = " + std::to_string(version);
    return sqlite::execute_batch(db, text);
}

Status run_step(sqlite3* db, const Step& step, int version, const FieldCipher* cipher) {
    const auto apply = [&]() -> Status {
        if (step.apply != nullptr) {
            return step.apply(db, cipher);
        }
        return sqlite::execute_batch(db, step.batch);
    };
    if (step.outside_transaction) {
        if (auto applied = apply(); !applied) {
            return applied;
        }
        return set_version(db, version);
    }
    auto transaction = sqlite::Transaction::begin(db);
    if (!transaction) {
        return fail(std::move(transaction.error()));
    }
    if (auto applied = apply(); !applied) {
        return applied;
    }
    if (auto set = set_version(db, version); !set) {
        return set;
    }
    return transaction->commit();
}

}  // namespace

int latest_version() noexcept {
    return static_cast<int>(steps.size());
}

int version_before(std::string_view step_name) noexcept {
    const auto* step = std::ranges::find(steps, step_name, &Step::name);
    return step == steps.end() ? -1 : static_cast<int>(step - steps.begin());
}

Result<int> version_of(sqlite3* db) {
    auto stmt = Statement::prepare(db, sql::user_version);
    if (!stmt) {
        return fail(std::move(stmt.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return fail(std::move(row.error()));
    }
    if (!*row) {
        return 0;
    }
    return stmt->int32(0);
}

Status run_without_key(sqlite3* db) {
    auto version = version_of(db);
    if (!version) {
        return fail(std::move(version.error()));
    }
    for (int next = *version; next < latest_version(); ++next) {
        const Step& step = steps[static_cast<std::size_t>(next)];
        if (step.needs == Needs::key) {
            return {};
        }
        if (auto ran = run_step(db, step, next + 1, nullptr); !ran) {
            return ran;
        }
    }
    return {};
}

Result<bool> key_step_pending(sqlite3* db) {
    auto version = version_of(db);
    if (!version) {
        return fail(std::move(version.error()));
    }
    for (int next = *version; next < latest_version(); ++next) {
        if (steps[static_cast<std::size_t>(next)].needs == Needs::key) {
            return true;
        }
    }
    return false;
}

Result<bool> run_with_key(sqlite3* db, const FieldCipher& cipher) {
    auto version = version_of(db);
    if (!version) {
        return fail(std::move(version.error()));
    }
    bool sealed = false;
    for (int next = *version; next < latest_version(); ++next) {
        const Step& step = steps[static_cast<std::size_t>(next)];
        if (auto ran = run_step(db, step, next + 1, &cipher); !ran) {
            return fail(std::move(ran.error()));
        }
        sealed = sealed || step.needs == Needs::key;
    }
    return sealed;
}

}  // namespace lumenvine::migrations
