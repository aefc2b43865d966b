#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace lumenvine {

// Length of the well-formed UTF-8 sequence starting at text[at], or 0 when there is none there
// (overlong forms, surrogates and code points above U+10FFFF included). ASCII counts as 1.
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view text, std::size_t at) noexcept;

// The byte offset of the first ill-formed sequence, or nullopt when the whole text is UTF-8.
[[nodiscard]] std::optional<std::size_t> first_invalid_utf8(std::string_view text) noexcept;

}  // namespace lumenvine
