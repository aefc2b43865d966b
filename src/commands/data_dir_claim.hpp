#pragma once

#include <filesystem>
#include <string>
#include <tl/expected.hpp>

namespace lumenvine {

// The data-directory claim: one process per data directory. The desktop app and the development
// server each hold it for their whole life, so two of them never open the same database. An
// advisory flock on the directory itself, so that taking it writes nothing; the system drops it
// when the process ends, however it ends, so a crash leaves nothing behind.
class DataDirClaim {
public:
    enum class Refusal {
        held,         // another process holds the directory
        unavailable,  // the directory cannot be opened or locked
    };
    struct Failure {
        Refusal refusal;
        std::string detail;  // the system's description
    };

    // Creates the directory (and its parents) when missing, then takes the claim without
    // waiting. Thread-safe; a second claim in the same process is refused like another
    // process's. Only `held` stops a start: where the directory cannot be locked (a file in its
    // place, no permission to read it) the database's open tells what is wrong, if anything.
    [[nodiscard]] static tl::expected<DataDirClaim, Failure> acquire(
        const std::filesystem::path& data_dir);

    // The message that ends the start-up of a program refused a held directory.
    [[nodiscard]] static std::string held_message(const std::filesystem::path& data_dir);

    DataDirClaim(DataDirClaim&& other) noexcept;
    DataDirClaim& operator=(DataDirClaim&& other) noexcept;
    DataDirClaim(const DataDirClaim&) = delete;
    DataDirClaim& operator=(const DataDirClaim&) = delete;
    ~DataDirClaim();

private:
    explicit DataDirClaim(int fd) noexcept : fd_(fd) {}

    int fd_ = -1;
};

}  // namespace lumenvine
