#include "models/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace lumenvine {
namespace {

template <class Int>
void append_int(std::string& out, Int value) {
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

void append_key(std::string& out, std::string_view key_with_quotes_and_colon) {
    out.append(key_with_quotes_and_colon);
}

void append_text(std::string& out, std::string_view text) {
    append_json_string(out, text);
}

template <class Record>
void append_array(std::string& out, const std::vector<Record>& records, std::size_t bytes_hint) {
    out.reserve(out.size() + 2 + records.size() * bytes_hint);
    out += '[';
    bool first = true;
    for (const Record& record : records) {
        if (!first) {
            out += ',';
        }
        first = false;
        append_json(out, record);
    }
    out += ']';
}

}  // namespace

void append_json_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";  // JSON has no spelling for these; averages of integers never produce them
        return;
    }
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);  // shortest round-trip form
    const std::string_view digits(buf, static_cast<std::size_t>(result.ptr - buf));
    out.append(digits);
    if (digits.find_first_of(".e") == std::string_view::npos) {
        out += ".0";  // keep it visibly a double, as 2.0 rather than 2
    }
}

void append_json(std::string& out, const SkillCategory& category) {
    append_key(out, R"({"id":)");
    append_text(out, category.id);
    append_key(out, R"(,"name":)");
    append_text(out, category.name);
    append_key(out, R"(,"icon":)");
    append_text(out, category.icon);
    append_key(out, R"(,"color":)");
    append_text(out, category.color);
    append_key(out, R"(,"sort_order":)");
    append_int(out, category.sort_order);
    append_key(out, R"(,"created_at":)");
    append_text(out, category.created_at);
    out += '}';
}

void append_json(std::string& out, const Skill& skill) {
    append_key(out, R"({"id":)");
    append_text(out, skill.id);
    append_key(out, R"(,"category_id":)");
    append_text(out, skill.category_id);
    append_key(out, R"(,"name":)");
    append_text(out, skill.name);
    append_key(out, R"(,"level":)");
    append_int(out, skill.level);
    append_key(out, R"(,"progress":)");
    append_int(out, skill.progress);
    append_key(out, R"(,"target_level":)");
    append_int(out, skill.target_level);
    append_key(out, R"(,"notes":)");
    append_text(out, skill.notes);
    append_key(out, R"(,"started_at":)");
    append_text(out, skill.started_at);
    append_key(out, R"(,"updated_at":)");
    append_text(out, skill.updated_at);
    out += '}';
}

void append_json(std::string& out, const CategoryStat& stat) {
    append_key(out, R"({"category_name":)");
    append_text(out, stat.category_name);
    append_key(out, R"(,"skill_count":)");
    append_int(out, stat.skill_count);
    append_key(out, R"(,"avg_level":)");
    append_json_double(out, stat.avg_level);
    out += '}';
}

void append_json(std::string& out, const DashboardStats& stats) {
    append_key(out, R"({"total_skills":)");
    append_int(out, stats.total_skills);
    append_key(out, R"(,"total_categories":)");
    append_int(out, stats.total_categories);
    append_key(out, R"(,"avg_level":)");
    append_json_double(out, stats.avg_level);
    append_key(out, R"(,"mastered_count":)");
    append_int(out, stats.mastered_count);
    append_key(out, R"(,"category_stats":)");
    append_array(out, stats.category_stats, 64);
    out += '}';
}

void append_json(std::string& out, const AppSettings& settings) {
    append_key(out, R"({"auto_lock_minutes":)");
    append_int(out, settings.auto_lock_minutes);
    append_key(out, R"(,"max_level":)");
    append_int(out, settings.max_level);
    out += '}';
}

void append_json(std::string& out, const std::vector<SkillCategory>& categories) {
    append_array(out, categories, 160);
}

void append_json(std::string& out, const std::vector<Skill>& skills) {
    append_array(out, skills, 280);
}

void append_json(std::string& out, const SkillHistoryEntry& entry) {
    append_key(out, R"({"level":)");
    append_int(out, entry.level);
    append_key(out, R"(,"progress":)");
    append_int(out, entry.progress);
    append_key(out, R"(,"target_level":)");
    append_int(out, entry.target_level);
    append_key(out, R"(,"recorded_at":)");
    append_text(out, entry.recorded_at);
    out += '}';
}

void append_json(std::string& out, const std::vector<SkillHistoryEntry>& history) {
    append_array(out, history, 96);
}

void append_json(std::string& out, const DailyLevelTotal& total) {
    append_key(out, R"({"date":)");
    append_text(out, total.date);
    append_key(out, R"(,"total_level":)");
    append_int(out, total.total_level);
    out += '}';
}

void append_json(std::string& out, const LevelUp& step) {
    append_key(out, R"({"skill_id":)");
    append_text(out, step.skill_id);
    append_key(out, R"(,"skill_name":)");
    append_text(out, step.skill_name);
    append_key(out, R"(,"from":)");
    append_int(out, step.from);
    append_key(out, R"(,"to":)");
    append_int(out, step.to);
    append_key(out, R"(,"recorded_at":)");
    append_text(out, step.recorded_at);
    out += '}';
}

void append_json(std::string& out, const ProgressOverview& overview) {
    append_key(out, R"({"daily":)");
    append_array(out, overview.daily, 48);
    append_key(out, R"(,"level_ups":)");
    append_array(out, overview.level_ups, 160);
    out += '}';
}

void append_json(std::string& out, const ImportCounts& counts) {
    append_key(out, R"({"categories":)");
    append_int(out, counts.categories);
    append_key(out, R"(,"skills":)");
    append_int(out, counts.skills);
    out += '}';
}

}  // namespace lumenvine
