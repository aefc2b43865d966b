// Fuzzes the sync files' readers. The last input byte picks one of:
//   0  read_change_file over the bytes, under a fixed key and origin;
//   1  read_batch_body over the bytes; a body it takes must write back to the very same bytes,
//      and sealed into a change file it must read back equal;
//   2  read_snapshot_file over the bytes.
// Every refusal must be a SyncFailure, or the cipher's Crypto "解密失败: ".

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sync/batch_body.hpp"
#include "sync/change_file.hpp"
#include "sync/snapshot_file.hpp"

namespace lumenvine::sync {
namespace {

[[noreturn]] void fail_check(const char* what, std::string_view detail) {
    std::fprintf(stderr, "CHECK FAILED: %s\n  %.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

// The key and origin the seeds were sealed with (tests/fuzz/make_seeds.py).
Key32 fixed_key() {
    std::array<std::uint8_t, Key32::size> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return Key32(bytes);
}

ChangeFileOrigin fixed_origin() {
    ChangeFileOrigin origin;
    origin.set.bytes.fill(0x5A);
    origin.device.bytes.fill(0xD1);
    origin.sequence = 1;
    return origin;
}

template <class T>
void check_refusal(const Result<T>& result) {
    if (result) {
        return;
    }
    const auto& kind = result.error().kind();
    const auto* sync = std::get_if<error::SyncFailure>(&kind);
    const auto* crypto = std::get_if<error::Crypto>(&kind);
    const bool known = (sync != nullptr && sync->message.starts_with("文件损坏: ")) ||
                       (crypto != nullptr && crypto->message.starts_with("解密失败: "));
    if (!known) {
        fail_check("unknown refusal", result.error().debug());
    }
}

void fuzz_body(std::span<const std::uint8_t> bytes) {
    const auto batch = read_batch_body(bytes);
    check_refusal(batch);
    if (!batch) {
        return;
    }
    SecretBytes written;
    write_batch_body(*batch, written);
    if (!std::ranges::equal(written, bytes)) {
        fail_check("a body read does not write back to itself", "");
    }
    const auto file = write_change_file(fixed_key(), fixed_origin(), *batch);
    if (!file) {
        fail_check("sealing a body read", file.error().debug());
    }
    const auto reread = read_change_file(fixed_key(), fixed_origin(), *file);
    if (!reread || !(*reread == *batch)) {
        fail_check("a sealed body does not read back equal", "");
    }
}

}  // namespace
}  // namespace lumenvine::sync

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumenvine::sync;
    FuzzedDataProvider input(data, size);
    const int mode = input.ConsumeIntegralInRange<int>(0, 2);
    const std::vector<std::uint8_t> bytes = input.ConsumeRemainingBytes<std::uint8_t>();
    switch (mode) {
        case 0:
            check_refusal(read_change_file(fixed_key(), fixed_origin(), bytes));
            break;
        case 1:
            fuzz_body(bytes);
            break;
        default:
            check_refusal(read_snapshot_file(fixed_key(), fixed_origin(), bytes));
            break;
    }
    return 0;
}
