#pragma once

// The records of the notes versions and the integrity report, with their field tables and JSON
// writers.

#include <string>
#include <type_traits>
#include <vector>

#include "models/json_writer.hpp"

namespace lumenvine {

// A text a skill's notes once held, kept when a change replaced it.
struct NoteVersion {
    std::string id;
    std::string saved_at;  // when it was replaced
    std::string notes;

    friend bool operator==(const NoteVersion&, const NoteVersion&) = default;
};
template <>
inline constexpr auto fields_of<NoteVersion> = std::tuple{
    field("id", &NoteVersion::id),
    field("saved_at", &NoteVersion::saved_at),
    field("notes", &NoteVersion::notes),
};

// A stored record left out of the lists because a value of it fails its check. `column` names
// the value; a skill kept out because its category cannot be read names "category_id".
struct DamagedRecord {
    std::string table;
    std::string id;
    std::string column;

    friend bool operator==(const DamagedRecord&, const DamagedRecord&) = default;
};
template <>
inline constexpr auto fields_of<DamagedRecord> = std::tuple{
    field("table", &DamagedRecord::table),
    field("id", &DamagedRecord::id),
    field("column", &DamagedRecord::column),
};

template <class Record>
concept NoteRecord = std::is_same_v<Record, NoteVersion> || std::is_same_v<Record, DamagedRecord>;

template <NoteRecord Record>
void append_json(std::string& out, const Record& record) {
    append_json_record(out, record);
}

template <NoteRecord Record>
void append_json(std::string& out, const std::vector<Record>& records) {
    out += '[';
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        append_json_record(out, records[i]);
    }
    out += ']';
}

}  // namespace lumenvine
