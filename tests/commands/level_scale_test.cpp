// The saved maximum level is the page's scale: the backend stores every level it is given
// whatever the setting holds, and the setting itself is stored as given.

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>

#include "commands/app_driver.hpp"

namespace lumenvine {
namespace {

using nlohmann::json;

// The fixture builds its AppDriver under the name "lumenvine-levels" with password "pw". SetUp
// creates one category, and its answer, kept in category_, supplies the category_id for every
// skill these tests create.
class LevelScale : public ::testing::Test, protected test::AppDriver {
protected:
    LevelScale() : AppDriver("lumenvine-levels", "pw") {}

    void SetUp() override { category_ = ok("create_category", {{"req", {{"name", "乐器"}}}}); }

    // Sends a whole settings object with auto_lock_minutes held at 5, so only max_level differs
    // between calls.
    void save_max_level(std::int32_t max_level) {
        ok("save_settings", {{"settings", {{"auto_lock_minutes", 5}, {"max_level", max_level}}}});
    }

    json category_;
};

TEST_F(LevelScale, EveryLevelIsStoredWhateverTheMaximumLevelHolds) {
    struct Case {
        std::int32_t max_level;
        std::int32_t created;
        std::int32_t updated;
    };
    // Inside the scale, above it, at the largest scale's top, and stored values outside 3-10.
    const Case cases[] = {{10, 7, 10}, {10, 11, -2}, {3, 5, 4}, {5, 7, 6}, {0, 9, 1}, {42, 42, 8}};
    // Skills pile up across the cases, since nothing clears the store inside the loop. For
    // example, {10, 11, -2} saves a scale of 10, creates a skill at 11 above it, then stores -2.
    // Both values must come back unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_level);
        save_max_level(c.max_level);
        EXPECT_EQ(ok("get_settings")["max_level"], c.max_level);

        const json created = ok("create_skill", {{"req",
                                                  {{"category_id", category_["id"]},
                                                   {"name", "钢琴"},
                                                   {"level", c.created},
                                                   {"target_level", c.created}}}});
        EXPECT_EQ(created["level"], c.created);
        ok("update_skill", {{"req",
                             {{"id", created["id"]},
                              {"category_id", category_["id"]},
                              {"name", "钢琴"},
                              {"level", c.updated},
                              {"target_level", c.updated}}}});
        // Without this flag, a skill missing from get_skills would skip both inner expectations
        // and the case would pass silently.
        bool found = false;
        for (const json& skill : ok("get_skills")) {
            if (skill["id"] == created["id"]) {
                found = true;
                EXPECT_EQ(skill["level"], c.updated);
                EXPECT_EQ(skill["target_level"], c.updated);
            }
        }
        EXPECT_TRUE(found);
    }
}

TEST_F(LevelScale, ChangingTheScaleLeavesStoredLevelsAlone) {
    save_max_level(10);
    ok("create_skill",
       {{"req", {{"category_id", category_["id"]}, {"name", "钢琴"}, {"level", 9}}}});
    // The snapshot is taken once the level-9 skill exists. Saving 3 shrinks the scale below 9, and
    // 5 changes it again. The snapshot must still be equal afterwards, so changing the setting
    // never rewrites a stored level.
    const json before = everything();
    save_max_level(3);
    save_max_level(5);
    EXPECT_EQ(everything(), before);
}

}  // namespace
}  // namespace lumenvine
