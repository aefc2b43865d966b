#pragma once

// What the files a device seals into the folder share. Each starts with the same lead: its
// magic, its format version, the set's id and the id of the device that wrote it; each file's
// own module writes the rest of its clear header and checks it. Change files and snapshot files
// then hold one batch body (batch_body.hpp) sealed with AES-256-GCM under the sync-files key, the
// whole clear header as its associated data.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"
#include "sync/change_batch.hpp"
#include "sync/hybrid_clock.hpp"
#include "sync/set_header.hpp"

namespace lumenvine::sync {

using FileMagic = std::array<std::uint8_t, 4>;

inline constexpr std::size_t file_lead_size = 4 + 1 + 16 + DeviceId::size;

// The lead, to which the caller appends the rest of its header.
[[nodiscard]] std::vector<std::uint8_t> file_lead(const FileMagic& magic, std::uint8_t version,
                                                  const SetId& set, const DeviceId& device);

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
