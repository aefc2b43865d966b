#pragma once

// What change files and snapshot files share: a clear header of their own, then one batch body
// (batch_body.hpp) sealed with AES-256-GCM under the sync-files key, the whole header as its
// associated data. Each file's own module writes and checks its header; this seals and opens
// what follows it.

#include <cstdint>
#include <span>
#include <vector>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"
#include "sync/change_batch.hpp"

namespace lumenvine::sync {

// The header, then the sealed batch. Fails only if the cipher or random source fails.
[[nodiscard]] Result<std::vector<std::uint8_t>> seal_batch_file(const Key32& files_key,
                                                                std::vector<std::uint8_t> header,
                                                                const ChangeBatch& batch);

// The batch after the first `header_size` bytes, which the caller has checked. Crypto
// "解密失败: ..." for any altered byte or another key; the body's own SyncFailure when it does
// not read.
[[nodiscard]] Result<ChangeBatch> open_batch_file(const Key32& files_key,
                                                  std::span<const std::uint8_t> file,
                                                  std::size_t header_size);

}  // namespace lumenvine::sync
