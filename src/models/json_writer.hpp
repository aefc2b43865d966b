#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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
void append_json(std::string& out, const Preferences& preferences);
void append_json(std::string& out, const std::vector<SkillCategory>& categories);
void append_json(std::string& out, const std::vector<Skill>& skills);
void append_json(std::string& out, const std::vector<CategoryStat>& stats);
void append_json(std::string& out, const SkillHistoryEntry& entry);
void append_json(std::string& out, const std::vector<SkillHistoryEntry>& history);
void append_json(std::string& out, const DailyLevelTotal& total);
void append_json(std::string& out, const std::vector<DailyLevelTotal>& totals);
void append_json(std::string& out, const LevelUp& step);
void append_json(std::string& out, const std::vector<LevelUp>& steps);
void append_json(std::string& out, const ProgressOverview& overview);
void append_json(std::string& out, const ImportCounts& counts);
void append_json(std::string& out, const std::vector<std::string>& texts);
void append_json(std::string& out, const Requirement& requirement);
void append_json(std::string& out, const std::vector<Requirement>& requirements);
void append_json(std::string& out, const PracticeSession& session);
void append_json(std::string& out, const std::vector<PracticeSession>& sessions);
void append_json(std::string& out, const RunningPractice& timer);
// get_running_practice: null when no timer runs.
void append_json(std::string& out, const std::optional<RunningPractice>& timer);
void append_json(std::string& out, const SkillPlan& plan);
void append_json(std::string& out, const std::vector<SkillPlan>& plans);
void append_json(std::string& out, const std::vector<PracticeDay>& days);
void append_json(std::string& out, const std::vector<PracticeWeek>& weeks);
void append_json(std::string& out, const std::vector<SkillPracticeFigures>& skills);
void append_json(std::string& out, const PracticeOverview& overview);

// An answer already written as JSON text (a list written straight from stored rows).
struct JsonText {
    std::string json;
};

// Convenience for tests and one-off answers.
template <class T>
[[nodiscard]] std::string to_json(const T& value) {
    std::string out;
    append_json(out, value);
    return out;
}

// One value of a field.
inline void append_json_value(std::string& out, std::string_view text) {
    append_json_string(out, text);
}
void append_json_value(std::string& out, std::int32_t value);
inline void append_json_value(std::string& out, bool value) {
    out += value ? "true" : "false";
}
void append_json_value(std::string& out, std::int64_t value);
inline void append_json_value(std::string& out, double value) {
    append_json_double(out, value);
}
template <class Record>
void append_json_value(std::string& out, const std::vector<Record>& records) {
    append_json(out, records);
}
void append_json_value(std::string& out, const PracticeStreak& streak);
// A value that may be absent: null then.
template <class T>
void append_json_value(std::string& out, const std::optional<T>& value) {
    if (value) {
        append_json_value(out, *value);
    } else {
        out += "null";
    }
}

// `{"first":` and `,"next":` for each field of a record, made once at compile time.
template <class Record>
inline constexpr auto json_key_texts = [] {
    struct Texts {
        std::array<std::array<char, 40>, field_count<Record>> chars{};
        std::array<std::size_t, field_count<Record>> sizes{};
        [[nodiscard]] constexpr std::string_view operator[](std::size_t i) const {
            return {chars[i].data(), sizes[i]};
        }
    } texts;
    for_each_field<Record>([&](const auto& field, std::size_t index) {
        auto& chars = texts.chars[index];
        std::size_t size = 0;
        chars[size++] = index == 0 ? '{' : ',';
        chars[size++] = '"';
        for (const char c : field.name) {
            chars[size++] = c;
        }
        chars[size++] = '"';
        chars[size++] = ':';
        texts.sizes[index] = size;
        return true;
    });
    return texts;
}();

// Writes one record as a JSON object, each value given by read(field, index): anything that
// tests false when the value cannot be had (then the object is left unfinished and the answer
// is false) and dereferences to the value otherwise. Lets a list be written straight from stored
// rows as well as from records in memory.
template <class Record, class Read>
bool append_json_object(std::string& out, Read&& read) {
    const bool complete = for_each_field<Record>([&](const auto& field, auto index) {
        out.append(json_key_texts<Record>[index]);
        const auto value = read(field, index);
        if (!value) {
            return false;
        }
        append_json_value(out, *value);
        return true;
    });
    if (complete) {
        out += '}';
    }
    return complete;
}

// Writes a record held in memory.
template <class Record>
void append_json_record(std::string& out, const Record& record) {
    append_json_object<Record>(
        out, [&](const auto& field, std::size_t /*index*/) { return &(record.*field.member); });
}

}  // namespace lumenvine
