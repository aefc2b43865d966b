/*
 * Serializes the app's records and lists as JSON by appending to a caller's string. Each
 * single-record overload forwards to append_json_record. Each vector overload goes through
 * append_array, which writes a bracketed, comma-separated list after reserving space from a
 * per-type byte estimate. Integers are written with to_chars. Doubles are written in their
 * shortest round-trip form and keep a visible fraction.
 */
#include "models/json_writer.hpp"

#include <charconv>
#include <cmath>

namespace lumenvine {
namespace {

template <class Int>
void append_int(std::string& out, Int value) {
    // 24 bytes covers the longest 64-bit value with its sign (20 characters), so to_chars cannot
    // run out of room.
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

template <class Record>
void append_array(std::string& out, const std::vector<Record>& records, std::size_t bytes_hint) {
    // bytes_hint only sizes the reservation: 10 skills at 280 reserve 2802 more bytes, and a wrong
    // guess only costs a reallocation.
    out.reserve(out.size() + 2 + records.size() * bytes_hint);
    out += '[';
    bool first = true;
    for (const Record& record : records) {
        if (!first) {
            out += ',';
        }
        first = false;
        // Each element is written by the same record writer used for single records.
        append_json_record(out, record);
    }
    out += ']';
}

}  // namespace

void append_json_value(std::string& out, std::int32_t value) {
    append_int(out, value);
}

void append_json_value(std::string& out, std::int64_t value) {
    append_int(out, value);
}

void append_json_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";  // JSON has no spelling for these; averages of integers never produce them
        return;
    }
    // The shortest round-trip form of a finite double fits well within 32 bytes.
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);  // shortest round-trip form
    const std::string_view digits(buf, static_cast<std::size_t>(result.ptr - buf));
    out.append(digits);
    // A form with neither '.' nor 'e' gets ".0": 2 becomes "2.0", while 2.5 and 1e+20 stay as
    // written.
    if (digits.find_first_of(".e") == std::string_view::npos) {
        out += ".0";  // keep it visibly a double, as 2.0 rather than 2
    }
}

void append_json(std::string& out, const SkillCategory& category) {
    append_json_record(out, category);
}

void append_json(std::string& out, const Skill& skill) {
    append_json_record(out, skill);
}

void append_json(std::string& out, const CategoryStat& stat) {
    append_json_record(out, stat);
}

void append_json(std::string& out, const DashboardStats& stats) {
    append_json_record(out, stats);
}

void append_json(std::string& out, const AppSettings& settings) {
    append_json_record(out, settings);
}

void append_json(std::string& out, const Preferences& preferences) {
    append_json_record(out, preferences);
}

void append_json(std::string& out, const std::vector<SkillCategory>& categories) {
    // The numbers passed to append_array are per-record byte guesses; they change only how much is
    // reserved up front.
    append_array(out, categories, 160);
}

void append_json(std::string& out, const std::vector<Skill>& skills) {
    append_array(out, skills, 280);
}

void append_json(std::string& out, const std::vector<CategoryStat>& stats) {
    append_array(out, stats, 64);
}

void append_json(std::string& out, const SkillHistoryEntry& entry) {
    append_json_record(out, entry);
}

void append_json(std::string& out, const std::vector<SkillHistoryEntry>& history) {
    append_array(out, history, 96);
}

// No reservation here; each text goes through append_json_string.
void append_json(std::string& out, const std::vector<std::string>& texts) {
    out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        append_json_string(out, texts[i]);
    }
    out += ']';
}

void append_json(std::string& out, const DailyLevelTotal& total) {
    append_json_record(out, total);
}

void append_json(std::string& out, const std::vector<DailyLevelTotal>& totals) {
    append_array(out, totals, 48);
}

void append_json(std::string& out, const LevelUp& step) {
    append_json_record(out, step);
}

void append_json(std::string& out, const std::vector<LevelUp>& steps) {
    append_array(out, steps, 160);
}

void append_json(std::string& out, const ProgressOverview& overview) {
    append_json_record(out, overview);
}

void append_json(std::string& out, const ImportCounts& counts) {
    append_json_record(out, counts);
}

void append_json(std::string& out, const Requirement& requirement) {
    append_json_record(out, requirement);
}

void append_json(std::string& out, const std::vector<Requirement>& requirements) {
    append_array(out, requirements, 112);
}

void append_json(std::string& out, const PracticeSession& session) {
    append_json_record(out, session);
}

void append_json(std::string& out, const std::vector<PracticeSession>& sessions) {
    append_array(out, sessions, 160);
}

void append_json(std::string& out, const RunningPractice& timer) {
    append_json_record(out, timer);
}

void append_json(std::string& out, const std::optional<RunningPractice>& timer) {
    // An empty optional is written as JSON null rather than being left out.
    if (timer) {
        append_json_record(out, *timer);
    } else {
        out += "null";
    }
}

void append_json(std::string& out, const SkillPlan& plan) {
    append_json_record(out, plan);
}

void append_json(std::string& out, const std::vector<SkillPlan>& plans) {
    append_array(out, plans, 100);
}

void append_json_value(std::string& out, const PracticeStreak& streak) {
    append_json_record(out, streak);
}

void append_json(std::string& out, const std::vector<PracticeDay>& days) {
    append_array(out, days, 32);
}

void append_json(std::string& out, const std::vector<PracticeWeek>& weeks) {
    append_array(out, weeks, 90);
}

void append_json(std::string& out, const std::vector<SkillPracticeFigures>& skills) {
    append_array(out, skills, 200);
}

void append_json(std::string& out, const PracticeOverview& overview) {
    append_json_record(out, overview);
}

}  // namespace lumenvine
