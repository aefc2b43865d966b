/*
 * Tests for Args, the reader of a call's JSON arguments. Args::parse takes the whole body and
 * yields either an object of arguments or an error text. text and record then read one named
 * argument each: an absent key gives an empty optional, and a wrong value gives a message naming
 * the first problem. Records can be read from an object by field name or from an array by
 * position. Duplicate keys and 32-bit integer ranges are checked only in the values that are read.
 */
#include "models/args.hpp"

#include <gtest/gtest.h>

namespace lumenvine {
namespace {

// An empty body parses as no arguments, but a body of blanks alone does not. A second value after
// the object, or a byte that is not UTF-8, fails the whole body.
TEST(Args, TopLevelShape) {
    EXPECT_TRUE(Args::parse("").has_value());
    EXPECT_TRUE(Args::parse(" {} ").has_value());
    EXPECT_EQ(Args::parse("[]").error(), "expected an object of arguments, found an array");
    EXPECT_EQ(Args::parse("null").error(), "expected an object of arguments, found null");
    EXPECT_FALSE(Args::parse("{").has_value());
    EXPECT_FALSE(Args::parse("{\"a\":1} x").has_value());
    EXPECT_FALSE(Args::parse("{\"a\":\"\xff\"}").has_value());  // not UTF-8
    EXPECT_FALSE(Args::parse(" ").has_value());
}

TEST(Args, TextArguments) {
    // An empty string is still a value, and a missing key is nullopt. Any other JSON type is an
    // error that names what was found, quoting an integer's value.
    const auto args = Args::parse(R"({"password":"","id":"x","n":3,"nul":null,"obj":{}})");
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(args->text("password").value(), std::optional<std::string>(""));
    EXPECT_EQ(args->text("id").value(), std::optional<std::string>("x"));
    EXPECT_EQ(args->text("missing").value(), std::nullopt);
    EXPECT_EQ(args->text("n").error(), "expected a string, found the integer 3");
    EXPECT_EQ(args->text("nul").error(), "expected a string, found null");
    EXPECT_EQ(args->text("obj").error(), "expected a string, found an object");

    // Parse accepts the key given twice; the error appears when text reads it.
    const auto twice = Args::parse(R"({"id":"a","id":"b"})");
    ASSERT_TRUE(twice.has_value());
    EXPECT_EQ(twice->text("id").error(), R"(argument "id" given twice)");
}

TEST(Args, RecordsAsObjectsAndArrays) {
    // The 32-bit limits are accepted exactly, null counts as absent for optional fields, and
    // unknown keys such as extra or max_level_ are skipped whatever they hold.
    const auto args = Args::parse(R"({
        "create": {"category_id": "c", "name": "n", "level": -2147483648, "progress": null,
                   "extra": [1, {"deep": true}], "notes": ""},
        "update": ["s", "c", "n", 2147483647, 0, 5, null],
        "settings": {"max_level": 8, "auto_lock_minutes": 10, "max_level_": "x"},
        "category": {"name": "", "icon": null}
    })");
    ASSERT_TRUE(args.has_value());

