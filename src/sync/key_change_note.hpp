#pragma once

// The note a device leaves when it changes the set's password,
// devices/<device id>/key-changed-<n>.lvkey: the only code that knows its layout.
//
//   bytes 0..3     magic "LVSK"
//   byte 4         format version (1)
//   bytes 5..20    set id
//   bytes 21..36   id of the device that wrote it
//   then           AES-256-GCM of nothing under the old set key's sync-files subkey: nonce, tag
//
// The associated data is bytes 0..36. A note that opens under a device's key tells it, with the
// authority of that key, that the set key it holds is no longer the set's: the header it finds
// is a new one, not a damaged one to write again. The note holds nothing of the new key.

#include <span>
#include <vector>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"
#include "sync/change_batch.hpp"
#include "sync/set_header.hpp"

namespace lumenvine::sync {

inline constexpr std::uint8_t key_change_note_version = 1;

// `old_files_key` is sync_files_key(the set key being replaced).
[[nodiscard]] Result<std::vector<std::uint8_t>> write_key_change_note(const Key32& old_files_key,
                                                                      const SetId& set,
                                                                      const DeviceId& writer);

// Whether `file` is a note of `writer` for `set` under `files_key`.
[[nodiscard]] bool key_change_note_opens(const Key32& files_key, const SetId& set,
                                         const DeviceId& writer,
                                         std::span<const std::uint8_t> file);

}  // namespace lumenvine::sync
