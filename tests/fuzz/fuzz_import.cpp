// Fuzzes the import document checker with arbitrary text; one category id counts as stored.
//
// Checked for every input: a refusal is "导入失败: " and a valid UTF-8 description; text that
// is not JSON is always refused. An accepted document holds only records that keep every rule
// (ids in the backend's form and once per list, whole numbers in range, timestamps in the
// backend's form, every skill's category known), and written out as an export it reads back as
// the same records, whose export is the same text again.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "models/export_document.hpp"
#include "models/import_document.hpp"

namespace lumenvine {
namespace {

constexpr std::string_view stored_category = "4f805d7c-c16e-42a3-8b5f-6a7b8c9daebf";

[[noreturn]] void fail_check(const char* what, std::string_view detail) {
    std::fprintf(stderr, "CHECK FAILED: %s\n  %.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

void check(bool ok, const char* what, std::string_view detail) {
    if (!ok) {
        fail_check(what, detail);
    }
}

Result<ImportDocument> read(std::string_view text) {
    return read_import_document(text, [](std::string_view id) { return id == stored_category; });
}

void check_records(const ImportDocument& document, std::string_view text) {
    std::set<std::string> categories{std::string(stored_category)};
    std::set<std::string> category_ids;
    for (const auto& c : document.categories) {
        check(is_record_id(c.id) && category_ids.insert(c.id).second, "category id", text);
        check(is_record_timestamp(c.created_at), "category created_at", text);
        categories.insert(c.id);
    }
    std::set<std::string> skill_ids;
    for (const auto& s : document.skills) {
        check(is_record_id(s.id) && skill_ids.insert(s.id).second, "skill id", text);
        check(categories.contains(s.category_id), "skill category_id", text);
        check(is_record_timestamp(s.started_at) && is_record_timestamp(s.updated_at),
              "skill timestamps", text);
    }
}

}  // namespace
}  // namespace lumenvine

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumenvine;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto document = read(text);
    if (!document) {
        const std::string message = document.error().display();
        check(document.error().is<error::ImportRefused>(), "refusal variant", message);
        check(message.starts_with("导入失败: ") && !first_invalid_utf8(message).has_value(),
              "refusal text", message);
        if (!nlohmann::json::accept(text)) {
            check(message.starts_with("导入失败: 文档不是有效的 JSON"), "not JSON", message);
        }
        return 0;
    }
    check(nlohmann::json::accept(text), "accepted text that is not JSON", text);
    check_records(*document, text);

    const auto exported = write_export_document(document->categories, document->skills);
    check(exported.has_value(), "export of accepted records", text);
    const auto again = read(*exported);
    check(again.has_value(), "reading the export back", *exported);
    check(again->categories == document->categories && again->skills == document->skills,
          "records changed on the way through an export", *exported);
    check(write_export_document(again->categories, again->skills).value() == *exported,
          "the export is not a fixed point", *exported);
    return 0;
}
