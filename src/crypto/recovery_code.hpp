#pragma once

// The recovery code's text: what the user writes down, and reading back what they type.
//
// 30 symbols from an alphabet of 31 (digits 2-9 and the letters without I, L and O, so nothing
// reads as another), about 148 random bits, shown in six groups of five joined by '-'.

#include <cstddef>
#include <optional>
#include <string_view>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"

namespace lumenvine {

inline constexpr std::string_view recovery_alphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
inline constexpr std::size_t recovery_symbols = 30;
inline constexpr std::size_t recovery_group = 5;

// A fresh code in its shown form ("ABCDE-FGHJK-..."). Fails only if the random source fails.
[[nodiscard]] Result<SecretString> new_recovery_code();

// The code's symbols as typed in any case, with or without separators (dashes, spaces): the
// 30 upper-case symbols, or nullopt for anything that cannot be a code.
[[nodiscard]] std::optional<SecretString> normalize_recovery_code(std::string_view typed);

}  // namespace lumenvine
