#pragma once

// This device's sync state on its own disk, <data dir>/sync-state.lvstate: the only code that
// knows its layout. It holds the set key and a copy of every synced value, so all of it but
// the first five bytes is sealed.
//
//   bytes 0..3   magic "LVST"
//   byte 4       format version (3; 1 and 2 are read too)
//   then         AES-256-GCM (nonce, ciphertext, tag) under the data key's sync-state subkey,
//                associated data bytes 0..4, of:
//     str folder, u8 applying, i64 last sync (ms, -1 for never), u32 skipped,
//     16 set id, 32 set key, str set header, 16 device id, stamp clock, u64 last sequence,
//     u64 snapshot sequence, u32 n, n x (16 device id, u64 contiguous, u32 m, m x u64 sequence),
//     from version 3: str device name, u32 k, k x (16 device id, str name) of the others,
//     u32 b, b x (u8 kind, str id, str field, str value, stamp): the text bases (replica.hpp),
//     u32 size + pending batch body,
//     from version 2: str tag of change file `last sequence`, i64 snapshot written (ms, -1 for
//       never),
//       u64 files read since, u32 k, k x (str "<device id>/<name>", u64 size, i64 mtime ns),
//     then the replica as one batch body (batch_body.hpp)
//   str = u32 length + bytes; stamp = i64 wall ms, u32 counter, 16 device id.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"
#include "sync/sync_round.hpp"

namespace lumenvine::sync {

inline constexpr std::uint8_t sync_state_version = 3;

struct StoredSync {
    std::string folder;     // the folder the user chose (holding lumenvine-sync/)
    bool applying = false;  // a merge was being applied to the local records
    std::int64_t last_sync_ms = -1;
    std::uint32_t skipped = 0;  // files skipped by the last round
    DeviceSyncState state;
};

// `key` is the data key's sync-state subkey.
[[nodiscard]] Result<std::vector<std::uint8_t>> write_sync_state(const Key32& key,
                                                                 const StoredSync& stored);
// SyncFailure "文件损坏: ..." for a damaged file; Crypto "解密失败: ..." under another key.
[[nodiscard]] Result<StoredSync> read_sync_state(const Key32& key,
                                                 std::span<const std::uint8_t> file);

}  // namespace lumenvine::sync
