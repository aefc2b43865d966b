// Fuzzes the reader of a device's sealed sync state, sync-state.lvstate, under a fixed key. A
// state that reads must write back and read again to the same state; every refusal must be a
// SyncFailure "文件损坏: ..." or the cipher's Crypto "解密失败: ...". The plaintext is reached
// only through the seeds (sealed under the key by tests/fuzz/make_seeds.py) and what the fuzzer
// keeps of them whole.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "sync/sync_state_file.hpp"

namespace lumenvine::sync {
namespace {

[[noreturn]] void fail_check(const char* what, std::string_view detail) {
    std::fprintf(stderr, "CHECK FAILED: %s\n  %.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

Key32 fixed_key() {
    std::array<std::uint8_t, Key32::size> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return Key32(bytes);
}

bool same(const StoredSync& a, const StoredSync& b) {
    return a.folder == b.folder && a.applying == b.applying && a.last_sync_ms == b.last_sync_ms &&
           a.skipped == b.skipped && a.state.set.id == b.state.set.id &&
           a.state.set.key == b.state.set.key && a.state.header == b.state.header &&
           a.state.device == b.state.device && a.state.clock == b.state.clock &&
           a.state.last_sequence == b.state.last_sequence &&
           a.state.snapshot_sequence == b.state.snapshot_sequence &&
           a.state.progress == b.state.progress && a.state.replica == b.state.replica &&
           a.state.pending == b.state.pending &&
           a.state.last_sequence_tag == b.state.last_sequence_tag &&
           a.state.snapshot_ms == b.state.snapshot_ms &&
           a.state.read_since_snapshot == b.state.read_since_snapshot &&
           a.state.failed == b.state.failed;
}

}  // namespace
}  // namespace lumenvine::sync

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumenvine::sync;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto stored = read_sync_state(fixed_key(), bytes);
    if (!stored) {
        const auto& kind = stored.error().kind();
        const auto* sync = std::get_if<lumenvine::error::SyncFailure>(&kind);
        const auto* crypto = std::get_if<lumenvine::error::Crypto>(&kind);
        if (!((sync != nullptr && sync->message.starts_with("文件损坏: ")) ||
              (crypto != nullptr && crypto->message.starts_with("解密失败: ")))) {
            fail_check("unknown refusal", stored.error().debug());
        }
        return 0;
    }
    const auto written = write_sync_state(fixed_key(), *stored);
    if (!written) {
        fail_check("writing a state read", written.error().debug());
    }
    const auto reread = read_sync_state(fixed_key(), *written);
    if (!reread || !same(*reread, *stored)) {
        fail_check("a state written does not read back the same", "");
    }
    return 0;
}
