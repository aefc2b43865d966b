#include "models/export_document.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json_string.hpp"

namespace lumenvine {
namespace {

// Writes one record as an indented object whose members arrive in ascending key order.
// Indentation of the record's braces is 4 spaces, of its members 6 (records sit in a list
// inside the top-level object).
class RecordWriter {
public:
    RecordWriter(std::string& out, const char* list_key, std::size_t index)
        : out_(out), list_key_(list_key), index_(index) {
        out_ += "    {\n";
    }

    bool text(std::string_view key, std::string_view value) {
        begin_member(key);
        if (const auto bad = append_json_string(out_, value, InvalidUtf8::refuse)) {
            error_ = std::string("stored text is not valid UTF-8: ") + list_key_ + "[" +
                     std::to_string(index_) + "]." + std::string(key) + " at byte " +
                     std::to_string(*bad);
            return false;
        }
        return true;
    }

    bool integer(std::string_view key, std::int32_t value) {
        begin_member(key);
        char buf[16];
        const auto result = std::to_chars(buf, buf + sizeof buf, value);
        out_.append(buf, result.ptr);
        return true;
    }

    void finish() { out_ += "\n    }"; }
    [[nodiscard]] const std::string& error() const { return error_; }

private:
    void begin_member(std::string_view key) {
        if (!first_) {
            out_ += ",\n";
        }
        first_ = false;
        out_ += "      \"";
        out_ += key;  // keys are fixed ASCII names, nothing to escape
        out_ += "\": ";
    }

    std::string& out_;
    const char* list_key_;
    std::size_t index_;
    bool first_ = true;
    std::string error_;
};

std::optional<std::string> write_record(std::string& out, const SkillCategory& c, std::size_t i) {
    RecordWriter w(out, "categories", i);
    const bool ok = w.text("color", c.color) && w.text("created_at", c.created_at) &&
                    w.text("icon", c.icon) && w.text("id", c.id) && w.text("name", c.name) &&
                    w.integer("sort_order", c.sort_order);
    if (!ok) {
        return w.error();
    }
    w.finish();
    return std::nullopt;
}

std::optional<std::string> write_record(std::string& out, const Skill& s, std::size_t i) {
    RecordWriter w(out, "skills", i);
    const bool ok = w.text("category_id", s.category_id) && w.text("id", s.id) &&
                    w.integer("level", s.level) && w.text("name", s.name) &&
                    w.text("notes", s.notes) && w.integer("progress", s.progress) &&
                    w.text("started_at", s.started_at) &&
                    w.integer("target_level", s.target_level) && w.text("updated_at", s.updated_at);
    if (!ok) {
        return w.error();
    }
    w.finish();
    return std::nullopt;
}

template <class Record>
std::optional<std::string> write_list(std::string& out, std::string_view key,
                                      const std::vector<Record>& records) {
    out += "  \"";
    out += key;
    out += "\": [";
    if (records.empty()) {
        out += ']';
        return std::nullopt;
    }
    out += '\n';
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i != 0) {
            out += ",\n";
        }
        if (auto error = write_record(out, records[i], i)) {
            return error;
        }
    }
    out += "\n  ]";
    return std::nullopt;
}

}  // namespace

Result<std::string> write_export_document(const std::vector<SkillCategory>& categories,
                                          const std::vector<Skill>& skills) {
    std::string out;
    // Roughly what an indented record takes, so the buffer grows once or twice at most.
    out.reserve(32 + categories.size() * 240 + skills.size() * 420);
    out += "{\n";
    if (auto error = write_list(out, "categories", categories)) {
        return fail(AppError::serialize(std::move(*error)));
    }
    out += ",\n";
    if (auto error = write_list(out, "skills", skills)) {
        return fail(AppError::serialize(std::move(*error)));
    }
    out += "\n}";
    return out;
}

}  // namespace lumenvine
