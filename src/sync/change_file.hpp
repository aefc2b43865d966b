#pragma once

// One change file, devices/<device id>/<sequence>.lvsync: the only code that knows its layout.
//
//   bytes 0..3     magic "LVSC"
//   byte 4         format version (1)
//   bytes 5..20    set id
//   bytes 21..36   id of the device that wrote it
//   bytes 37..44   sequence number (u64 little-endian, from 1)
//   then           AES-256-GCM of the batch body (batch_body.hpp): nonce, ciphertext, tag
//
// The key is the set key's sync-files subkey; the associated data is bytes 0..44, so a file
// copied into another device's folder, renamed to another sequence or taken into another set is
// refused.

#include <cstdint>
#include <span>
#include <vector>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"
#include "sync/change_batch.hpp"
#include "sync/set_header.hpp"

namespace lumenvine::sync {

inline constexpr std::uint8_t change_file_version = 1;

// Where a change file belongs; its reader is told what to expect.
struct ChangeFileOrigin {
    SetId set;
    DeviceId device;
    std::uint64_t sequence = 0;

    friend bool operator==(const ChangeFileOrigin&, const ChangeFileOrigin&) = default;
};

// `files_key` is sync_files_key(set key). Fails only if the cipher or random source fails.
[[nodiscard]] Result<std::vector<std::uint8_t>> write_change_file(const Key32& files_key,
                                                                  const ChangeFileOrigin& origin,
                                                                  const ChangeBatch& batch);

// Fails with SyncFailure "文件损坏: ..." for a short file, another magic, version or origin, and
// for a body that does not read; Crypto "解密失败: ..." for any altered byte or another key.
[[nodiscard]] Result<ChangeBatch> read_change_file(const Key32& files_key,
                                                   const ChangeFileOrigin& expected,
                                                   std::span<const std::uint8_t> file);

// The set key's subkey for change and snapshot files.
[[nodiscard]] Result<Key32> sync_files_key(const Key32& set_key);

}  // namespace lumenvine::sync
