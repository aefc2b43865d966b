#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_string.hpp"
#include "errors/app_error.hpp"
#include "models/records.hpp"

namespace lumenvine {

// The export document: {"categories": [...], "skills": [...]}, keys sorted at every level,
// two-space indentation, no trailing line break. Fails with Serialize when a stored text is
// not valid UTF-8 (the document could not be read back as JSON text otherwise).
[[nodiscard]] Result<std::string> write_export_document(
    const std::vector<SkillCategory>& categories, const std::vector<Skill>& skills);

// The pieces of the same document, for writing it straight from stored rows:
// export_document_start, then per list append_export_list_start(key), each record through
// append_export_record after export_record_lead(first), append_export_list_end(empty), with
// export_document_between_lists between the lists ("categories" then "skills") and
// export_document_end after them.
inline constexpr std::string_view export_document_start = "{\n";
inline constexpr std::string_view export_document_between_lists = ",\n";
inline constexpr std::string_view export_document_end = "\n}";
constexpr std::string_view export_record_lead(bool first) {
    return first ? "\n" : ",\n";
}
void append_export_list_start(std::string& out, std::string_view key);
void append_export_list_end(std::string& out, bool empty);

// One text value of the document; the error names where the bad byte is.
[[nodiscard]] std::optional<std::string> append_export_text(std::string& out,
                                                            std::string_view list_key,
                                                            std::size_t index, std::string_view key,
                                                            std::string_view text);

inline void append_export_integer(std::string& out, std::int32_t value) {
    char buf[16];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

// Writes one record as an indented object with its members in ascending key order, each value
// given by read(field, index) as for append_json_object. The answer is the Serialize message
// when a text is not valid UTF-8, or `unreadable` when read gave nothing (the caller knows why).
enum class ExportRecordOutcome { written, unreadable };
template <class Record, class Read>
[[nodiscard]] tl::expected<ExportRecordOutcome, std::string> append_export_record(
    std::string& out, std::string_view list_key, std::size_t record_index, Read&& read) {
    out += "    {\n";
    bool first = true;
    std::string error;
    bool unreadable = false;
    for_each_field_sorted<Record>([&](const auto& field, auto index) {
        if (!first) {
            out += ",\n";
        }
        first = false;
        out += "      \"";
        out += field.name;  // keys are fixed ASCII names, nothing to escape
        out += "\": ";
        const auto value = read(field, index);
        if (!value) {
            unreadable = true;
            return false;
        }
        using Value = std::decay_t<decltype(*value)>;
        if constexpr (std::is_same_v<Value, std::int32_t>) {
            append_export_integer(out, *value);
        } else {
            if (auto bad = append_export_text(out, list_key, record_index, field.name, *value)) {
                error = std::move(*bad);
                return false;
            }
        }
        return true;
    });
    if (unreadable) {
        return ExportRecordOutcome::unreadable;
    }
    if (!error.empty()) {
        return tl::unexpected(std::move(error));
    }
    out += "\n    }";
    return ExportRecordOutcome::written;
}

}  // namespace lumenvine
