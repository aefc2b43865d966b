#include "sync/change_file.hpp"

#include "crypto/aead.hpp"
#include "crypto/subkeys.hpp"
#include "sync/batch_body.hpp"
#include "sync/file_bytes.hpp"

namespace lumenvine::sync {

namespace {

constexpr std::array<std::uint8_t, 4> magic{'L', 'V', 'S', 'C'};
constexpr std::size_t header_size = 4 + 1 + 16 + DeviceId::size + 8;

std::vector<std::uint8_t> clear_header(const ChangeFileOrigin& origin) {
    std::vector<std::uint8_t> header;
    header.insert(header.end(), magic.begin(), magic.end());
    header.push_back(change_file_version);
    header.insert(header.end(), origin.set.bytes.begin(), origin.set.bytes.end());
    header.insert(header.end(), origin.device.bytes.begin(), origin.device.bytes.end());
    append_le(header, origin.sequence);
    return header;
}

AppError damaged(std::string_view what) {
    return AppError::sync_failure("文件损坏: " + std::string(what));
}

}  // namespace

Result<Key32> sync_files_key(const Key32& set_key) {
    return derive_subkey(set_key, KeyPurpose::sync_files);
}

Result<std::vector<std::uint8_t>> write_change_file(const Key32& files_key,
                                                    const ChangeFileOrigin& origin,
                                                    const ChangeBatch& batch) {
    SecretBytes body;
    write_batch_body(batch, body);
    std::vector<std::uint8_t> file = clear_header(origin);
    const std::vector<std::uint8_t> associated(file);
    if (auto status = aead_seal_append(files_key, body, associated, file); !status) {
        return fail(status.error());
    }
    return file;
}

Result<ChangeBatch> read_change_file(const Key32& files_key, const ChangeFileOrigin& expected,
                                     std::span<const std::uint8_t> file) {
    if (file.size() < header_size + aead_overhead) {
        return fail(damaged("文件不完整"));
    }
    const auto header = file.first(header_size);
    const std::vector<std::uint8_t> wanted = clear_header(expected);
    if (!std::equal(header.begin(), header.begin() + 5, wanted.begin())) {
        return fail(damaged("不是同步变更文件或版本不受支持"));
    }
    if (!std::equal(header.begin(), header.end(), wanted.begin())) {
        return fail(damaged("文件不属于此设备、序号或同步集"));
    }
    const auto body = aead_open(files_key, file.subspan(header_size), header);
    if (!body) {
        return fail(body.error());
    }
    return read_batch_body(*body);
}

}  // namespace lumenvine::sync
