#pragma once

#include <filesystem>
#include <string_view>

namespace lumenvine::shell {

// Where a download suggested as `suggested_name` goes in `dir` without replacing anything:
// the name itself, else "<stem> (1)<ext>", "<stem> (2)<ext>", ... Only the last path component of
// the suggestion is used, so a page cannot aim outside `dir`.
[[nodiscard]] std::filesystem::path unique_download_path(const std::filesystem::path& dir,
                                                         std::string_view suggested_name);

}  // namespace lumenvine::shell
