#pragma once

// Counts the copies of a text in a process's readable memory (/proc/<pid>/maps and
// /proc/<pid>/mem). The text is held masked, and the scan reads into a mapping of its own that it
// skips, so the scanning test's own copies are never found.

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumenvine::test {

inline constexpr std::uint8_t text_mask = 0xa5;

// A text known to the test only masked; `masked_text("...")` in a constant expression leaves
// just the masked bytes in the binary.
template <std::size_t size>
struct MaskedText {
    std::array<std::uint8_t, size - 1> bytes{};

    // The text itself, to type it into a request; the caller frees it before a scan.
    [[nodiscard]] std::string reveal() const {
        std::string text(bytes.size(), '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            text[i] = static_cast<char>(bytes[i] ^ text_mask);
        }
        return text;
    }
    [[nodiscard]] std::basic_string_view<std::uint8_t> masked() const {
        return {bytes.data(), bytes.size()};
    }
};

template <std::size_t size>
consteval MaskedText<size> masked_text(const char (&text)[size]) {
    MaskedText<size> out;
    for (std::size_t i = 0; i + 1 < size; ++i) {
        out.bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(text[i]) ^ text_mask);
    }
    return out;
}

// Where the copies were found: how many, and the mapping (its /proc/<pid>/maps line) of each.
struct MemoryHits {
    std::size_t count = 0;
    std::string regions;  // one line per hit
};

// Every copy of the unmasked text in the readable mappings of `pid` (its own when 0). Mappings
// that cannot be read (guard pages, [vvar]) are passed over.
[[nodiscard]] MemoryHits find_in_memory(pid_t pid, std::basic_string_view<std::uint8_t> masked);

}  // namespace lumenvine::test
