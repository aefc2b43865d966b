#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json_string.hpp"
#include "models/records.hpp"

namespace lumenvine {

// Compact JSON for the page: keys in record order, no whitespace. The writers only
// append to `out`, so a caller can build a whole answer in one buffer.
//
// Texts are written as UTF-8; `"`, `\` and controls below 0x20 are escaped (\b \f \n \r \t,
// otherwise \u00xx). Bytes that are not valid UTF-8 become U+FFFD so the answer always
// parses. Doubles are written with the fewest digits that read back as the same double.

void append_json_double(std::string& out, double value);

void append_json(std::string& out, const SkillCategory& category);
void append_json(std::string& out, const Skill& skill);
void append_json(std::string& out, const CategoryStat& stat);
void append_json(std::string& out, const DashboardStats& stats);
void append_json(std::string& out, const AppSettings& settings);
void append_json(std::string& out, const std::vector<SkillCategory>& categories);
void append_json(std::string& out, const std::vector<Skill>& skills);
void append_json(std::string& out, const SkillHistoryEntry& entry);
void append_json(std::string& out, const std::vector<SkillHistoryEntry>& history);
void append_json(std::string& out, const DailyLevelTotal& total);
void append_json(std::string& out, const LevelUp& step);
void append_json(std::string& out, const ProgressOverview& overview);
void append_json(std::string& out, const ImportCounts& counts);

// Convenience for tests and one-off answers.
template <class T>
[[nodiscard]] std::string to_json(const T& value) {
    std::string out;
    append_json(out, value);
    return out;
}

}  // namespace lumenvine
