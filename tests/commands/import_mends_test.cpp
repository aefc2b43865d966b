#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/app_driver.hpp"
#include "support/files.hpp"

namespace lumenvine {
namespace {

using nlohmann::json;

class ImportMends : public ::testing::Test, protected test::AppDriver {
protected:
    ImportMends() : AppDriver("lumenvine-import", "pw") {}
};

json tracked(const json& record) {
    return {{"level", record["level"]},
            {"progress", record["progress"]},
            {"target_level", record["target_level"]}};
}

// An older export taken back in: the skill has its old values again, and so has the newest
// history row (the history dialog and the daily chart agree with the dashboard).
TEST_F(ImportMends, TheNewestHistoryRowHoldsTheValuesAfterAnOlderImport) {
    const json category = ok("create_category", {{"req", {{"name", "语言"}}}});
    json skill = ok("create_skill", {{"req", {{"category_id", category["id"]}, {"name", "日语"}}}});
    const std::string older = ok("export_data").get<std::string>();
    skill["level"] = 4;
    skill["progress"] = 60;
    skill.erase("started_at");
    skill.erase("updated_at");
    ok("update_skill", {{"req", skill}});

    ok("import_data", {{"document", older}});
    const json now = ok("get_skills")[0];
    EXPECT_EQ(now["level"], 1);
    const json history = ok("get_skill_history", {{"id", skill["id"]}});
    ASSERT_EQ(history.size(), 3U);  // created, changed, and the import's values now
    EXPECT_EQ(tracked(history.back()), tracked(now));

    // The same document again adds nothing: its values are already the newest.
    ok("import_data", {{"document", older}});
    EXPECT_EQ(ok("get_skill_history", {{"id", skill["id"]}}), history);
}

// A document that uses the largest sort_order leaves room for new categories after it.
TEST_F(ImportMends, ANewCategoryStillGoesLastAfterTheLargestSortOrder) {
    const json document = {
        {"categories", json::array({{{"id", "6f1c2a7e-3b1d-4f5a-9c2e-0a1b2c3d4e5f"},
                                     {"name", "最后"},
                                     {"icon", "📚"},
                                     {"color", "#30b0c7"},
                                     {"sort_order", 2147483647},
                                     {"created_at", "2026-01-01T00:00:00+00:00"}},
                                    {{"id", "0d9e8f7a-6b5c-4d3e-8f1a-2b3c4d5e6f70"},
                                     {"name", "最先"},
                                     {"icon", "📚"},
                                     {"color", "#30b0c7"},
                                     {"sort_order", -5},
                                     {"created_at", "2026-01-01T00:00:00+00:00"}}})},
        {"skills", json::array()}};
    ok("import_data", {{"document", document.dump()}});
    for (const char* name : {"新一", "新二"}) {
        ok("create_category", {{"req", {{"name", name}}}});
    }
    std::vector<std::string> order;
    for (const json& c : ok("get_categories")) {
        order.push_back(c["name"]);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"最先", "最后", "新一", "新二"}));
}

}  // namespace
}  // namespace lumenvine
