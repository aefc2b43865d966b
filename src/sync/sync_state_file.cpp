#include "sync/sync_state_file.hpp"

#include <algorithm>
#include <cstring>

#include "base/wipe.hpp"
#include "crypto/aead.hpp"
#include "sync/batch_body.hpp"
#include "sync/file_bytes.hpp"

namespace lumenvine::sync {

namespace {

constexpr std::array<std::uint8_t, 4> magic{'L', 'V', 'S', 'T'};
constexpr std::array<std::uint8_t, 5> head{'L', 'V', 'S', 'T', sync_state_version};
// More remembered failures than any folder holds: a count beyond is damage.
constexpr std::uint32_t max_failed_files = 100'000;

AppError damaged(std::string_view what) {
    return AppError::sync_failure("文件损坏: " + std::string(what));
}

void put_text(SecretBytes& out, std::span<const std::uint8_t> bytes) {
    append_le(out, static_cast<std::uint32_t>(bytes.size()));
    append_bytes(out, bytes);
}

void put_stamp(SecretBytes& out, const Stamp& stamp) {
    append_le(out, stamp.wall_ms);
    append_le(out, stamp.counter);
    append_bytes(out, stamp.device.bytes);
}

void put_state(SecretBytes& out, const StoredSync& stored) {
    const DeviceSyncState& state = stored.state;
    put_text(out, text_bytes(stored.folder));
    out.push_back(stored.applying ? 1 : 0);
    append_le(out, stored.last_sync_ms);
    append_le(out, stored.skipped);
    append_bytes(out, state.set.id.bytes);
    append_bytes(out, state.set.key.bytes());
    put_text(out, state.header);
    append_bytes(out, state.device.bytes);
    put_stamp(out, state.clock);
    append_le(out, state.sent);
    append_le(out, state.snapshot);
    append_le(out, static_cast<std::uint32_t>(state.progress.size()));
    for (const auto& [device, applied] : state.progress) {
        append_bytes(out, device.bytes);
        append_le(out, applied.contiguous);
        append_le(out, static_cast<std::uint32_t>(applied.beyond.size()));
        for (const std::uint64_t sequence : applied.beyond) {
            append_le(out, sequence);
        }
    }
    put_text(out, text_bytes(state.name));
    append_le(out, static_cast<std::uint32_t>(state.names.size()));
    for (const auto& [device, name] : state.names) {
        append_bytes(out, device.bytes);
        put_text(out, text_bytes(name));
    }
    const auto bases = state.replica.bases();
    append_le(out, static_cast<std::uint32_t>(bases.size()));
    for (const Replica::HeldBase& held : bases) {
        out.push_back(static_cast<std::uint8_t>(held.key.kind));
        put_text(out, text_bytes(held.key.id));
        put_text(out, text_bytes(held.field));
        const auto* value = std::get_if<std::string>(&held.base.value);
        put_text(out, text_bytes(value != nullptr ? *value : std::string()));
        put_stamp(out, held.base.stamp);
    }
    SecretBytes pending;
    write_batch_body(state.pending, pending);
    put_text(out, pending);
    put_text(out, state.sent_tag);
    append_le(out, state.snapshot_ms);
    append_le(out, state.read_since_snapshot);
    append_le(out, static_cast<std::uint32_t>(state.failed.size()));
    for (const auto& [name, seen] : state.failed) {
        put_text(out, text_bytes(name));
        append_le(out, seen.size);
        append_le(out, seen.modified_ns);
    }
    write_batch_body(state.replica.as_batch(), out);
}

// Reads the sealed part; every take is checked, the first miss fails the whole file.
class StateReader {
public:
    explicit StateReader(std::span<const std::uint8_t> bytes) : reader_(bytes) {}

