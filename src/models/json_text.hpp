#pragma once

// Internal to the models module: the one JSON string escaper behind both writers.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumenvine::json_text {

enum class InvalidUtf8 { replace, refuse };

// Appends `text` as a quoted JSON string. Escapes only `"`, `\` and controls below 0x20
// (\b \f \n \r \t short, the rest \u00xx in lower-case hex); everything else is copied as UTF-8.
// With InvalidUtf8::refuse, returns the byte offset of the first invalid sequence and leaves
// `out` partly written; with replace, each invalid sequence is written as U+FFFD.
[[nodiscard]] std::optional<std::size_t> append_string(std::string& out, std::string_view text,
                                                       InvalidUtf8 policy);

}  // namespace lumenvine::json_text
