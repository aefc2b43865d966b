/*
 * Reads, replaces and clears the requirement edges between skills. set works in one transaction:
 * it checks the request, drops repeated entries, loads every stored edge and searches them breadth
 * first for a cycle the new list would close. A cycle is refused with a text of the skills' opened
 * names; otherwise the skill's old edges are deleted and the new ones inserted before the commit.
 * One prepared name statement serves both the existence checks and the cycle text.
 */
#include "db/requirements.hpp"

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/wipe.hpp"
#include "db/requirements_sql.hpp"
#include "db/sealed_address.hpp"
#include "db/sqlite.hpp"
#include "errors/error_texts.hpp"

namespace lumenvine::requirements {
namespace {

using sqlite::Statement;

AppError refused(ErrorText text, std::initializer_list<std::string_view> values = {}) {
    return AppError::request_refused(error_text(text, values));
}

// A row from the name query means the skill exists; the reset lets one prepared statement be
// stepped for many ids.
Result<bool> skill_exists(Statement& name, std::string_view id) {
    name.reset();
    LUMENVINE_TRY(name.bind_text(1, id));
    return name.step();
}

// The settings' highest level; an unsaved settings row has the default.
Result<std::int32_t> max_level(sqlite3* db) {
    auto stmt = Statement::prepare(db, sql::requirements::max_level);
    LUMENVINE_TRY(stmt);
    auto row = stmt->step();
    LUMENVINE_TRY(row);
    std::int32_t level = AppSettings{}.max_level;
    // A missing settings row keeps the default, and a value that does not read as an int32 falls
    // back to it too.
    if (*row && !stmt->read_int32(0, level)) {
        return AppSettings{}.max_level;
    }
    return level;
}

// The list as it will be stored: one entry per required skill, the last minimum given.
std::vector<RequiredSkill> without_repeats(const std::vector<RequiredSkill>& given) {
    std::vector<RequiredSkill> kept;
    for (const RequiredSkill& entry : given) {
        // The linear search keeps the order of first appearance, so A:2, B:1, A:4 becomes A:4,
        // B:1.
        const auto same = std::ranges::find(kept, entry.skill_id, &RequiredSkill::skill_id);
        if (same == kept.end()) {
            kept.push_back(entry);
        } else {
            same->min_level = entry.min_level;
        }
    }
    return kept;
}

// Validation runs on the request as given, before repeats are dropped, so every repeated entry is
// checked too; the first failure decides the refusal.
Status check_entries(sqlite3* db, Statement& name, const SetRequirementsRequest& req) {
    auto exists = skill_exists(name, req.skill_id);
    LUMENVINE_TRY(exists);
    if (!*exists) {
        return fail(refused(ErrorText::skill_missing));
    }
    auto highest = max_level(db);
    LUMENVINE_TRY(highest);
    for (const RequiredSkill& entry : req.requirements) {
        if (entry.skill_id == req.skill_id) {
            return fail(refused(ErrorText::requirement_on_itself));
        }
        auto required = skill_exists(name, entry.skill_id);
        LUMENVINE_TRY(required);
        if (!*required) {
            return fail(refused(ErrorText::required_skill_unknown));
        }
        if (entry.min_level < 1 || entry.min_level > *highest) {
            return fail(refused(ErrorText::min_level_range, {std::to_string(*highest)}));
        }
    }
    return {};
}

// The shortest way from the skill through what it would require back to itself, as ids from the
// skill to the skill; empty when there is none. Breadth first from the new list in its order, so
// the answer is the same for the same data.
std::vector<std::string> find_cycle(const std::vector<Requirement>& stored,
                                    const SetRequirementsRequest& req,
                                    const std::vector<RequiredSkill>& list) {
    std::unordered_map<std::string_view, std::vector<std::string_view>> requires_of;
    requires_of.reserve(stored.size());
    for (const Requirement& edge : stored) {
        // The skill's own stored edges are left out: the new list replaces them, and the search
        // starts from that list instead.
        if (edge.skill_id != req.skill_id) {
            requires_of[edge.skill_id].push_back(edge.required_skill_id);
        }
    }
    const std::string_view start = req.skill_id;
    std::unordered_map<std::string_view, std::string_view> reached_from;
    std::deque<std::string_view> pending;
    for (const RequiredSkill& entry : list) {
        if (reached_from.emplace(entry.skill_id, start).second) {
            pending.push_back(entry.skill_id);
        }
    }
    while (!pending.empty()) {
        const std::string_view at = pending.front();
        pending.pop_front();
        const auto out = requires_of.find(at);
        if (out == requires_of.end()) {
            continue;
        }
        for (const std::string_view next : out->second) {
            // An edge back to the skill closes a cycle; because the search is breadth first, the
            // first one found is a shortest one.
            if (next == start) {
                // The walk goes backwards from `at` through reached_from, then everything but the
                // two ends is reversed. For skill S listing A, with stored edges A→B and B→S: [S],
                // then B, A, then S gives [S,B,A,S], which becomes [S,A,B,S].
                std::vector<std::string> path{std::string(start)};
                for (std::string_view step = at; step != start; step = reached_from.at(step)) {
                    path.emplace_back(step);
                }
                path.emplace_back(start);
                std::reverse(path.begin() + 1, path.end() - 1);
                return path;
            }
            // A skill already reached keeps its first parent, which keeps the path shortest and
            // stops the walk on cycles that leave the skill out.
            if (reached_from.emplace(next, at).second) {
                pending.push_back(next);
            }
        }
    }
    return {};
}

// "A → B → A" with each skill's name opened at its place.
Result<std::string> cycle_text(Statement& name, const FieldCipher& cipher,
                               const std::vector<std::string>& path) {
    std::string text;
    std::string opened;
    for (const std::string& id : path) {
        name.reset();
        LUMENVINE_TRY(name.bind_text(1, id));
        auto row = name.step();
        LUMENVINE_TRY(row);
        // Names are sealed to their table, row id and column, so each one must be opened at its
        // own address.
        const FieldAddress address = sealed_address<Skill>(id, sealed_column<Skill>("name"));
        std::span<const std::uint8_t> sealed;
        // A missing row, an unreadable blob or a name that does not open is an integrity failure;
        // the partial text is wiped first.
        if (!*row || !name.read_blob(0, sealed) || !cipher.open_into(address, sealed, opened)) {
            secure_wipe(text);
            return fail(integrity_error(address));
        }
        if (!text.empty()) {
            text.append(" → ");
        }
        text.append(opened);
    }
    secure_wipe(opened);
    return text;
}

Status replace_list(sqlite3* db, std::string_view skill_id,
                    const std::vector<RequiredSkill>& list) {
    // Delete then insert replaces the whole list, and an empty list just clears it; dropping
    // repeats beforehand keeps the inserts from colliding on the (skill_id, required_skill_id)
    // key.
    auto clear = Statement::prepare(db, sql::requirements::clear_of_skill);
    LUMENVINE_TRY(clear);
    LUMENVINE_TRY(clear->bind_text(1, skill_id));
    LUMENVINE_TRY(clear->run());
    auto insert = Statement::prepare(db, sql::requirements::insert);
    LUMENVINE_TRY(insert);
    for (const RequiredSkill& entry : list) {
        insert->reset();
        LUMENVINE_TRY(insert->bind_text(1, skill_id));
        LUMENVINE_TRY(insert->bind_text(2, entry.skill_id));
        LUMENVINE_TRY(insert->bind_int(3, entry.min_level));
        LUMENVINE_TRY(insert->run());
    }
    return {};
}

}  // namespace

Result<std::vector<Requirement>> all(sqlite3* db) {
    auto stmt = Statement::prepare(db, sql::requirements::get_all);
    LUMENVINE_TRY(stmt);
    std::vector<Requirement> edges;
    for (;;) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            return edges;
        }
        Requirement& edge = edges.emplace_back();
        if (!stmt->read_text(0, edge.skill_id) || !stmt->read_text(1, edge.required_skill_id) ||
            !stmt->read_int32(2, edge.min_level)) {
            return fail(stmt->mismatch_error(0, "a requirement"));
        }
    }
}

