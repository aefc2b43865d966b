#pragma once

// The sync set's header file, lumenvine-sync/set.lvset: the only code that knows its layout.
//
//   bytes 0..3     magic "LVSS"
//   byte 4         format version (1)
//   bytes 5..20    set id (random)
//   bytes 21..36   Argon2id salt (random)
//   bytes 37..48   Argon2id memory KiB, iterations, lanes (u32 little-endian each)
//   bytes 49..108  the set key under AES-256-GCM: nonce, 32 bytes of ciphertext, tag
//
// The key-encryption key is Argon2id of the set's password over the salt; the associated data is
// bytes 0..48, so no byte of the header can change unnoticed by anyone who knows the password.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"

namespace lumenvine::sync {

inline constexpr std::uint8_t set_header_version = 1;
inline constexpr std::size_t set_header_size = 109;

struct SetId {
    std::array<std::uint8_t, 16> bytes{};
    friend auto operator<=>(const SetId&, const SetId&) = default;
};

struct SyncSet {
    SetId id;
    Key32 key;
};

// A new set: random id and key. Fails only if the random source fails.
[[nodiscard]] Result<SyncSet> new_sync_set();

// The header of `set`, its key wrapped under `password` with a fresh salt and nonce.
[[nodiscard]] Result<std::vector<std::uint8_t>> write_set_header(const SyncSet& set,
                                                                 std::string_view password);

// The set id alone, for telling sets apart without the password. SyncFailure "文件损坏: ..." for
// a header of another size, magic or version.
[[nodiscard]] Result<SetId> read_set_id(std::span<const std::uint8_t> header);

// Opens the set with its password: SyncPasswordWrong when the password (or any sealed byte)
// does not match; SyncFailure "文件损坏: ..." as read_set_id, or for Argon2 settings other than
// ours.
[[nodiscard]] Result<SyncSet> open_set_header(std::span<const std::uint8_t> header,
                                              std::string_view password);

}  // namespace lumenvine::sync
