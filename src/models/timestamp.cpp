/*
 * Converts between instants and RFC 3339 text. parse_timestamp checks the fixed 19-character
 * date-time frame, reads its numbers with digits, gathers an optional fraction, and has
 * zone_offset read the rest before it shifts the time to UTC. format_timestamp writes any
 * UtcInstant back in UTC with the shortest exact fraction; the TimePoint overload first splits its
 * nanoseconds into that form. normalized_timestamp chains the two, so every accepted spelling of
 * an instant comes out as one text.
 */
#include "models/timestamp.hpp"

#include <array>
#include <cstdio>

namespace lumenvine {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The number written by `count` digits at `at`, or -1 when the text is short or one is not a
// digit.
int digits(std::string_view text, std::size_t at, std::size_t count) {
    // No valid field is negative, so -1 marks both a short text and a non-digit.
    if (at + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!is_digit(text[i])) {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool at_is(std::string_view text, std::size_t at, char c) {
    return at < text.size() && text[at] == c;
}

// The offset from UTC that `zone` (the text after the seconds and fraction) names.
std::optional<std::chrono::minutes> zone_offset(std::string_view zone) {
    if (zone == "Z" || zone == "z") {
        return std::chrono::minutes{0};
    }
    // Only the six-character form is taken: "+0530" and "+05:30:00" are refused.
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') {
        return std::nullopt;
    }
    const int hours = digits(zone, 1, 2);
    const int minutes = digits(zone, 4, 2);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) {
        return std::nullopt;
    }
    const std::chrono::minutes offset{hours * 60 + minutes};
    // The sign applies to the whole offset: "-05:30" gives -330 minutes.
    return zone[0] == '-' ? -offset : offset;
}

}  // namespace

std::string format_timestamp(TimePoint time) {
    // floor, not truncation, keeps the fraction non-negative before 1970: -0.25 s becomes -1 s and
    // 750,000,000 ns.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    return format_timestamp(UtcInstant{seconds, time - seconds});
}

std::string format_timestamp(const UtcInstant& instant) {
    using namespace std::chrono;
    // floor to days keeps the time of day within one day for instants before 1970 as well.
    const auto day = floor<days>(instant.seconds);
    const year_month_day date{day};
    const hh_mm_ss clock{instant.seconds - day};
    const auto nanos = instant.fraction.count();

    char buf[48];
    int length = std::snprintf(
        buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()));
    std::string out(buf, static_cast<std::size_t>(length));
    // Width example: 120,000,000 ns writes ".120"; 123,400,000 ns is not whole milliseconds but is
    // whole microseconds, so ".123400"; 1 ns writes ".000000001".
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
    // The offset is always written as "+00:00", even for an input that said "Z".
    out += "+00:00";
    return out;
}

std::optional<UtcInstant> parse_timestamp(std::string_view text) noexcept {
    using namespace std::chrono;
    constexpr std::size_t seconds_end = 19;  // "YYYY-MM-DDTHH:MM:SS"
    // The fixed separators are checked first, so a text shorter than 19 characters is refused
    // before any digit is read.
    if (text.size() < seconds_end || !at_is(text, 4, '-') || !at_is(text, 7, '-') ||
        !(at_is(text, 10, 'T') || at_is(text, 10, 't')) || !at_is(text, 13, ':') ||
        !at_is(text, 16, ':')) {
        return std::nullopt;
    }
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    // Month and day ranges are left to date.ok() below, which refuses 02-30 or month 13; a second
    // of 60 is refused here.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59) {
        return std::nullopt;
    }
    const year_month_day date{std::chrono::year{year},
                              std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok()) {
        return std::nullopt;
    }
    std::size_t at = seconds_end;
    nanoseconds fraction{0};
    if (at_is(text, at, '.')) {
        ++at;
        std::size_t count = 0;
        long long value = 0;
        while (at < text.size() && is_digit(text[at])) {
            // More than nine fraction digits are refused rather than rounded.
            if (++count > 9) {
                return std::nullopt;
            }
            value = value * 10 + (text[at] - '0');
            ++at;
        }
        if (count == 0) {
            return std::nullopt;
        }
        // Scaling to nanoseconds: ".5" has count 1 and value 5, giving 500,000,000.
        for (; count < 9; ++count) {
            value *= 10;
        }
        fraction = nanoseconds{value};
    }
    // Everything after the fraction must be exactly a zone, so trailing text fails here.
    const auto offset = zone_offset(text.substr(at));
    if (!offset) {
        return std::nullopt;
    }
    const sys_seconds local = sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
    // Subtracting the offset gives UTC: 10:00 at +02:00 is 08:00.
    const sys_seconds utc = local - *offset;
    // The written form has four year digits; an offset may carry an edge instant beyond them.
    const auto utc_year = static_cast<int>(year_month_day{floor<days>(utc)}.year());
    // "0000-01-01T00:30:00+01:00" lands in year -1 in UTC and is refused.
    if (utc_year < 0 || utc_year > 9999) {
        return std::nullopt;
    }
    return UtcInstant{utc, fraction};
}

std::optional<std::string> normalized_timestamp(std::string_view text) {
    const auto time = parse_timestamp(text);
    if (!time) {
        return std::nullopt;
    }
    return format_timestamp(*time);
}

}  // namespace lumenvine
