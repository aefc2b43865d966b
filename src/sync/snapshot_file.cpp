/*
 * Writes and reads snapshot files: a clear header made of the shared lead, the writer's sequence
 * number and a coverage list of device and sequence pairs, followed by the sealed state batch.
 * Reading checks the header against the origin expected from the file's place, bounds and reads
 * the coverage list, then opens the body with the entire clear header as associated data.
 */
#include "sync/snapshot_file.hpp"

#include "base/byte_codec.hpp"
#include "crypto/aead.hpp"
#include "sync/sealed_file.hpp"

namespace lumenvine::sync {

namespace {

constexpr FileMagic magic{'L', 'V', 'S', 'N'};
// The lead, then an 8-byte sequence and a 4-byte coverage count.
constexpr std::size_t fixed_header_size = file_lead_size + 8 + 4;
constexpr std::size_t coverage_entry_size = DeviceId::size + 8;
// Where the coverage count starts: everything before it is known from the file's place.
constexpr std::size_t coverage_at = fixed_header_size - 4;

AppError damaged(std::string_view what) {
    return AppError::sync_failure("文件损坏: " + std::string(what));
}

std::vector<std::uint8_t> clear_header(const ChangeFileOrigin& origin, const Coverage& covers) {
    std::vector<std::uint8_t> header =
        file_lead(magic, snapshot_file_version, origin.set, origin.device);
    ByteWriter out(header);
    out.integer(origin.sequence);
    out.integer(static_cast<std::uint32_t>(covers.size()));
    for (const auto& [device, sequence] : covers) {
        out.bytes(device.bytes);
        out.integer(sequence);
    }
    return header;
}

}  // namespace

Result<std::vector<std::uint8_t>> write_snapshot_file(const Key32& files_key,
                                                      const ChangeFileOrigin& origin,
                                                      const Snapshot& snapshot) {
    return seal_batch_file(files_key, clear_header(origin, snapshot.covers), snapshot.state);
}

Result<Snapshot> read_snapshot_file(const Key32& files_key, const ChangeFileOrigin& expected,
                                    std::span<const std::uint8_t> file) {
    if (file.size() < fixed_header_size + aead_overhead) {
        return fail(damaged("文件不完整"));
    }
    const std::vector<std::uint8_t> wanted = clear_header(expected, {});
    // The first five bytes, magic and version, are checked on their own to tell a wrong kind or
    // version apart from a file of another origin.
    if (!std::equal(wanted.begin(), wanted.begin() + 5, file.begin())) {
        return fail(damaged("不是同步快照文件或版本不受支持"));
    }
    // wanted was built with empty coverage, so every byte except its last four, the zero count,
    // must match.
    if (!std::equal(wanted.begin(), wanted.end() - 4, file.begin())) {
        return fail(damaged("文件不属于此设备、序号或同步集"));
    }
    ByteReader reader(file.subspan(coverage_at));
    const auto count = reader.integer<std::uint32_t>().value_or(0);
    // Each entry needs coverage_entry_size bytes between the fixed header and the cipher overhead,
    // so a count that cannot fit is refused before the loop.
    if (count > (file.size() - fixed_header_size - aead_overhead) / coverage_entry_size) {
        return fail(damaged("文件不完整"));
    }
    Snapshot snapshot;
    for (std::uint32_t i = 0; i < count; ++i) {
        DeviceId device;
        std::uint64_t sequence = 0;
        if (!reader.read(device.bytes, sequence)) {
            return fail(damaged("文件不完整"));
        }
        // A device listed twice keeps its last sequence.
        snapshot.covers[device] = sequence;
    }
    // The reader's offset covers the count and entries read from coverage_at, so the header size
    // passed on ends exactly where the body begins.
    auto state = open_batch_file(files_key, file, coverage_at + reader.offset());
    if (!state) {
        return fail(state.error());
    }
    snapshot.state = std::move(*state);
    return snapshot;
}

}  // namespace lumenvine::sync
