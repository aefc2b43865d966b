/*
 * Seals a change batch under a clear header that names its set, device and sequence, and reads one
 * back only when that header matches what the caller expects. Both sides build the header with
 * clear_header, so the reader compares bytes instead of parsing fields.
 */
#include "sync/change_file.hpp"

#include "base/byte_codec.hpp"
#include "crypto/aead.hpp"
#include "crypto/subkeys.hpp"
#include "sync/sealed_file.hpp"

namespace lumenvine::sync {

namespace {

constexpr FileMagic magic{'L', 'V', 'S', 'C'};
// The shared lead, then the 8-byte sequence number.
constexpr std::size_t header_size = file_lead_size + 8;

std::vector<std::uint8_t> clear_header(const ChangeFileOrigin& origin) {
    std::vector<std::uint8_t> header =
        file_lead(magic, change_file_version, origin.set, origin.device);
    ByteWriter(header).integer(origin.sequence);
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
    return seal_batch_file(files_key, clear_header(origin), batch);
}

Result<ChangeBatch> read_change_file(const Key32& files_key, const ChangeFileOrigin& expected,
                                     std::span<const std::uint8_t> file) {
    // A file shorter than this cannot hold the header and the sealing overhead. The check also
    // keeps first(header_size) in range.
    if (file.size() < header_size + aead_overhead) {
        return fail(damaged("文件不完整"));
    }
    const auto header = file.first(header_size);
    const std::vector<std::uint8_t> wanted = clear_header(expected);
    // The first 5 bytes are the magic and version. They are checked first, so a foreign or
    // unsupported file gets its own message before the origin check.
    if (!std::equal(header.begin(), header.begin() + 5, wanted.begin())) {
        return fail(damaged("不是同步变更文件或版本不受支持"));
    }
    if (!std::equal(header.begin(), header.end(), wanted.begin())) {
        return fail(damaged("文件不属于此设备、序号或同步集"));
    }
    return open_batch_file(files_key, file, header_size);
}

}  // namespace lumenvine::sync
