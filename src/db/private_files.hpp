#pragma once

// Files only their owner may read: the data directory and the database with its companions.

#include <filesystem>
#include <system_error>

namespace lumenvine {

// Creates `dir` as 0700 whatever the umask (missing parents get the usual 0777 less the
// umask: they are not ours), or takes the group and other bits off an existing one.
[[nodiscard]] std::error_code make_private_directory(const std::filesystem::path& dir);

// Creates `file` empty as 0600 whatever the umask, or takes the group and other bits off an
// existing one. SQLite gives the log and shared-memory files it creates beside a database the
// database file's own mode, so doing this before the engine opens the file covers those too.
[[nodiscard]] std::error_code make_private_file(const std::filesystem::path& file);

// Takes the group and other bits off `path` if it exists; a missing path is not an error.
[[nodiscard]] std::error_code tighten_if_present(const std::filesystem::path& path);

}  // namespace lumenvine
