#pragma once

// Reading of PHC strings ("$id$v=..$name=value,..$salt$hash").

#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "crypto/secret.hpp"

namespace lumenvine::phc {

// Longer texts are refused before any field is looked at.
inline constexpr std::size_t max_length = 1024;

struct Param {
    std::string_view name;
    std::string_view value;
};

// Views into the parsed text. The hash is already checked to be valid B64.
struct PhcString {
    std::string_view algorithm;
    std::optional<std::string_view> version;
    std::vector<Param> params;
    std::optional<std::string_view> salt;
    std::optional<std::string_view> hash;
};

// Fails with a description when the text does not follow the format.
[[nodiscard]] tl::expected<PhcString, std::string> parse(std::string_view text);

}  // namespace lumenvine::phc
