#pragma once

// Two edits of one text made apart, from the same base: a line-wise three-way merge when they
// touch different lines; otherwise the later edit, and the other text below a line naming the
// device it came from, so nothing typed is dropped.

#include <optional>
#include <string>
#include <string_view>

namespace lumenvine::sync {

// The merge of `ours` and `theirs`, both made from `base`, line by line; nullopt when they
// change the same lines (or lines next to each other at one place). Lines end in "\n" or "\r\n"
// alike; the result ends its lines as `ours` does.
[[nodiscard]] std::optional<std::string> merge_lines(std::string_view base, std::string_view ours,
                                                     std::string_view theirs);

// "—— 另一台设备（name）的版本 ——", in English for `language` "en".
[[nodiscard]] std::string other_version_line(std::string_view language, std::string_view device);

// `later` kept, then `line` and `earlier` below it.
[[nodiscard]] std::string keep_both(std::string_view later, std::string_view earlier,
                                    std::string_view line);

// merge_lines, or keep_both when the edits overlap.
[[nodiscard]] std::string merge_text(std::string_view base, std::string_view later,
                                     std::string_view earlier, std::string_view line);

}  // namespace lumenvine::sync