    // target_level is missing and progress is null; both come back as nullopt.
    EXPECT_EQ(args->record<CreateSkillRequest>("create").value(),
              (CreateSkillRequest{"c", "n", -2147483648, std::nullopt, std::nullopt, ""}));
    // In the array form each element fills the field at its position, and the trailing null
    // becomes nullopt.
    EXPECT_EQ(args->record<UpdateSkillRequest>("update").value(),
              (UpdateSkillRequest{"s", "c", "n", 2147483647, 0, 5, std::nullopt}));
    EXPECT_EQ(args->record<AppSettings>("settings").value(), (AppSettings{10, 8}));
    EXPECT_EQ(args->record<CreateCategoryRequest>("category").value(),
              (CreateCategoryRequest{"", std::nullopt, std::nullopt}));
    // An absent argument is not an error for record either; it gives nullopt.
    EXPECT_EQ(args->record<AppSettings>("absent").value(), std::nullopt);
}

// Each row is one "req" value that must be refused, with the reader's message.
TEST(Args, RecordRefusals) {
    struct Case {
        const char* req;
        const char* message;
    };
    // Integers must be written without a fraction or exponent, so 3.0 and 3e0 are refused. A value
    // outside the range is quoted in the message. The array form of CreateSkillRequest needs
    // exactly six elements.
    const Case cases[] = {
        {R"({"category_id":"c","name":"n","level":3.0})",
         R"(field "level": expected an integer in the 32-bit signed range, found a number with a fraction or exponent)"},
        {R"({"category_id":"c","name":"n","level":3e0})",
         R"(field "level": expected an integer in the 32-bit signed range, found a number with a fraction or exponent)"},
        {R"({"category_id":"c","name":"n","level":"3"})",
         R"(field "level": expected an integer in the 32-bit signed range, found a string)"},
        {R"({"category_id":"c","name":"n","level":2147483648})",
         R"(field "level": expected an integer in the 32-bit signed range, found the integer 2147483648, outside the 32-bit signed range)"},
        {R"({"category_id":"c","name":"n","progress":-2147483649})",
         R"(field "progress": expected an integer in the 32-bit signed range, found the integer -2147483649, outside the 32-bit signed range)"},
        {R"({"category_id":"c","name":"n","target_level":true})",
         R"(field "target_level": expected an integer in the 32-bit signed range, found a boolean)"},
        {R"({"category_id":"c"})", R"(field "name": missing)"},
        {R"({"category_id":"c","name":null})", R"(field "name": expected a string, found null)"},
        {R"({"category_id":7,"name":"n"})",
         R"(field "category_id": expected a string, found the integer 7)"},
        {R"({"category_id":"c","name":"n","notes":[]})",
         R"(field "notes": expected a string, found an array)"},
        {R"({"category_id":"c","name":"a","name":"b"})", R"(field "name" given twice)"},
        {R"({"category_id":"c","name":"n","level":1,"level":2})", R"(field "level" given twice)"},
        {R"(["c","n",1,0,5])", "expected an array of 6 fields, found 5 elements"},
        {R"(["c","n",1,0,5,"",""])", "expected an array of 6 fields, found 7 elements"},
        {R"(["c",null,1,0,5,""])", R"(field "name": expected a string, found null)"},
        {R"(["c","n",1.5,0,5,""])",
         R"(field "level": expected an integer in the 32-bit signed range, found a number with a fraction or exponent)"},
        {R"("c")", "expected an object or an array, found a string"},
        {"null", "expected an object or an array, found null"},
    };
    for (const auto& c : cases) {
        // Each case is wrapped as the req argument, so parse succeeds and the refusal comes from
        // record alone.
        const auto args = Args::parse(std::string(R"({"req":)") + c.req + "}");
        ASSERT_TRUE(args.has_value()) << c.req;
        const auto req = args->record<CreateSkillRequest>("req");
        ASSERT_FALSE(req.has_value()) << c.req;
        EXPECT_EQ(req.error(), c.message) << c.req;
    }
}

TEST(Args, DuplicatesOnlyCountWhereTheyAreRead) {
    const auto args = Args::parse(
        R"({"req":{"name":"n","x":1,"x":2,"nested":{"name":1,"name":2}},"other":1,"other":2})");
    ASSERT_TRUE(args.has_value());
    // Unknown keys given twice, and the same name deeper down, are ignored.
    EXPECT_EQ(args->record<CreateCategoryRequest>("req").value(),
              (CreateCategoryRequest{"n", std::nullopt, std::nullopt}));

    // A duplicate of the argument key itself is reported when record reads req, in the same words
    // text uses.
    const auto twice = Args::parse(R"({"req":{"name":"n"},"req":{"name":"m"}})");
    ASSERT_TRUE(twice.has_value());
    EXPECT_EQ(twice->record<CreateCategoryRequest>("req").error(), R"(argument "req" given twice)");
}

TEST(Args, DeepNestingDoesNotCrash) {
    // The body is a hundred thousand nested arrays. parse accepts it and record refuses it as
    // AppSettings; the test fails if either call crashes.
    const std::string deep =
        R"({"req":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const auto args = Args::parse(deep);
    ASSERT_TRUE(args.has_value());
    EXPECT_FALSE(args->record<AppSettings>("req").has_value());
}

}  // namespace
}  // namespace lumenvine
