#include "sync/record_values.hpp"

#include <limits>

namespace lumenvine::sync {

namespace {

// Reads the named fields into the record's members, failing on the first that does not fit.
class ValueReader {
public:
    explicit ValueReader(const FieldValues& values) : values_(values) {}

    void text(std::string_view name, std::string& out) {
        const auto found = values_.find(name);
        const auto* value =
            found == values_.end() ? nullptr : std::get_if<std::string>(&found->second);
        if (value == nullptr) {
            ok_ = false;
            return;
        }
        out = *value;
    }
    void number(std::string_view name, std::int32_t& out) {
        const auto found = values_.find(name);
        const auto* value =
            found == values_.end() ? nullptr : std::get_if<std::int64_t>(&found->second);
        if (value == nullptr || *value < std::numeric_limits<std::int32_t>::min() ||
            *value > std::numeric_limits<std::int32_t>::max()) {
            ok_ = false;
            return;
        }
        out = static_cast<std::int32_t>(*value);
    }
    [[nodiscard]] bool ok() const noexcept { return ok_; }

private:
    const FieldValues& values_;
    bool ok_ = true;
};

}  // namespace

FieldValues values_of(const SkillCategory& category) {
    return {{"name", category.name},
            {"icon", category.icon},
            {"color", category.color},
            {"sort_order", std::int64_t{category.sort_order}},
            {"created_at", category.created_at}};
}

FieldValues values_of(const Skill& skill) {
    return {{"category_id", skill.category_id},
            {"name", skill.name},
            {"level", std::int64_t{skill.level}},
            {"progress", std::int64_t{skill.progress}},
            {"target_level", std::int64_t{skill.target_level}},
            {"notes", skill.notes},
            {"started_at", skill.started_at},
            {"updated_at", skill.updated_at}};
}

std::optional<SkillCategory> category_from(std::string_view id, const FieldValues& values) {
    SkillCategory category;
    category.id = std::string(id);
    ValueReader reader(values);
    reader.text("name", category.name);
    reader.text("icon", category.icon);
    reader.text("color", category.color);
    reader.number("sort_order", category.sort_order);
    reader.text("created_at", category.created_at);
    return reader.ok() ? std::optional(category) : std::nullopt;
}

std::optional<Skill> skill_from(std::string_view id, const FieldValues& values) {
    Skill skill;
    skill.id = std::string(id);
    ValueReader reader(values);
    reader.text("category_id", skill.category_id);
    reader.text("name", skill.name);
    reader.number("level", skill.level);
    reader.number("progress", skill.progress);
    reader.number("target_level", skill.target_level);
    reader.text("notes", skill.notes);
    reader.text("started_at", skill.started_at);
    reader.text("updated_at", skill.updated_at);
    return reader.ok() ? std::optional(skill) : std::nullopt;
}

}  // namespace lumenvine::sync
