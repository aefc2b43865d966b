#pragma once

// The answer of get_changes: the records as stored since a revision, and the ids that went.

#include <cstdint>
#include <string>
#include <vector>

#include "models/json_writer.hpp"
#include "models/records.hpp"

namespace lumenvine {

struct RecordChanges {
    std::int64_t revision = 0;  // ask since this one next
    // As get_categories and get_skills list them, and in their order.
    std::vector<SkillCategory> categories;
    std::vector<Skill> skills;
    // Records removed, or no longer readable (the lists leave those out too).
    std::vector<std::string> deleted;
    // Everything there is, not only what changed: what is held and not listed is gone.
    bool full = false;

    friend bool operator==(const RecordChanges&, const RecordChanges&) = default;
};
template <>
inline constexpr auto fields_of<RecordChanges> = std::tuple{
    field("revision", &RecordChanges::revision), field("categories", &RecordChanges::categories),
    field("skills", &RecordChanges::skills),     field("deleted", &RecordChanges::deleted),
    field("full", &RecordChanges::full),
};

inline void append_json(std::string& out, const RecordChanges& changes) {
    append_json_record(out, changes);
}

}  // namespace lumenvine
