/*
 * Makes random version 4 UUID strings and microsecond timestamps for new rows.
 */
#include "db/identity.hpp"

#include "base/os_random.hpp"

namespace lumenvine {

Result<std::string> new_uuid_v4() {
    Uuid bytes{};
    if (auto filled = fill_os_random(bytes); !filled) {
        return fail(AppError::crypto(std::move(filled.error())));
    }
    return format_uuid_v4(bytes);
}

std::string format_uuid_v4(Uuid bytes) {
    // Keeps the low nibble and forces the high nibble to 4: 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0FU) | 0x40U);  // version 4
    // Keeps the low six bits and sets the top two to 10: 0xFF becomes 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3FU) | 0x80U);  // RFC 4122 variant
    constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 hex digits, 36 characters
        // in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out += '-';
        }
        out += hex[bytes[i] >> 4U];
        out += hex[bytes[i] & 0x0FU];
    }
    return out;
}

std::string now_timestamp() {
    using namespace std::chrono;
    // Floored, not rounded, to the microsecond.
    return format_timestamp(floor<microseconds>(system_clock::now()));
}

}  // namespace lumenvine
