#pragma once

// Scratch space for tests and benchmarks: a private directory, and whole files in and out.

#include <filesystem>
#include <string>
#include <string_view>

namespace lumenvine::test {

// A fresh directory under the system's temporary directory, removed with its contents.
// `prefix` names it (`<prefix>-XXXXXX`), so a leftover shows who left it.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "lumenvine-test");
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The file's bytes; "" when it cannot be read.
[[nodiscard]] std::string read_file(const std::filesystem::path& file);

// Replaces the file with these bytes, creating missing parent directories. Failures are
// silent: the test's own expectations show them.
void write_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace lumenvine::test
