/*
 * Turns this device's StoredSync into the sealed bytes of its state file and back. put_state lays
 * every field out in one plain buffer, and write_sync_state seals it behind a five-byte head that
 * is also the associated data. read_sync_state checks the head, opens the rest, and hands the
 * plain bytes to parse_state, which reads the fields of the version the head names in the order
 * put_state wrote them. The writer always uses the current version, so an older file is next
 * written as version 3.
 */
#include "sync/sync_state_file.hpp"

#include <algorithm>
#include <cstring>

#include "base/byte_codec.hpp"
#include "base/wipe.hpp"
#include "crypto/aead.hpp"
#include "sync/batch_body.hpp"

namespace lumenvine::sync {

namespace {

constexpr std::array<std::uint8_t, 4> magic{'L', 'V', 'S', 'T'};
// Magic plus the version being written: it starts every file and, as associated data, ties the
// version byte to the sealed body.
constexpr std::array<std::uint8_t, 5> head{'L', 'V', 'S', 'T', sync_state_version};
// More remembered failures than any folder holds: a count beyond is damage.
constexpr std::uint32_t max_failed_files = 100'000;

// Every short or malformed state ends as this SyncFailure, with the detail after a fixed prefix.
AppError damaged(std::string_view what) {
    return AppError::sync_failure("文件损坏: " + std::string(what));
}

using StateWriter = ByteWriter<SecretBytes>;

void put_stamp(StateWriter& out, const Stamp& stamp) {
    out.integer(stamp.wall_ms);
    out.integer(stamp.counter);
    out.bytes(stamp.device.bytes);
}

// Writes the version 3 body in exactly the order parse_state reads it, so any change here must be
// mirrored there.
void put_state(SecretBytes& bytes, const StoredSync& stored) {
    StateWriter out(bytes);
    const DeviceSyncState& state = stored.state;
    out.sized<std::uint32_t>(stored.folder);
    out.integer(static_cast<std::uint8_t>(stored.applying ? 1 : 0));
    out.integer(stored.last_sync_ms);
    out.integer(stored.skipped);
    out.bytes(state.set.id.bytes);
    out.bytes(state.set.key.bytes());
    out.sized<std::uint32_t>(state.header);
    out.bytes(state.device.bytes);
    put_stamp(out, state.clock);
    out.integer(state.last_sequence);
    out.integer(state.snapshot_sequence);
    out.integer(static_cast<std::uint32_t>(state.progress.size()));
    for (const auto& [device, applied] : state.progress) {
        out.bytes(device.bytes);
        out.integer(applied.contiguous);
        out.integer(static_cast<std::uint32_t>(applied.beyond.size()));
        for (const std::uint64_t sequence : applied.beyond) {
            out.integer(sequence);
        }
    }
    out.sized<std::uint32_t>(state.name);
    out.integer(static_cast<std::uint32_t>(state.names.size()));
    for (const auto& [device, name] : state.names) {
        out.bytes(device.bytes);
        out.sized<std::uint32_t>(name);
    }
    const auto bases = state.replica.bases();
    out.integer(static_cast<std::uint32_t>(bases.size()));
    for (const Replica::HeldBase& held : bases) {
        out.integer(static_cast<std::uint8_t>(held.key.kind));
        out.sized<std::uint32_t>(held.key.id);
        out.sized<std::uint32_t>(held.field);
        const auto* value = std::get_if<std::string>(&held.base.value);
        // Only text values are kept as bases; a base holding any other alternative is written as
        // an empty string and reads back as an empty text.
        out.sized<std::uint32_t>(value != nullptr ? std::string_view(*value) : std::string_view());
        put_stamp(out, held.base.stamp);
    }
    // The pending batch gets its own buffer so it can carry a u32 length, which the reader needs
    // to find where the later fields begin.
    SecretBytes pending;
    write_batch_body(state.pending, pending);
    out.sized<std::uint32_t>(pending);
    out.sized<std::uint32_t>(state.last_sequence_tag);
    out.integer(state.snapshot_ms);
    out.integer(state.read_since_snapshot);
    out.integer(static_cast<std::uint32_t>(state.failed.size()));
    for (const auto& [name, seen] : state.failed) {
        out.sized<std::uint32_t>(name);
        out.integer(seen.size);
        out.integer(seen.modified_ns);
    }
    // The replica comes last with no length: parse_state takes every byte left after the version 2
    // fields as its body.
    write_batch_body(state.replica.as_batch(), bytes);
}

// Every text and byte string of the state: a u32 length, then the bytes.
template <class Container>
SizedField<std::uint32_t, Container> sized(Container& out) {
    return sized_into<std::uint32_t>(out);
}

ByteStatus read_stamp(ByteReader& reader, Stamp& stamp) {
    return reader.read(stamp.wall_ms, stamp.counter, stamp.device.bytes);
}

// The first part, in every version: where the folder is, the set, this device and its clock, and
// how far each device's files are applied.
ByteStatus read_head(ByteReader& reader, StoredSync& stored) {
    DeviceSyncState& state = stored.state;
    std::uint8_t applying = 0;
    std::array<std::uint8_t, Key32::size> key{};
    // The set key passes through a local array, which is wiped once Key32 holds it. The wipe runs
    // before the failure check, so an early return leaves no plain copy.
    auto read = reader.read(sized(stored.folder), applying, stored.last_sync_ms, stored.skipped,
                            state.set.id.bytes, key);
    state.set.key = Key32(key);
    secure_wipe(key.data(), key.size());
    stored.applying = applying != 0;
    if (!read) {
        return read;
    }
    std::uint32_t devices = 0;
    read = reader.read(sized(state.header), state.device.bytes)
               .and_then([&] { return read_stamp(reader, state.clock); })
               .and_then([&] {
                   return reader.read(state.last_sequence, state.snapshot_sequence, devices);
               });
    // Counts come from the file. Each loop stops at the first failed read, so a count far beyond
    // the data ends where the data ends.
    for (std::uint32_t i = 0; read && i < devices; ++i) {
        DeviceId device;
        std::uint64_t contiguous = 0;
        std::uint32_t beyond = 0;
        read = reader.read(device.bytes, contiguous, beyond);
        // operator[] makes the entry even when the read failed; that does no harm, because a
        // failed read makes parse_state discard the whole state.
        AppliedFiles& applied = state.progress[device];
        applied.contiguous = contiguous;
        for (std::uint32_t j = 0; read && j < beyond; ++j) {
            std::uint64_t sequence = 0;
            read = reader.read(sequence);
            applied.beyond.insert(sequence);
        }
    }
    return read;
}

// What version 3 added: this device's name, the others' names and the text bases.
ByteStatus read_version_3_fields(ByteReader& reader, DeviceSyncState& state,
                                 std::vector<Replica::HeldBase>& bases) {
    std::uint32_t names = 0;
    auto read = reader.read(sized(state.name), names);
    for (std::uint32_t i = 0; read && i < names; ++i) {
        DeviceId device;
        read = reader.read(device.bytes);
        read = read.and_then([&] { return reader.read(sized(state.names[device])); });
    }
    std::uint32_t count = 0;
    read = read.and_then([&] { return reader.read(count); });
    for (std::uint32_t i = 0; read && i < count; ++i) {
        Replica::HeldBase held;
        std::uint8_t kind = 0;
        std::string value;
        read = reader.read(kind, sized(held.key.id), sized(held.field), sized(value)).and_then([&] {
            return read_stamp(reader, held.base.stamp);
        });
        held.key.kind = static_cast<RecordKind>(kind);
        held.base.value = std::move(value);
        bases.push_back(std::move(held));
    }
    return read;
}

// What version 2 added; version 1 files leave it as a new state has it.
ByteStatus read_version_2_fields(ByteReader& reader, DeviceSyncState& state) {
    std::uint32_t failed = 0;
    auto read = reader.read(sized(state.last_sequence_tag), state.snapshot_ms,
                            state.read_since_snapshot, failed);
    // Only this count is capped before its loop: a value above 100,000 fails the read like any
    // other damage.
    if (read && failed > max_failed_files) {
        return tl::unexpected(ByteError::too_long);
    }
    for (std::uint32_t i = 0; read && i < failed; ++i) {
        std::string name;
        FileSeen seen;
        read = reader.read(sized(name), seen.size, seen.modified_ns);
        state.failed[std::move(name)] = seen;
    }
    return read;
}

Result<StoredSync> parse_state(std::span<const std::uint8_t> plain, std::uint8_t version) {
    ByteReader reader(plain);
    StoredSync stored;
    DeviceSyncState& state = stored.state;
    std::vector<Replica::HeldBase> bases;
    // The pending body is only located here. It is parsed after every field has been read, so
    // damage in a field is reported before either batch body is looked at.
    std::span<const std::uint8_t> pending;
    auto read = read_head(reader, stored);
    if (read && version >= 3) {
        read = read_version_3_fields(reader, state, bases);
    }
    // The length-prefixed pending body is present in every version, between the version 3 and
    // version 2 groups, as put_state writes it.
    read = read.and_then([&]() -> ByteStatus {
        const auto taken = reader.sized<std::uint32_t>();
        if (!taken) {
            return tl::unexpected(taken.error());
        }
        pending = *taken;
        return {};
    });
    // A version 1 file skips this and keeps the defaults a new DeviceSyncState has.
    if (read && version >= 2) {
        read = read_version_2_fields(reader, state);
    }
    if (!read) {
        return fail(damaged("同步状态不完整"));
    }
    auto pending_batch = read_batch_body(pending);
    if (!pending_batch) {
        return fail(pending_batch.error());
    }
    state.pending = std::move(*pending_batch);
    auto replica = read_batch_body(reader.rest());
    if (!replica) {
        return fail(replica.error());
    }
    state.replica.apply(*replica);
    for (const Replica::HeldBase& held : bases) {
        state.replica.restore_base(held);
    }
    return stored;
}

}  // namespace

// Always writes the current version: the head is both the first five bytes and the associated
// data, and the sealed body is appended after it.
Result<std::vector<std::uint8_t>> write_sync_state(const Key32& key, const StoredSync& stored) {
    SecretBytes plain;
    put_state(plain, stored);
    std::vector<std::uint8_t> file(head.begin(), head.end());
    if (auto status = aead_seal_append(key, plain, head, file); !status) {
        return fail(status.error());
    }
    return file;
}

Result<StoredSync> read_sync_state(const Key32& key, std::span<const std::uint8_t> file) {
    // The magic, then a version this reader knows.
    if (file.size() < head.size() + aead_overhead ||
        !std::equal(magic.begin(), magic.end(), file.begin()) || file[4] < 1 ||
        file[4] > sync_state_version) {
        // A file too short for the head and the sealing overhead, or with version 0, lands here
        // before any decryption.
        return fail(damaged("不是同步状态文件或版本不受支持"));
    }
    // Because the head is associated data, a changed version byte fails the open instead of being
    // parsed under the wrong layout.
    const auto plain = aead_open(key, file.subspan(head.size()), file.first(head.size()));
    if (!plain) {
        return fail(plain.error());
    }
    return parse_state(*plain, file[4]);
}

}  // namespace lumenvine::sync
