#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "base/wiping_allocator.hpp"
#include "models/records.hpp"

namespace lumenvine {

// Texts in blocks that are wiped when freed, the parser's own buffers included: an argument may
// be the master password, and no copy of it may stay behind in freed memory.
using WipingText = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
using ArgsJson = nlohmann::basic_json<std::map, std::vector, WipingText, bool, std::int64_t,
                                      std::uint64_t, double, WipingAllocator>;

// One call's arguments object, parsed from JSON text.
//
// Decoding is strict: a record is a JSON object (unknown keys ignored, a listed key given twice
// refused, missing or null optionals absent) or a JSON array of all its fields in order; whole
// numbers must be JSON integers in the 32-bit signed range. nlohmann::json keeps only the last
// of duplicate keys, so the text is parsed with a SAX handler that remembers them.
// Error texts are English reader messages naming the offending key.
class Args {
public:
    // Empty text counts as {}. Text that is not JSON, or JSON that is not an object, is refused.
    [[nodiscard]] static tl::expected<Args, std::string> parse(std::string_view json_text);

    // nullopt when the key is absent; an error when it is given twice or is not a JSON string.
    [[nodiscard]] tl::expected<std::optional<std::string>, std::string> text(
        std::string_view key) const;

    // nullopt when the key is absent; an error when it is given twice or is not a JSON integer
    // in the 32-bit signed range.
    [[nodiscard]] tl::expected<std::optional<std::int32_t>, std::string> int32(
        std::string_view key) const;

    // nullopt when the key is absent; an error when it is given twice or is not a JSON array of
    // strings.
    [[nodiscard]] tl::expected<std::optional<std::vector<std::string>>, std::string> texts(
        std::string_view key) const;

    // nullopt when the key is absent; an error when it is given twice or is not true or false.
    [[nodiscard]] tl::expected<std::optional<bool>, std::string> flag(std::string_view key) const;

    // nullopt when the key is absent; an error when it is given twice or is not a JSON integer
    // in the 64-bit signed range.
    [[nodiscard]] tl::expected<std::optional<std::int64_t>, std::string> int64(
        std::string_view key) const;

    // Record is one of CreateCategoryRequest, UpdateCategoryRequest, CreateSkillRequest,
    // UpdateSkillRequest, AppSettings, Preferences and SetRequirementsRequest (whose list holds
    // records read by their own table). nullopt when the key is absent.
    template <class Record>
    [[nodiscard]] tl::expected<std::optional<Record>, std::string> record(
        std::string_view key) const;

    Args(Args&&) noexcept = default;
    Args& operator=(Args&&) noexcept = default;
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
    // Overwrites every text it holds: a call's arguments may carry the master password.
    ~Args();

private:
    Args() = default;

    ArgsJson root_ = ArgsJson::object();
    std::vector<std::vector<std::string>> duplicates_;  // paths of object keys seen twice
};

extern template tl::expected<std::optional<CreateCategoryRequest>, std::string>
    Args::record<CreateCategoryRequest>(std::string_view) const;
extern template tl::expected<std::optional<UpdateCategoryRequest>, std::string>
    Args::record<UpdateCategoryRequest>(std::string_view) const;
extern template tl::expected<std::optional<CreateSkillRequest>, std::string>
    Args::record<CreateSkillRequest>(std::string_view) const;
extern template tl::expected<std::optional<UpdateSkillRequest>, std::string>
    Args::record<UpdateSkillRequest>(std::string_view) const;
extern template tl::expected<std::optional<AppSettings>, std::string> Args::record<AppSettings>(
    std::string_view) const;
extern template tl::expected<std::optional<Preferences>, std::string> Args::record<Preferences>(
    std::string_view) const;
extern template tl::expected<std::optional<SetRequirementsRequest>, std::string>
    Args::record<SetRequirementsRequest>(std::string_view) const;

}  // namespace lumenvine
