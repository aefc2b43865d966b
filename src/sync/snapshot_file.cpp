#include "sync/snapshot_file.hpp"

#include "crypto/aead.hpp"
#include "sync/batch_body.hpp"
#include "sync/file_bytes.hpp"

namespace lumenvine::sync {

namespace {

constexpr std::array<std::uint8_t, 4> magic{'L', 'V', 'S', 'N'};
constexpr std::size_t fixed_header_size = 4 + 1 + 16 + DeviceId::size + 8 + 4;
constexpr std::size_t coverage_entry_size = DeviceId::size + 8;

AppError damaged(std::string_view what) {
    return AppError::sync_failure("文件损坏: " + std::string(what));
}

std::vector<std::uint8_t> clear_header(const ChangeFileOrigin& origin, const Coverage& covers) {
    std::vector<std::uint8_t> header;
    header.insert(header.end(), magic.begin(), magic.end());
    header.push_back(snapshot_file_version);
    header.insert(header.end(), origin.set.bytes.begin(), origin.set.bytes.end());
    header.insert(header.end(), origin.device.bytes.begin(), origin.device.bytes.end());
    append_le(header, origin.sequence);
    append_le(header, static_cast<std::uint32_t>(covers.size()));
    for (const auto& [device, sequence] : covers) {
        header.insert(header.end(), device.bytes.begin(), device.bytes.end());
        append_le(header, sequence);
    }
    return header;
}

}  // namespace

Result<std::vector<std::uint8_t>> write_snapshot_file(const Key32& files_key,
                                                      const ChangeFileOrigin& origin,
                                                      const Snapshot& snapshot) {
    SecretBytes body;
    write_batch_body(snapshot.state, body);
    std::vector<std::uint8_t> file = clear_header(origin, snapshot.covers);
    const std::vector<std::uint8_t> associated(file);
    if (auto status = aead_seal_append(files_key, body, associated, file); !status) {
        return fail(status.error());
    }
    return file;
}

Result<Snapshot> read_snapshot_file(const Key32& files_key, const ChangeFileOrigin& expected,
                                    std::span<const std::uint8_t> file) {
    if (file.size() < fixed_header_size + aead_overhead) {
        return fail(damaged("文件不完整"));
    }
    HeaderReader reader(file);
    const std::vector<std::uint8_t> wanted = clear_header(expected, {});
    if (!std::equal(wanted.begin(), wanted.begin() + 5, file.begin())) {
        return fail(damaged("不是同步快照文件或版本不受支持"));
    }
    if (!std::equal(wanted.begin(), wanted.end() - 4, file.begin())) {
        return fail(damaged("文件不属于此设备、序号或同步集"));
    }
    std::array<std::uint8_t, fixed_header_size - 4> skipped{};
    reader.bytes(skipped);
    const auto count = reader.number<std::uint32_t>().value_or(0);
    if (count > (file.size() - fixed_header_size - aead_overhead) / coverage_entry_size) {
        return fail(damaged("文件不完整"));
    }
    Snapshot snapshot;
    for (std::uint32_t i = 0; i < count; ++i) {
        DeviceId device;
        reader.bytes(device.bytes);
        snapshot.covers[device] = reader.number<std::uint64_t>().value_or(0);
    }
    const std::size_t header_size = reader.offset();
    const auto body = aead_open(files_key, file.subspan(header_size), file.first(header_size));
    if (!body) {
        return fail(body.error());
    }
    auto state = read_batch_body(*body);
    if (!state) {
        return fail(state.error());
    }
    snapshot.state = std::move(*state);
    return snapshot;
}

}  // namespace lumenvine::sync
