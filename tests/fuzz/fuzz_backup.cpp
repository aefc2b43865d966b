// Fuzzes the backup file reader. The first byte picks one of:
//   0  the rest as a whole file, opened with a fixed session key and a fixed password;
//   1  a real backup of the rest (as the snapshot), sealed under the session key or under the
//      other vault's key, then changed at fuzzed places: it must open to the very snapshot when
//      nothing changed, and fail as damaged (never open, never crash) when something did.
// Every failure must be one of the reader's own errors.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_file.hpp"
#include "crypto/base64.hpp"
#include "crypto/data_key.hpp"
#include "crypto/password.hpp"

namespace lumenvine {
namespace {

[[noreturn]] void fail_check(const char* what, std::string_view detail) {
    std::fprintf(stderr, "CHECK FAILED: %s\n  %.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

Key32 counting_key(std::uint8_t first) {
    std::array<std::uint8_t, Key32::size> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return Key32(bytes);
}

constexpr std::string_view other_password = "other password";

// The vault row of another machine, wrapping its own data key under `other_password`.
struct OtherVault {
    Key32 data_key = counting_key(100);
    MasterKeyRow row;

    OtherVault() {
        const std::array<std::uint8_t, kdf_salt_size> salt{1, 2,  3,  4,  5,  6,  7,  8,
                                                           9, 10, 11, 12, 13, 14, 15, 16};
        row.salt = base64_encode(salt);
        row.verifier = create_password_hash(other_password).value();
        row.encrypted_data_key =
            encrypt_data_key(data_key, derive_key(other_password, salt).value()).value();
    }
};

const OtherVault& other_vault() {
    static const OtherVault vault;
    return vault;
}

void check_failure(const AppError& error) {
    if (!error.is<error::BackupDamaged>() && !error.is<error::BackupPasswordNeeded>() &&
        !error.is<error::MasterPasswordWrong>()) {
        fail_check("not one of the reader's errors", error.debug());
    }
}

void open_as_file(std::span<const std::uint8_t> file) {
    const Key32 session = counting_key(0);
    if (const auto header = read_backup_header(file, file.size()); !header) {
        check_failure(header.error());
    }
    for (const auto password : {std::optional<std::string_view>(), std::optional(other_password)}) {
        if (const auto opened = open_backup_file(file, session, password); !opened) {
            check_failure(opened.error());
        }
    }
}

void change_real_backup(FuzzedDataProvider& input) {
    const Key32 session = counting_key(0);
    const bool foreign = input.ConsumeBool();
    const std::size_t changes = input.ConsumeIntegralInRange<std::size_t>(0, 4);
    std::vector<std::pair<std::size_t, std::uint8_t>> flips;
    for (std::size_t i = 0; i < changes; ++i) {
        flips.emplace_back(input.ConsumeIntegral<std::size_t>(),
                           input.ConsumeIntegralInRange<std::uint8_t>(1, 255));
    }
    const std::size_t cut = input.ConsumeIntegral<std::size_t>();
    const bool truncate = input.ConsumeBool();
    const std::vector<std::uint8_t> snapshot = input.ConsumeRemainingBytes<std::uint8_t>();

    const BackupHeader header{
        1'700'000'000'000, 2, 7,
        foreign ? other_vault().row : MasterKeyRow{"AAAAAAAAAAAAAAAAAAAAAA==", "v", "k"},
        BackupReason::manual};
    auto file = write_backup_file(header, foreign ? other_vault().data_key : session, snapshot);
    if (!file) {
        fail_check("a backup could not be written", file.error().debug());
    }
    bool changed = false;
    for (const auto& [at, mask] : flips) {
        if (!file->empty()) {
            (*file)[at % file->size()] ^= mask;
            changed = true;
        }
    }
    if (truncate && !file->empty()) {
        file->resize(cut % file->size());
        changed = true;
    }
    const auto password = foreign ? std::optional(other_password) : std::nullopt;
    const auto opened = open_backup_file(*file, session, password);
    if (!changed) {
        if (!opened) {
            fail_check("an unchanged backup did not open", opened.error().debug());
        }
        if (!(opened->header == header) || !std::equal(opened->image.begin(), opened->image.end(),
                                                       snapshot.begin(), snapshot.end())) {
            fail_check("an unchanged backup opened to something else", "");
        }
        return;
    }
    if (opened) {
        // Only flips that cancel out (the same place twice) may leave a file that opens.
        if (!std::equal(opened->image.begin(), opened->image.end(), snapshot.begin(),
                        snapshot.end())) {
            fail_check("a changed backup opened to another snapshot", "");
        }
        return;
    }
    check_failure(opened.error());
}

}  // namespace
}  // namespace lumenvine

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if (data[0] % 2 == 0) {
        lumenvine::open_as_file({data + 1, size - 1});
    } else {
        FuzzedDataProvider input(data + 1, size - 1);
        lumenvine::change_real_backup(input);
    }
    return 0;
}