Status set(sqlite3* db, const FieldCipher& cipher, const SetRequirementsRequest& req) {
    // The checks run inside the transaction too, so the edges the cycle search reads are the ones
    // the new list is written against.
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    auto name = Statement::prepare(db, sql::requirements::skill_name);
    LUMENVINE_TRY(name);
    LUMENVINE_TRY(check_entries(db, *name, req));
    const std::vector<RequiredSkill> list = without_repeats(req.requirements);
    auto stored = all(db);
    LUMENVINE_TRY(stored);
    if (const auto cycle = find_cycle(*stored, req, list); !cycle.empty()) {
        auto text = cycle_text(*name, cipher, cycle);
        LUMENVINE_TRY(text);
        AppError error = refused(ErrorText::requirement_cycle, {*text});
        secure_wipe(*text);
        return fail(std::move(error));
    }
    LUMENVINE_TRY(replace_list(db, req.skill_id, list));
    return transaction->commit();
}

Status wipe(sqlite3* db) {
    auto stmt = Statement::prepare(db, sql::requirements::table_present);
    LUMENVINE_TRY(stmt);
    auto row = stmt->step();
    LUMENVINE_TRY(row);
    std::int64_t tables = 0;
    // A file without the table has nothing to forget, so the delete is skipped; a missing or
    // unreadable count is treated the same way.
    if (!*row || !stmt->read_int64(0, tables) || tables == 0) {
        return {};
    }
    return sqlite::execute_batch(db, sql::requirements::wipe);
}

}  // namespace lumenvine::requirements

#undef LUMENVINE_TRY