    template <class T>
    T number() {
        const auto value = reader_.number<T>();
        ok_ = ok_ && value.has_value();
        return value.value_or(T{});
    }
    std::span<const std::uint8_t> sized() {
        const auto size = number<std::uint32_t>();
        const auto bytes = ok_ ? reader_.take(size) : std::nullopt;
        ok_ = ok_ && bytes.has_value();
        return bytes.value_or(std::span<const std::uint8_t>{});
    }
    template <std::size_t N>
    void bytes(std::array<std::uint8_t, N>& out) {
        ok_ = ok_ && reader_.bytes(out);
    }
    Stamp stamp() {
        Stamp stamp;
        stamp.wall_ms = number<std::int64_t>();
        stamp.counter = number<std::uint32_t>();
        bytes(stamp.device.bytes);
        return stamp;
    }
    [[nodiscard]] bool ok() const noexcept { return ok_; }
    void refuse() noexcept { ok_ = false; }
    [[nodiscard]] std::span<const std::uint8_t> rest() const noexcept { return reader_.rest(); }

private:
    HeaderReader reader_;
    bool ok_ = true;
};

// What version 2 added; version 1 files leave it as a new state has it.
void read_version_2_fields(StateReader& reader, DeviceSyncState& state) {
    const auto tag = reader.sized();
    state.sent_tag.assign(tag.begin(), tag.end());
    state.snapshot_ms = reader.number<std::int64_t>();
    state.read_since_snapshot = reader.number<std::uint64_t>();
    const auto failed = reader.number<std::uint32_t>();
    if (failed > max_failed_files) {
        reader.refuse();
        return;
    }
    for (std::uint32_t i = 0; reader.ok() && i < failed; ++i) {
        const auto name = reader.sized();
        FileSeen seen;
        seen.size = reader.number<std::uint64_t>();
        seen.modified_ns = reader.number<std::int64_t>();
        state.failed[std::string(name.begin(), name.end())] = seen;
    }
}

Result<StoredSync> parse_state(std::span<const std::uint8_t> plain, std::uint8_t version) {
    StateReader reader(plain);
    StoredSync stored;
    DeviceSyncState& state = stored.state;
    std::vector<Replica::HeldBase> bases;
    const auto folder = reader.sized();
    stored.folder.assign(folder.begin(), folder.end());
    stored.applying = reader.number<std::uint8_t>() != 0;
    stored.last_sync_ms = reader.number<std::int64_t>();
    stored.skipped = reader.number<std::uint32_t>();
    reader.bytes(state.set.id.bytes);
    std::array<std::uint8_t, Key32::size> key{};
    reader.bytes(key);
    state.set.key = Key32(key);
    secure_wipe(key.data(), key.size());
    const auto header = reader.sized();
    state.header.assign(header.begin(), header.end());
    reader.bytes(state.device.bytes);
    state.clock = reader.stamp();
    state.sent = reader.number<std::uint64_t>();
    state.snapshot = reader.number<std::uint64_t>();
    const auto devices = reader.number<std::uint32_t>();
    for (std::uint32_t i = 0; reader.ok() && i < devices; ++i) {
        DeviceId device;
        reader.bytes(device.bytes);
        AppliedFiles& applied = state.progress[device];
        applied.contiguous = reader.number<std::uint64_t>();
        const auto beyond = reader.number<std::uint32_t>();
        for (std::uint32_t j = 0; reader.ok() && j < beyond; ++j) {
            applied.beyond.insert(reader.number<std::uint64_t>());
        }
    }
    if (version >= 3) {
        const auto name = reader.sized();
        state.name.assign(name.begin(), name.end());
        const auto names = reader.number<std::uint32_t>();
        for (std::uint32_t i = 0; reader.ok() && i < names; ++i) {
            DeviceId device;
            reader.bytes(device.bytes);
            const auto text = reader.sized();
            state.names[device].assign(text.begin(), text.end());
        }
        const auto count = reader.number<std::uint32_t>();
        for (std::uint32_t i = 0; reader.ok() && i < count; ++i) {
            Replica::HeldBase held;
            held.key.kind = static_cast<RecordKind>(reader.number<std::uint8_t>());
            const auto id = reader.sized();
            held.key.id.assign(id.begin(), id.end());
            const auto field = reader.sized();
            held.field.assign(field.begin(), field.end());
            const auto value = reader.sized();
            held.base.value = std::string(value.begin(), value.end());
            held.base.stamp = reader.stamp();
            bases.push_back(std::move(held));
        }
    }
    const auto pending = reader.sized();
    if (version >= 2) {
        read_version_2_fields(reader, state);
    }
    if (!reader.ok()) {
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
        return fail(damaged("不是同步状态文件或版本不受支持"));
    }
    const auto plain = aead_open(key, file.subspan(head.size()), file.first(head.size()));
    if (!plain) {
        return fail(plain.error());
    }
    return parse_state(*plain, file[4]);
}

}  // namespace lumenvine::sync
