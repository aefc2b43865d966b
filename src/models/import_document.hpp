#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "errors/app_error.hpp"
#include "models/records.hpp"

namespace lumenvine {

// The records of an export document, checked and ready to be merged into the store, each list
// in the document's order.
struct ImportDocument {
    std::vector<SkillCategory> categories;
    std::vector<Skill> skills;
};

// Answers whether a category with this id is already stored, so that a skill of the document
// may name it without the document carrying it.
using StoredCategoryLookup = std::function<bool(std::string_view id)>;

// Reads an export document and checks all of it: a JSON object with the arrays "categories" and
// "skills" (other keys ignored); every record an object carrying each field of the export with
// its JSON type (other keys ignored, none twice); ids in the form new_uuid_v4 writes, whole
// numbers JSON integers in the 32-bit signed range, texts within their sizes (text_limits.hpp),
// timestamps any RFC 3339 time (parse_timestamp), kept in the form format_timestamp writes;
// no id twice in a list; every skill's category_id a category of the document or one
// `stored_category` knows. Text that is not JSON is refused as such; otherwise the first
// problem in reading order (references last) is ImportRefused with a Chinese description naming
// the record and the key. Reads nothing else and keeps no state: safe on any thread.
[[nodiscard]] Result<ImportDocument> read_import_document(
    std::string_view text, const StoredCategoryLookup& stored_category);

// A version 4 UUID in hyphenated lower-case form, as the backend makes them.
[[nodiscard]] bool is_record_id(std::string_view text) noexcept;

// An RFC 3339 UTC time as the backend writes it: "YYYY-MM-DDTHH:MM:SS", then ".fff", ".ffffff"
// or ".fffffffff" only when that is the shortest exact fraction, then "+00:00"; a real date.
[[nodiscard]] bool is_record_timestamp(std::string_view text);

}  // namespace lumenvine
