/*
 * Tests normalized_timestamp, which takes RFC 3339 text and returns the same instant in UTC
 * written with "+00:00", or nullopt when it refuses the text, and format_timestamp, whose output
 * must normalize to itself. Accepted input may use a lower-case t and z and a -00:00 offset, and
 * may carry up to nine fraction digits. In the stored form, an all-zero fraction is dropped, and
 * any other fraction is padded with zeros to 3, 6 or 9 digits. The result must fall within years
 * 0000 to 9999 after the offset is applied.
 */
#include "models/timestamp.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lumenvine {
namespace {

// One input text and the form it is expected to be stored in.
struct TimestampCase {
    std::string text;
    std::optional<std::string> stored;  // nullopt: refused
};

TEST(Timestamp, AnyRfc3339TimeIsKeptAsTheSameInstantInTheBackendsForm) {
    // Fraction padding, traced: .4 becomes .400, .458000 becomes .458, .1234 becomes .123400 and
    // .1234567 becomes .123456700. Offsets are subtracted, so 07:08:09+05:45 becomes 01:23:09.
    const std::vector<TimestampCase> cases{
        {"2024-05-06T07:08:09+00:00", "2024-05-06T07:08:09+00:00"},
        {"2024-05-06T07:08:09Z", "2024-05-06T07:08:09+00:00"},
        {"2024-05-06t07:08:09z", "2024-05-06T07:08:09+00:00"},
        {"2024-05-06T07:08:09-00:00", "2024-05-06T07:08:09+00:00"},
        {"2024-05-06T07:08:09.000000Z", "2024-05-06T07:08:09+00:00"},
        {"2024-05-06T07:08:09.458000+00:00", "2024-05-06T07:08:09.458+00:00"},
        {"2024-05-06T07:08:09.4Z", "2024-05-06T07:08:09.400+00:00"},
        {"2024-05-06T07:08:09.45Z", "2024-05-06T07:08:09.450+00:00"},
        {"2024-05-06T07:08:09.1234Z", "2024-05-06T07:08:09.123400+00:00"},
        {"2024-05-06T07:08:09.123456Z", "2024-05-06T07:08:09.123456+00:00"},
        {"2024-05-06T07:08:09.1234567Z", "2024-05-06T07:08:09.123456700+00:00"},
        {"2024-05-06T07:08:09.123456789Z", "2024-05-06T07:08:09.123456789+00:00"},
        {"2024-05-06T07:08:09.000000001Z", "2024-05-06T07:08:09.000000001+00:00"},
        {"2024-05-06T07:08:09+05:45", "2024-05-06T01:23:09+00:00"},
        {"2024-02-29T12:00:00Z", "2024-02-29T12:00:00+00:00"},
        // Offsets that cross midnight: into a leap day, out of a year, into the next month.
        {"2024-03-01T00:30:00+01:00", "2024-02-29T23:30:00+00:00"},
        {"2023-12-31T23:30:00.5-01:00", "2024-01-01T00:30:00.500+00:00"},
        {"2024-04-30T22:00:00-23:59", "2024-05-01T21:59:00+00:00"},
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00+00:00"},
        {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999+00:00"},
        {"1969-12-31T23:59:59.25Z", "1969-12-31T23:59:59.250+00:00"},

        {"2023-02-29T00:00:00Z", std::nullopt},  // not a leap year
        {"1900-02-29T00:00:00Z", std::nullopt},
        {"2024-04-31T00:00:00Z", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-00-01T00:00:00Z", std::nullopt},
        {"2024-01-00T00:00:00Z", std::nullopt},
        {"2024-01-01T24:00:00Z", std::nullopt},
        {"2024-01-01T00:60:00Z", std::nullopt},
        {"2024-01-01T00:00:60Z", std::nullopt},  // a leap second has no instant of its own here
        {"2024-01-01T00:00Z", std::nullopt},     // no seconds
        {"2024-01-01T00:00:00", std::nullopt},   // no offset
        {"2024-01-01T00:00:00Zjunk", std::nullopt},
        {"2024-01-01T00:00:00+00:00 ", std::nullopt},
        {"2024-01-01T00:00:00.Z", std::nullopt},
        {"2024-01-01T00:00:00.1234567891Z", std::nullopt},  // ten digits
        {"2024-01-01T00:00:00,5Z", std::nullopt},
        {"2024-01-01T00:00:00+0100", std::nullopt},
        {"2024-01-01T00:00:00+01", std::nullopt},
        {"2024-01-01T00:00:00+24:00", std::nullopt},
        {"2024-01-01T00:00:00+01:60", std::nullopt},
        {"2024-01-01 00:00:00Z", std::nullopt},
        {"2024-1-01T00:00:00Z", std::nullopt},
        {"+2024-01-01T00:00:00Z", std::nullopt},
        {"0000-01-01T00:30:00+01:00", std::nullopt},  // before the year 0000 in UTC
        {"9999-12-31T23:30:00-01:00", std::nullopt},  // after 9999
        {"", std::nullopt},
    };
    // Comparing the optionals checks both that the text was accepted or refused and, when
    // accepted, the exact stored text; the input is printed on failure.
    for (const TimestampCase& c : cases) {
        EXPECT_EQ(normalized_timestamp(c.text), c.stored) << c.text;
    }
}

TEST(Timestamp, TheWrittenFormReadsBackAsItself) {
    using namespace std::chrono;
    // Fractions in nanoseconds: none, 1 ms, 123.456 ms and a full nine digits, one for each
    // fraction width the writer can produce.
    for (const auto fraction : {0LL, 1'000'000LL, 123'456'000LL, 123'456'789LL}) {
        // The last second of a leap day, built from a calendar date plus a time of day.
        const TimePoint time = sys_days{2024y / 2 / 29} + 23h + 59min + 59s + nanoseconds{fraction};
        const std::string written = format_timestamp(time);
        // Written text must come back unchanged from normalization, so the stored form is a fixed
        // point.
        EXPECT_EQ(normalized_timestamp(written), written);
    }
}

}  // namespace
}  // namespace lumenvine
