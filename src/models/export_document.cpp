/*
 * Writes the export document from in-memory category and skill lists, and supplies the list start,
 * list end and text pieces that the header's record writer uses. write_list walks one list and
 * gives append_export_record a reader that points straight at each record's member, so a record is
 * never unreadable. The first invalid UTF-8 text stops the whole document and becomes a Serialize
 * error.
 */
#include "models/export_document.hpp"

namespace lumenvine {
namespace {

template <class Record>
std::optional<std::string> write_list(std::string& out, std::string_view key,
                                      const std::vector<Record>& records) {
    append_export_list_start(out, key);
    for (std::size_t i = 0; i < records.size(); ++i) {
        out += export_record_lead(i == 0);
        const Record& record = records[i];
        auto written = append_export_record<Record>(
            out, key, i,
            [&](const auto& field, std::size_t /*index*/) { return &(record.*field.member); });
        if (!written) {
            return std::move(written.error());
        }
    }
    append_export_list_end(out, records.empty());
    return std::nullopt;
}

}  // namespace

void append_export_list_start(std::string& out, std::string_view key) {
    out += "  \"";
    out += key;
    out += "\": [";
}

void append_export_list_end(std::string& out, bool empty) {
    // An empty list closes on its own line as "[]"; a non-empty one closes on a new line at list
    // indentation.
    out += empty ? "]" : "\n  ]";
}

std::optional<std::string> append_export_text(std::string& out, std::string_view list_key,
                                              std::size_t index, std::string_view key,
                                              std::string_view text) {
    const auto bad = append_json_string(out, text, InvalidUtf8::refuse);
    if (!bad) {
        return std::nullopt;
    }
    std::string error = "stored text is not valid UTF-8: ";
    // For example, list "skills", index 3, key "name" and byte 7 give "stored text is not valid
    // UTF-8: skills[3].name at byte 7".
    error.append(list_key).append("[").append(std::to_string(index)).append("].");
    error.append(key).append(" at byte ").append(std::to_string(*bad));
    return error;
}

Result<std::string> write_export_document(const std::vector<SkillCategory>& categories,
                                          const std::vector<Skill>& skills) {
    std::string out;
    // Roughly what an indented record takes, so the buffer grows once or twice at most.
    out.reserve(32 + categories.size() * 240 + skills.size() * 420);
    out += export_document_start;
    // Lists are written in the order the header prescribes: categories first, then skills.
    if (auto error = write_list(out, "categories", categories)) {
        return fail(AppError::serialize(std::move(*error)));
    }
    out += export_document_between_lists;
    if (auto error = write_list(out, "skills", skills)) {
        return fail(AppError::serialize(std::move(*error)));
    }
    out += export_document_end;
    return out;
}

}  // namespace lumenvine
