/*
 * Seals one device's display name under a clear header that names its set and device, and opens it
 * only for that same set and device. The header is both the file's start and the associated data,
 * so its bytes are authenticated but not encrypted.
 */
#include "sync/device_name_file.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "crypto/aead.hpp"
#include "sync/sealed_file.hpp"

namespace lumenvine::sync {

namespace {

constexpr FileMagic magic{'L', 'V', 'D', 'N'};
constexpr std::size_t header_size = file_lead_size;

std::vector<std::uint8_t> clear_header(const SetId& set, const DeviceId& device) {
    return file_lead(magic, device_name_file_version, set, device);
}

AppError damaged(std::string_view what) {
    return AppError::sync_failure("文件损坏: " + std::string(what));
}

}  // namespace

Result<std::vector<std::uint8_t>> write_device_name_file(const Key32& files_key, const SetId& set,
                                                         const DeviceId& device,
                                                         std::string_view name) {
    std::vector<std::uint8_t> file = clear_header(set, device);
    // This is a copy because the seal appends to `file`, and the associated data must stay the
    // header alone.
    const std::vector<std::uint8_t> associated(file);
    if (auto status = aead_seal_append(files_key, text_bytes(name), associated, file); !status) {
        return fail(status.error());
    }
    return file;
}

Result<std::string> read_device_name_file(const Key32& files_key, const SetId& set,
                                          const DeviceId& device,
                                          std::span<const std::uint8_t> file) {
    if (file.size() < header_size + aead_overhead) {
        return fail(damaged("文件不完整"));
    }
    const auto header = file.first(header_size);
    const std::vector<std::uint8_t> wanted = clear_header(set, device);
    // One comparison covers magic, version, set and device, so every mismatch gets the same
    // message.
    if (!std::equal(header.begin(), header.end(), wanted.begin())) {
        return fail(damaged("不是此同步集中此设备的名称文件"));
    }
    const auto plain = aead_open(files_key, file.subspan(header_size), header);
    if (!plain) {
        return fail(plain.error());
    }
    std::string name(plain->begin(), plain->end());
    // Size and UTF-8 are checked on the decrypted name. Either failure is reported as damage, not
    // as a decryption error.
    if (name.size() > max_device_name_size || first_invalid_utf8(name)) {
        return fail(damaged("设备名称无效"));
    }
    return name;
}

std::filesystem::path device_names_dir(const std::filesystem::path& sync_root) {
    return sync_root / "names";
}

// The device id in hex plus .lvname, which gives each device one name file.
std::string device_name_file_name(const DeviceId& device) {
    return device.hex() + ".lvname";
}

}  // namespace lumenvine::sync
