/*
 * Makes and reads back recovery codes. new_recovery_code draws random bytes, keeps only those
 * below fair_limit, maps them to alphabet symbols and writes the grouped, dashed text.
 * normalize_recovery_code does the reverse of the display form and drops the separators. Every
 * temporary buffer holding symbols or random bytes is wiped before the function returns.
 */
#include "crypto/recovery_code.hpp"

#include <array>
#include <cstdint>

#include "base/wipe.hpp"
#include "crypto/random.hpp"

namespace lumenvine {
namespace {

// The largest multiple of the alphabet's size a byte holds: bytes above it are drawn again, so
// each symbol is equally likely.
constexpr unsigned fair_limit = 256 / recovery_alphabet.size() * recovery_alphabet.size();

// Wiped however the draw ends.
struct Draw {
    // With a limit of 248, about 3 bytes in 100 are redrawn, so 64 bytes almost always yield all
    // 30 symbols in one draw.
    std::array<std::uint8_t, 64> bytes{};
    Draw() = default;
    Draw(const Draw&) = delete;
    Draw& operator=(const Draw&) = delete;
    ~Draw() { secure_wipe(bytes.data(), bytes.size()); }
};

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

Result<SecretString> new_recovery_code() {
    // The buffer holds 30 symbols plus 30 / 5 - 1 = 5 dashes, 35 characters in all.
    std::array<char, recovery_symbols + recovery_symbols / recovery_group - 1> shown{};
    std::size_t symbols = 0;
    std::size_t at = 0;
    Draw draw;
    while (symbols < recovery_symbols) {
        if (auto filled = fill_random(draw.bytes); !filled) {
            secure_wipe(shown.data(), shown.size());
            return fail(filled.error());
        }
        for (const std::uint8_t byte : draw.bytes) {
            // Bytes left over after the 30th symbol are skipped, not used.
            if (byte >= fair_limit || symbols == recovery_symbols) {
                continue;
            }
            // A dash goes before symbols 5, 10, 15, 20 and 25 (counting from 0), which gives six
            // groups of five.
            if (symbols > 0 && symbols % recovery_group == 0) {
                shown[at++] = '-';
            }
            shown[at++] = recovery_alphabet[byte % recovery_alphabet.size()];
            ++symbols;
        }
    }
    SecretString code(std::string_view(shown.data(), shown.size()));
    secure_wipe(shown.data(), shown.size());
    return code;
}

std::optional<SecretString> normalize_recovery_code(std::string_view typed) {
    std::array<char, recovery_symbols> symbols{};
    std::size_t count = 0;
    bool valid = true;
    for (const char c : typed) {
        if (c == '-' || c == ' ') {
            continue;
        }
        const char symbol = upper(c);
        // A 31st symbol or any character outside the alphabet ends the scan as invalid. For
        // example 'o', '0', '1' and 'l' all fail, even after upper-casing.
        if (count == recovery_symbols || recovery_alphabet.find(symbol) == std::string_view::npos) {
            valid = false;
            break;
        }
        symbols[count++] = symbol;
    }
    std::optional<SecretString> code;
    // Fewer than 30 symbols also gives nullopt. Spaces and dashes are allowed anywhere, so "abcde
    // fghjk..." is read the same as the shown form.
    if (valid && count == recovery_symbols) {
        code.emplace(std::string_view(symbols.data(), symbols.size()));
    }
    secure_wipe(symbols.data(), symbols.size());
    return code;
}

}  // namespace lumenvine
