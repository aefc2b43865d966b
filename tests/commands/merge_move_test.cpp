/*
 * These tests check merging categories, and moving and deleting several skills at once, all
 * through the command table. The driver's ok runs commands expected to succeed and refused returns
 * the refusal text. category_with seeds categories whose first skill carries two history rows, and
 * skills_of reads one category's skill ids back in list order. Whole-store snapshots from
 * everything are compared before and after each step. They show that a refused or locked command
 * writes nothing, and that the undo paths bring the same tree back: restore plus move, single
 * restores, or a backup restore. everything_but_times drops the updated_at stamps that a move
 * changes.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/app_driver.hpp"

namespace lumenvine {
namespace {

using nlohmann::json;

class MergeMove : public ::testing::Test, protected test::AppDriver {
protected:
    MergeMove() : AppDriver("lumenvine-merge", "pw") {}

    // A category with `skills` skills, the first changed once (two history rows).
    std::string category_with(std::string_view name, int skills) {
        // The category is created first, because every skill request names its id.
        const json category = ok("create_category", {{"req", {{"name", name}}}});
        for (int i = 0; i < skills; ++i) {
            json skill = ok("create_skill", {{"req",
                                              {{"category_id", category["id"]},
                                               {"name", std::string(name) + std::to_string(i)},
                                               {"notes", "notes " + std::to_string(i)}}}});
            // Only skill 0 is changed. Its creation answer is reused as the update request with
            // level 4, after started_at and updated_at are removed from it.
            if (i == 0) {
                skill["level"] = 4;
                skill.erase("started_at");
                skill.erase("updated_at");
                ok("update_skill", {{"req", skill}});
            }
        }
        return category["id"];
    }

    // Keeps the order in which get_skills lists the skills. Callers compare whole vectors, such as
    // the single {ids[1]} left behind after a move.
    std::vector<std::string> skills_of(const std::string& category_id) {
        std::vector<std::string> ids;
        for (const json& skill : ok("get_skills")) {
            if (skill["category_id"] == category_id) {
                ids.push_back(skill["id"]);
            }
        }
        return ids;
    }

    // What an undo must bring back; a move stamps the skills it moves, so their times differ.
    json everything_but_times() {
        json all = everything();
        for (json& skill : all["skills"]) {
            skill.erase("updated_at");
        }
        return all;
    }
};

// The target shares the source's name, so the merge can only work by id. Other is a bystander that
// must keep its one skill. After the merge, two categories are listed and the target holds 3 + 1 =
// 4 skills.
TEST_F(MergeMove, AMergeMovesEverySkillAndKeepsTheEmptiedCategoryForUndo) {
    const std::string source = category_with("烹饪 Cooking", 3);
    const std::string target = category_with("烹饪 Cooking", 1);
    const std::string other = category_with("其他", 1);
    const std::vector<std::string> moved = skills_of(source);
    // Taken after all setup and without updated_at, because the merge stamps each skill it moves.
    const json before = everything_but_times();

    EXPECT_EQ(ok("merge_categories", {{"id", source}, {"target_id", target}}), json());
    const json categories = ok("get_categories");
    ASSERT_EQ(categories.size(), 2U);
    EXPECT_EQ(skills_of(source), std::vector<std::string>());
    EXPECT_EQ(skills_of(target).size(), 4U);
    EXPECT_EQ(skills_of(other).size(), 1U);
    // Skill 0 has two history rows, and the merge must keep every row under each moved skill's id.
    for (const std::string& id : moved) {
        EXPECT_EQ(ok("get_skill_history", {{"id", id}}), before["history"][id]) << "history stays";
    }
    // The emptied source is kept as a deleted category with a count of 0 skills, because its
    // skills left it before it was kept.
    const json listed = ok("list_deleted");
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0]["id"], source);
    EXPECT_EQ(listed[0]["kind"], "category");
    EXPECT_EQ(listed[0]["skills"], 0);

    // The page's undo: the category back, then its skills moved back into it.
    ok("restore_deleted", {{"id", source}});
    // The restore comes first, because this move names source as its target.
    ok("move_skills", {{"ids", moved}, {"category_id", source}});
    EXPECT_EQ(everything_but_times(), before);
}

// Two of the three skills move out and back. Then a single delete_skills call removes two of them,
// and each is restored alone. Only updated_at may differ from the start.
TEST_F(MergeMove, SeveralSkillsMoveOrGoAsOneStep) {
    const std::string from = category_with("甲", 3);
    const std::string to = category_with("乙", 0);
    const std::vector<std::string> ids = skills_of(from);
    const json before = everything();

    ok("move_skills", {{"ids", {ids[0], ids[2]}}, {"category_id", to}});
    EXPECT_EQ(skills_of(from), std::vector<std::string>({ids[1]}));
    EXPECT_EQ(skills_of(to).size(), 2U);
    for (const json& skill : ok("get_skills")) {
        if (skill["id"] == ids[0]) {
            // A moved skill gets a later stamp while its other fields, such as notes, stay as they
            // were.
            EXPECT_GT(skill["updated_at"], before["skills"][0]["updated_at"]) << "stamped";
            EXPECT_EQ(skill["notes"], "notes 0");
        }
    }
    ok("move_skills", {{"ids", {ids[0], ids[2]}}, {"category_id", from}});

    // The unknown id "gone-already" is not refused here, whereas move_skills refuses a list
    // holding an unknown id. ids[0] and ids[1] go, leaving only ids[2] in from.
    ok("delete_skills", {{"ids", {ids[0], ids[1], "gone-already"}}});
    EXPECT_EQ(skills_of(from), std::vector<std::string>({ids[2]}));
    EXPECT_EQ(ok("list_deleted").size(), 2U) << "each kept as its own delete";
    ok("restore_deleted", {{"id", ids[0]}});
    ok("restore_deleted", {{"id", ids[1]}});
    json after = everything();
    json expected = before;
    // Both sides drop updated_at, because the moves and restores stamp skills anew.
    for (json* all : {&after, &expected}) {
        for (json& skill : (*all)["skills"]) {
            skill.erase("updated_at");
        }
    }
    EXPECT_EQ(after, expected);
}

// The snapshot is checked after every case, so any partial write by a refused command would show.
// For example, a move holding one real skill and "nope" must leave that skill where it was. The
// empty list_deleted at the end shows that no refused merge kept a category.
TEST_F(MergeMove, RefusalsChangeNothing) {
    const std::string from = category_with("甲", 2);
    const std::string to = category_with("乙", 1);
    const std::string skill = skills_of(from)[0];
    const json before = everything();
    struct Case {
        const char* command;
        json args;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"merge_categories",
         {{"id", from}, {"target_id", from}},
         "invalid args `target_id` for command `merge_categories`: a category cannot be merged "
         "into itself"},
        {"merge_categories", {{"id", from}, {"target_id", "nope"}}, "未找到记录: nope"},
        {"merge_categories", {{"id", "nope"}, {"target_id", to}}, "未找到记录: nope"},
        {"merge_categories",
         {{"id", from}},
         "invalid args `target_id` for command `merge_categories`: command merge_categories "
         "missing required key target_id"},
        {"move_skills", {{"ids", {skill}}, {"category_id", "nope"}}, "未找到记录: nope"},
        {"move_skills", {{"ids", {skill, "nope"}}, {"category_id", to}}, "未找到记录: nope"},
        {"move_skills",
         {{"ids", skill}, {"category_id", to}},
         "invalid args `ids` for command `move_skills`: expected an array of strings, found a "
         "string"},
        {"delete_skills",
         {{"ids", {skill, 7}}},
         "invalid args `ids` for command `delete_skills`: expected an array of strings, found an "
         "array holding the integer 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(refused(c.command, c.args), c.text);
        EXPECT_EQ(everything(), before);
    }
    EXPECT_EQ(ok("list_deleted"), json::array());
}

// Each of the three commands is refused with the lock text. The snapshot is read only after
// unlocking with the driver's password.
TEST_F(MergeMove, LockedTheyStoreNothing) {
    const std::string from = category_with("甲", 2);
    const std::string to = category_with("乙", 0);
    const std::vector<std::string> ids = skills_of(from);
    const json before = everything();
    ok("lock");
    EXPECT_EQ(refused("merge_categories", {{"id", from}, {"target_id", to}}), "应用已锁定");
    EXPECT_EQ(refused("move_skills", {{"ids", ids}, {"category_id", to}}), "应用已锁定");
    EXPECT_EQ(refused("delete_skills", {{"ids", ids}}), "应用已锁定");
    ok("unlock", {{"password", "pw"}});
    EXPECT_EQ(everything(), before);
}

// This snapshot keeps its timestamps, so the restore must bring back even the stamps that the
// merge changed.
TEST_F(MergeMove, ABackupFromBeforeAMergeGivesTheTreeBack) {
    const std::string from = category_with("甲", 2);
    const std::string to = category_with("乙", 1);
    const json before = everything();
    const json backup = ok("create_backup");
    ok("merge_categories", {{"id", from}, {"target_id", to}});
    // After the merge, to holds its own skill plus the two moved in, and this call deletes all
    // three.
    ok("delete_skills", {{"ids", skills_of(to)}});
    EXPECT_EQ(ok("get_skills"), json::array());

    ok("restore_backup", {{"id", backup["id"]}});
    EXPECT_EQ(everything(), before);
}

}  // namespace
}  // namespace lumenvine
