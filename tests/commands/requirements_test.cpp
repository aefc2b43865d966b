// Requirements between skills through the command table: what set_requirements refuses, the
// cycles it finds, and the edges going wherever their skills go (kept deletes, backups, wipe).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_driver.hpp"

namespace lumenvine {
namespace {

using json = nlohmann::json;

constexpr std::string_view password = "pw";

// Two categories; Python, Git and SQL in the first, Pandas and Plots in the second.
struct Tree {
    test::AppDriver app{"requirements", password};
    json tools;
    json data;
    std::string python, git, sql, pandas, plots;

    Tree() {
        tools = app.ok("create_category", {{"req", {{"name", "工具"}}}});
        data = app.ok("create_category", {{"req", {{"name", "数据"}}}});
        python = skill(tools, "Python");
        git = skill(tools, "Git");
        sql = skill(tools, "SQL");
        pandas = skill(data, "Pandas");
        plots = skill(data, "Plots");
    }
    std::string skill(const json& category, std::string_view name) {
        return app.ok("create_skill",
                      {{"req", {{"category_id", category["id"]}, {"name", name}}}})["id"];
    }
    static json list(std::initializer_list<std::pair<std::string, int>> entries) {
        json out = json::array();
        for (const auto& [id, level] : entries) {
            out.push_back({{"skill_id", id}, {"min_level", level}});
        }
        return out;
    }
    static json request(const std::string& skill_id, const json& requirements) {
        return {{"req", {{"skill_id", skill_id}, {"requirements", requirements}}}};
    }
    void set(const std::string& skill_id, const json& requirements) {
        EXPECT_EQ(app.ok("set_requirements", request(skill_id, requirements)), json());
    }
    std::string refused(const std::string& skill_id, const json& requirements) {
        return app.refused("set_requirements", request(skill_id, requirements));
    }
    json edges() { return app.ok("get_requirements"); }
    static json edge(const std::string& from, const std::string& to, int level) {
        return {{"skill_id", from}, {"required_skill_id", to}, {"min_level", level}};
    }
};

// Sorted as get_requirements answers: by skill, then required skill.
json sorted(std::vector<json> edges) {
    std::ranges::sort(edges, [](const json& a, const json& b) {
        return std::pair(a["skill_id"].get<std::string>(),
                         a["required_skill_id"].get<std::string>()) <
               std::pair(b["skill_id"].get<std::string>(),
                         b["required_skill_id"].get<std::string>());
    });
    return edges;
}

TEST(Requirements, ReplacesTheSkillsListAndAnswersEveryEdge) {
    Tree t;
    EXPECT_EQ(t.edges(), json::array());
    t.set(t.pandas, Tree::list({{t.python, 3}, {t.git, 2}}));
    t.set(t.plots, Tree::list({{t.pandas, 1}}));
    EXPECT_EQ(t.edges(), sorted({Tree::edge(t.pandas, t.python, 3), Tree::edge(t.pandas, t.git, 2),
                                 Tree::edge(t.plots, t.pandas, 1)}));
    // A new list replaces the old one whole; the same skill twice keeps its last minimum.
    t.set(t.pandas, Tree::list({{t.sql, 4}, {t.sql, 5}}));
    EXPECT_EQ(t.edges(),
              sorted({Tree::edge(t.pandas, t.sql, 5), Tree::edge(t.plots, t.pandas, 1)}));
    t.set(t.pandas, json::array());
    EXPECT_EQ(t.edges(), json::array({Tree::edge(t.plots, t.pandas, 1)}));
}

TEST(Requirements, RefusesEachFaultWithItsTextAndStoresNothing) {
    Tree t;
    t.set(t.pandas, Tree::list({{t.python, 2}}));
    const json before = t.edges();
    const std::string unknown = "00000000-0000-4000-8000-000000000000";
    struct Case {
        const char* what;
        std::string skill;
        json requirements;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"unknown skill", unknown, Tree::list({{t.python, 1}}), "技能不存在"},
        {"itself", t.pandas, Tree::list({{t.git, 1}, {t.pandas, 1}}), "技能不能依赖自己"},
        {"unknown required", t.pandas, Tree::list({{t.git, 1}, {unknown, 1}}), "所需技能不存在"},
        {"below 1", t.pandas, Tree::list({{t.git, 0}}), "最低等级须在 1–5 之间"},
        {"above max", t.pandas, Tree::list({{t.git, 6}}), "最低等级须在 1–5 之间"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(t.refused(c.skill, c.requirements), c.text);
        EXPECT_EQ(t.edges(), before);
    }
    // The range follows the settings' highest level.
    t.app.ok("save_settings", {{"settings", {{"auto_lock_minutes", 5}, {"max_level", 8}}}});
    t.set(t.pandas, Tree::list({{t.git, 8}}));
    EXPECT_EQ(t.refused(t.pandas, Tree::list({{t.git, 9}})), "最低等级须在 1–8 之间");
    // A list that is not one is the argument reader's refusal, naming the entry.
    const std::string malformed = t.app.refused(
        "set_requirements",
        {{"req",
          {{"skill_id", t.pandas}, {"requirements", json::array({{{"skill_id", t.git}}})}}}});
    EXPECT_NE(malformed.find("requirements[0]"), std::string::npos) << malformed;
    EXPECT_NE(malformed.find("min_level"), std::string::npos) << malformed;
}

// Each cycle is named from the skill being set, through what it would require, back to it.
TEST(Requirements, CyclesOfEveryLengthAreRefusedWithTheSkillsNames) {
    Tree t;
    // Python ← Git ← SQL within a category, SQL ← Pandas ← Plots across both.
    t.set(t.git, Tree::list({{t.python, 1}}));
    t.set(t.sql, Tree::list({{t.git, 1}}));
    t.set(t.pandas, Tree::list({{t.sql, 1}}));
    t.set(t.plots, Tree::list({{t.pandas, 1}}));
    const json before = t.edges();
    struct Case {
        const char* what;
        std::string skill;
        json requirements;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"two", t.python, Tree::list({{t.git, 1}}), "不能形成循环依赖：Python → Git → Python"},
        {"three", t.python, Tree::list({{t.sql, 2}}),
         "不能形成循环依赖：Python → SQL → Git → Python"},
        {"across categories", t.python, Tree::list({{t.plots, 1}}),
         "不能形成循环依赖：Python → Plots → Pandas → SQL → Git → Python"},
        {"the shortest way back", t.python, Tree::list({{t.plots, 1}, {t.git, 1}}),
         "不能形成循环依赖：Python → Git → Python"},
        {"closed in the middle", t.git, Tree::list({{t.python, 1}, {t.pandas, 1}}),
         "不能形成循环依赖：Git → Pandas → SQL → Git"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(t.refused(c.skill, c.requirements), c.text);
        EXPECT_EQ(t.edges(), before);
    }
    EXPECT_EQ(t.refused(t.python, Tree::list({{t.python, 1}})), "技能不能依赖自己");
    // A skill's own old list is no cycle: replacing it is checked against the new one only.
    t.set(t.sql, Tree::list({{t.python, 1}}));
    t.set(t.git, Tree::list({{t.sql, 1}}));
    // Two skills requiring one third is a diamond, not a cycle.
    t.set(t.plots, Tree::list({{t.pandas, 1}, {t.sql, 1}}));
}

TEST(Requirements, LockedRefusesAndStoresNothing) {
    Tree t;
    t.set(t.pandas, Tree::list({{t.python, 2}}));
    const json before = t.edges();
    t.app.ok("lock");
    EXPECT_EQ(t.app.refused("get_requirements"), "应用已锁定");
    EXPECT_EQ(t.refused(t.pandas, Tree::list({{t.git, 1}})), "应用已锁定");
    t.app.ok("unlock", {{"password", password}});
    EXPECT_EQ(t.edges(), before);
}

// A deleted skill takes its edges both ways into its kept delete, and the undo brings them back;
// a category takes every edge of its skills.
TEST(Requirements, KeptDeletesTakeTheEdgesAndTheUndoBringsThemBack) {
    Tree t;
    t.set(t.pandas, Tree::list({{t.python, 3}, {t.sql, 2}}));
    t.set(t.plots, Tree::list({{t.pandas, 1}}));
    t.set(t.git, Tree::list({{t.python, 1}}));
    const json all = t.edges();

    t.app.ok("delete_skill", {{"id", t.pandas}});
    EXPECT_EQ(t.edges(), json::array({Tree::edge(t.git, t.python, 1)}));
    t.app.ok("restore_deleted", {{"id", t.pandas}});
    EXPECT_EQ(t.edges(), all);

    t.app.ok("delete_category", {{"id", t.data["id"]}});
    EXPECT_EQ(t.edges(), json::array({Tree::edge(t.git, t.python, 1)}));
    t.app.ok("restore_deleted", {{"id", t.data["id"]}});
    EXPECT_EQ(t.edges(), all);

    // Forgotten with its delete: nothing comes back.
    t.app.ok("delete_skill", {{"id", t.python}});
    t.app.ok("forget_deleted", {{"id", t.python}});
    EXPECT_EQ(t.edges(),
              sorted({Tree::edge(t.pandas, t.sql, 2), Tree::edge(t.plots, t.pandas, 1)}));
}

// Both ends deleted apart: whichever undo comes first, the edge comes back with the second.
TEST(Requirements, AnEdgeBetweenTwoDeletedSkillsComesBackWithTheLaterUndo) {
    for (const bool required_first : {false, true}) {
        SCOPED_TRACE(required_first ? "required skill back first" : "requiring skill back first");
        Tree t;
        t.set(t.pandas, Tree::list({{t.python, 3}}));
        const json all = t.edges();
        t.app.ok("delete_skill", {{"id", t.pandas}});
        t.app.ok("delete_skill", {{"id", t.python}});
        const std::string first = required_first ? t.python : t.pandas;
        const std::string second = required_first ? t.pandas : t.python;
        t.app.ok("restore_deleted", {{"id", first}});
        EXPECT_EQ(t.edges(), json::array());
        t.app.ok("restore_deleted", {{"id", second}});
        EXPECT_EQ(t.edges(), all);
    }
}

// An undo may close a cycle the check could not see (the skill was away): the edges are kept as
// they were, the list still answers, and the check still ends.
TEST(Requirements, AnUndoThatClosesACycleKeepsTheEdgesAndNothingHangs) {
    Tree t;
    t.set(t.git, Tree::list({{t.python, 1}}));
    t.set(t.sql, Tree::list({{t.git, 1}}));
    t.app.ok("delete_skill", {{"id", t.git}});
    t.set(t.python, Tree::list({{t.sql, 1}}));
    t.app.ok("restore_deleted", {{"id", t.git}});
    EXPECT_EQ(t.edges(), sorted({Tree::edge(t.git, t.python, 1), Tree::edge(t.sql, t.git, 1),
                                 Tree::edge(t.python, t.sql, 1)}));
    EXPECT_EQ(t.refused(t.python, Tree::list({{t.sql, 2}})),
              "不能形成循环依赖：Python → SQL → Git → Python");
    t.set(t.plots, Tree::list({{t.python, 1}}));
    t.set(t.python, json::array());  // breaking the cycle is always allowed
}

// What the other writers of the records leave alone: a password change re-seals, an import
// merges by id in place, neither touches an edge.
TEST(Requirements, APasswordChangeAndAnImportKeepTheEdges) {
    Tree t;
    t.set(t.pandas, Tree::list({{t.python, 3}}));
    t.set(t.plots, Tree::list({{t.pandas, 2}}));
    const json all = t.edges();
    t.app.ok("change_master_password", {{"password", password}, {"new_password", "pw2"}});
    EXPECT_EQ(t.edges(), all);
    const std::string document = t.app.ok("export_data");
    t.app.ok("import_data", {{"document", document}});
    EXPECT_EQ(t.edges(), all);
    // The export stays the two lists it was.
    EXPECT_EQ(json::parse(document).size(), 2U);
}

TEST(Requirements, ABackupHoldsTheEdgesAndItsRestorePutsThemBack) {
    Tree t;
    t.set(t.pandas, Tree::list({{t.python, 3}}));
    const json backed_up = t.edges();
    const json backup = t.app.ok("create_backup");
    t.set(t.pandas, Tree::list({{t.git, 2}}));
    t.set(t.plots, Tree::list({{t.pandas, 1}}));
    t.app.ok("restore_backup", {{"id", backup["id"]}});
    EXPECT_EQ(t.edges(), backed_up);
}

TEST(Requirements, TheWipeTakesEveryEdgeAndItsRecoveryBringsThemBack) {
    Tree t;
    t.set(t.pandas, Tree::list({{t.python, 3}}));
    const json all = t.edges();
    t.app.ok("wipe_all_data");
    t.app.ok("restore_wipe_recovery", {{"password", password}});
    EXPECT_EQ(t.edges(), all);
    t.app.ok("wipe_all_data");
    t.app.ok("discard_wipe_recovery");
    t.app.ok("setup_master_password", {{"password", password}});
    EXPECT_EQ(t.edges(), json::array());
    // The same ids made anew carry no edge over either.
    EXPECT_EQ(t.refused(t.pandas, json::array()), "技能不存在");
}

}  // namespace
}  // namespace lumenvine
