#pragma once

// A device's snapshot, devices/<device id>/snapshot-<sequence>.lvsnap: everything that device
// knew when it wrote it, so a new device reads it and the change files after it instead of every
// change ever made. The only code that knows its layout.
//
//   bytes 0..3     magic "LVSN"
//   byte 4         format version (1)
//   bytes 5..20    set id
//   bytes 21..36   id of the device that wrote it
//   bytes 37..44   sequence (u64): the writer's own last change file that it covers
//   bytes 45..48   u32 n, then n times: 16-byte device id, u64 last sequence covered
//   then           AES-256-GCM of the batch body (batch_body.hpp): nonce, ciphertext, tag
//
// Key: the set key's sync-files subkey; associated data: every byte before the nonce.

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"
#include "sync/change_batch.hpp"
#include "sync/change_file.hpp"

namespace lumenvine::sync {

inline constexpr std::uint8_t snapshot_file_version = 1;

// For each device, the change files of it (1..n) whose every change the snapshot holds.
using Coverage = std::map<DeviceId, std::uint64_t>;

struct Snapshot {
    Coverage covers;
    ChangeBatch state;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

[[nodiscard]] Result<std::vector<std::uint8_t>> write_snapshot_file(const Key32& files_key,
                                                                    const ChangeFileOrigin& origin,
                                                                    const Snapshot& snapshot);

// Failures as read_change_file.
[[nodiscard]] Result<Snapshot> read_snapshot_file(const Key32& files_key,
                                                  const ChangeFileOrigin& expected,
                                                  std::span<const std::uint8_t> file);

}  // namespace lumenvine::sync
