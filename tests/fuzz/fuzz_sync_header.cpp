// Fuzzes the readers of what a sync set keeps in the clear beside its files. The last input
// byte picks one of:
//   0  the set header, set.lvset: read_set_id, then open_set_header with the seeds' password; a
//      header that opens must be written again under that password and open to the same set;
//   1  a key-change note, key-changed-<n>.lvkey, under a fixed key, set and device; a note
//      written for them must open, and must not under another key.
// A refused header must be a SyncFailure "文件损坏: ..." or SyncPasswordWrong.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "sync/key_change_note.hpp"
#include "sync/set_header.hpp"

namespace lumenvine::sync {
namespace {

// The password, key, set and device the seeds were made with (tests/fuzz/make_seeds.py).
constexpr std::string_view seed_password = "pw";

[[noreturn]] void fail_check(const char* what, std::string_view detail) {
    std::fprintf(stderr, "CHECK FAILED: %s\n  %.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

Key32 fixed_key(std::uint8_t offset) {
    std::array<std::uint8_t, Key32::size> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i + offset);
    }
    return Key32(bytes);
}

template <class T>
void check_refusal(const Result<T>& result) {
    if (result) {
        return;
    }
    const auto* sync = std::get_if<error::SyncFailure>(&result.error().kind());
    const bool known = (sync != nullptr && sync->message.starts_with("文件损坏: ")) ||
                       result.error().template is<error::SyncPasswordWrong>();
    if (!known) {
        fail_check("unknown refusal", result.error().debug());
    }
}

void fuzz_header(std::span<const std::uint8_t> bytes) {
    const auto id = read_set_id(bytes);
    check_refusal(id);
    const auto set = open_set_header(bytes, seed_password);
    check_refusal(set);
    if (!set) {
        return;
    }
    if (!id || *id != set->id) {
        fail_check("a header that opens has no id, or another", "");
    }
    const auto written = write_set_header(*set, seed_password);
    if (!written) {
        fail_check("writing an opened set", written.error().debug());
    }
    const auto reopened = open_set_header(*written, seed_password);
    if (!reopened || reopened->id != set->id || !(reopened->key == set->key)) {
        fail_check("a written header does not open to the same set", "");
    }
}

void fuzz_note(std::span<const std::uint8_t> bytes) {
    SetId set;
    set.bytes.fill(0x5A);
    DeviceId writer;
    writer.bytes.fill(0xD1);
    static_cast<void>(key_change_note_opens(fixed_key(0), set, writer, bytes));
    const auto note = write_key_change_note(fixed_key(0), set, writer);
    if (!note || !key_change_note_opens(fixed_key(0), set, writer, *note) ||
        key_change_note_opens(fixed_key(1), set, writer, *note)) {
        fail_check("a note written does not open under its key alone", "");
    }
}

}  // namespace
}  // namespace lumenvine::sync

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumenvine::sync;
    FuzzedDataProvider input(data, size);
    const int mode = input.ConsumeIntegralInRange<int>(0, 1);
    const std::vector<std::uint8_t> bytes = input.ConsumeRemainingBytes<std::uint8_t>();
    if (mode == 0) {
        fuzz_header(bytes);
    } else {
        fuzz_note(bytes);
    }
    return 0;
}
