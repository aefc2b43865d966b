/*
 * Checks the text forms made by the identity helpers. format_timestamp writes UTC with a "+00:00"
 * offset and a fraction of 0, 3, 6 or 9 digits, using the shortest width that holds the value
 * exactly. now_timestamp gives at most microseconds. format_uuid_v4 forces the version and variant
 * bits into raw bytes, and new_uuid_v4 produces distinct ids of that form.
 */
#include "db/identity.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace lumenvine {
namespace {

using namespace std::chrono;

TEST(Timestamp, FractionIsOmittedOrThreeSixOrNineDigits) {
    const sys_days day = 2024y / March / 9d;
    struct Case {
        nanoseconds since_midnight;
        const char* text;
    };
    // 123450 µs keeps its trailing zero because 3 digits cannot hold it and the next width is 6; 5
    // ns needs all 9.
    const Case cases[] = {
        {hours(13) + minutes(5) + seconds(7), "2024-03-09T13:05:07+00:00"},
        {seconds(7) + milliseconds(120), "2024-03-09T00:00:07.120+00:00"},
        {seconds(7) + microseconds(1), "2024-03-09T00:00:07.000001+00:00"},
        {seconds(7) + microseconds(123450), "2024-03-09T00:00:07.123450+00:00"},
        {seconds(7) + nanoseconds(5), "2024-03-09T00:00:07.000000005+00:00"},
        {hours(23) + minutes(59) + seconds(59) + nanoseconds(999999999),
         "2024-03-09T23:59:59.999999999+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_timestamp(day + c.since_midnight), c.text);
    }
    EXPECT_EQ(format_timestamp(sys_days{1970y / January / 1d}), "1970-01-01T00:00:00+00:00");
    // One nanosecond before a leap day's start borrows back to 23:59:59.999999999 on the 28th.
    EXPECT_EQ(format_timestamp(sys_days{2000y / February / 29d} - nanoseconds(1)),
              "2000-02-28T23:59:59.999999999+00:00");
}

TEST(Timestamp, NowIsUtcAtMicrosecondResolution) {
    // Nine digits would not match, so now never carries finer than microseconds.
    const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6})?\+00:00)");
    EXPECT_TRUE(std::regex_match(now_timestamp(), form)) << now_timestamp();
}

TEST(Uuid, VersionAndVariantBitsAndLayout) {
    Uuid bytes{};
    // With all bits set, the 13th hex digit becomes 4 and the 17th becomes b. With none set they
    // become 4 and 8: the version nibble is replaced and the top two variant bits are forced to
    // 10.
    bytes.fill(0xff);
    EXPECT_EQ(format_uuid_v4(bytes), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    bytes.fill(0x00);
    EXPECT_EQ(format_uuid_v4(bytes), "00000000-0000-4000-8000-000000000000");

    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    // Generation can fail, hence the has_value check; 100 results must all match and be distinct.
    for (int i = 0; i < 100; ++i) {
        const auto id = new_uuid_v4();
        ASSERT_TRUE(id.has_value());
        EXPECT_TRUE(std::regex_match(*id, form)) << *id;
        seen.insert(*id);
    }
    EXPECT_EQ(seen.size(), 100U);
}

}  // namespace
}  // namespace lumenvine
