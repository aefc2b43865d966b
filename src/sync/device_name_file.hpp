#pragma once

// One device's name as the others show it, names/<device id>.lvname beside the devices'
// folders (so a version that does not know the file never sees it): the only code that knows
// its layout.
//
//   bytes 0..3     magic "LVDN"
//   byte 4         format version (1)
//   bytes 5..20    set id
//   bytes 21..36   id of the device it names
//   then           AES-256-GCM of the name (UTF-8): nonce, ciphertext, tag
//
// The key is the set key's sync-files subkey; the associated data is bytes 0..36, so a file
// copied under another device's name or into another set is refused.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"
#include "sync/hybrid_clock.hpp"
#include "sync/set_header.hpp"

namespace lumenvine::sync {

inline constexpr std::uint8_t device_name_file_version = 1;

// Longest name a reader takes, in bytes.
inline constexpr std::size_t max_device_name_size = 256;

[[nodiscard]] Result<std::vector<std::uint8_t>> write_device_name_file(const Key32& files_key,
                                                                       const SetId& set,
                                                                       const DeviceId& device,
                                                                       std::string_view name);

// SyncFailure "文件损坏: ..." for a short file, another magic, version, set or device, or a name
// that is not UTF-8 or too long; Crypto "解密失败: ..." for any altered byte or another key.
[[nodiscard]] Result<std::string> read_device_name_file(const Key32& files_key, const SetId& set,
                                                        const DeviceId& device,
                                                        std::span<const std::uint8_t> file);

// names/<device id>.lvname under the set's folder (<folder>/lumenvine-sync).
[[nodiscard]] std::filesystem::path device_names_dir(const std::filesystem::path& sync_root);
[[nodiscard]] std::string device_name_file_name(const DeviceId& device);

}  // namespace lumenvine::sync
