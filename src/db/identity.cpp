#include "db/identity.hpp"

#include <cstdio>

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
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0FU) | 0x40U);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3FU) | 0x80U);  // RFC 4122 variant
    constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out += '-';
        }
        out += hex[bytes[i] >> 4U];
        out += hex[bytes[i] & 0x0FU];
    }
    return out;
}

std::string format_timestamp(std::chrono::sys_time<std::chrono::nanoseconds> time) {
    using namespace std::chrono;
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    const auto nanos = clock.subseconds().count();

    char buf[48];
    int length = std::snprintf(
        buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()));
    std::string out(buf, static_cast<std::size_t>(length));
    if (nanos % 1'000'000'000 != 0) {
        if (nanos % 1'000'000 == 0) {
            length = std::snprintf(buf, sizeof buf, ".%03lld",
                                   static_cast<long long>(nanos / 1'000'000));
        } else if (nanos % 1'000 == 0) {
            length =
                std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(nanos / 1'000));
        } else {
            length = std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
        }
        out.append(buf, static_cast<std::size_t>(length));
    }
    out += "+00:00";
    return out;
}

std::string now_timestamp() {
    using namespace std::chrono;
    return format_timestamp(floor<microseconds>(system_clock::now()));
}

}  // namespace lumenvine
