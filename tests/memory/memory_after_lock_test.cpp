// After lock, no text the user typed is left in the memory of a process that ran the commands:
// the answers that carried it and the requests that brought it are gone, and so are their bytes.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string_view>

#include "commands/app_driver.hpp"
#include "memory/typed_texts.hpp"
#include "support/files.hpp"
#include "support/memory_scan.hpp"

namespace lumenvine {
namespace {

using nlohmann::json;

using MemoryAfterLock = test::MemoryScanTest;

TEST_F(MemoryAfterLock, TheScanFindsATextStillHeld) {
    test::AppDriver app("lumenvine-memory", "pw");
    app.ok("create_category", {{"req", {{"name", test::typed_category_name.reveal()}}}});
    const json held = app.ok("get_categories");
    EXPECT_GE(test::find_in_memory(0, test::typed_category_name.masked()).count, 1U);
}

TEST_F(MemoryAfterLock, CommandsLeaveNoTypedText) {
    test::AppDriver app("lumenvine-memory", "pw");
    test::type_and_read_back(
        [&](std::string_view command, const json& args) { return app.ok(command, args); });
    app.ok("lock");
    test::expect_no_typed_text(0);
}

// The texts travel through a sync folder to a second device, which opens and applies them.
TEST_F(MemoryAfterLock, ASyncRoundLeavesNoTypedTextOnEitherDevice) {
    const test::TempDir folder("lumenvine-memory-sync");
    test::AppDriver first("lumenvine-memory-a", "pw");
    test::AppDriver second("lumenvine-memory-b", "pw");
    const json joining{{"path", folder.path().string()}, {"password", "pw"}};
    first.ok("set_sync_folder", joining);
    second.ok("set_sync_folder", joining);
    test::type_and_read_back(
        [&](std::string_view command, const json& args) { return first.ok(command, args); });
    first.ok("sync_now");
    second.ok("sync_now");
    ASSERT_EQ(second.ok("get_skills").size(), 1U);
    first.ok("lock");
    second.ok("lock");
    test::expect_no_typed_text(0);
}

}  // namespace
}  // namespace lumenvine
