// The skill history: which changes write a row, reading it back, start-up backfill, and what
// takes it away.

#include <string>
#include <vector>

#include "db/database.hpp"
#include "fixture.hpp"

namespace lumenvine {
namespace {

using test::DatabaseTest;
using test::RawConnection;

// The three numbers a history row tracks, without its timestamp, so an expected sequence can be
// written as plain triples; the defaulted == compares all three.
struct Values {
    std::int32_t level;
    std::int32_t progress;
    std::int32_t target_level;

    friend bool operator==(const Values&, const Values&) = default;
};

// Drops recorded_at from each entry and keeps the order, so a whole history compares against a
// list of triples.
std::vector<Values> values_of(const std::vector<SkillHistoryEntry>& history) {
    std::vector<Values> out;
    for (const auto& entry : history) {
        out.push_back({entry.level, entry.progress, entry.target_level});
    }
    return out;
}

// One skill goes through cumulative updates, each request differing from the one before in a
// single respect, so whether a row appears is down to that field alone.
TEST_F(DatabaseTest, LevelProgressAndTargetChangesAreRecordedOtherEditsAreNot) {
    const auto languages = make_category("语言");
    const auto music = make_category("音乐");
    // Creating the skill writes the first row, {2, 10, 5}, stamped with the skill's own
    // updated_at.
    const auto created = db().create_skill(test::test_cipher(),
                                           {languages.id, "Rust", 2, 10, 5, std::string("notes")})
                             .value();
    ASSERT_EQ(values_of(db().get_skill_history(created.id).value()),
              (std::vector<Values>{{2, 10, 5}}));
    EXPECT_EQ(db().get_skill_history(created.id).value().front().recorded_at, created.updated_at);

    struct Case {
        const char* what;
        UpdateSkillRequest req;
        bool recorded;
    };
    const std::string& id = created.id;
    // Only level, progress and target write a row; name, notes and category do not. The last two
    // cases show that absent fields become 1, 0, 5 and "", which is a change from 3, 60, 8, and
    // that writing those same values explicitly adds nothing.
    const std::vector<Case> cases{
        {"name", {id, languages.id, "Rust 2024", 2, 10, 5, "notes"}, false},
        {"notes", {id, languages.id, "Rust 2024", 2, 10, 5, "more"}, false},
        {"category", {id, music.id, "Rust 2024", 2, 10, 5, "more"}, false},
        {"level", {id, music.id, "Rust 2024", 3, 10, 5, "more"}, true},
        {"progress", {id, music.id, "Rust 2024", 3, 60, 5, "more"}, true},
        {"target level", {id, music.id, "Rust 2024", 3, 60, 8, "more"}, true},
        {"absent fields take the defaults", {id, music.id, "Rust", {}, {}, {}, {}}, true},
        {"the same values again", {id, music.id, "Rust", 1, 0, 5, ""}, false},
    };
    std::vector<Values> expected{{2, 10, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(db().update_skill(test::test_cipher(), c.req).has_value());
        if (c.recorded) {
            // These value_or defaults mirror what an absent field becomes. For "absent fields take
            // the defaults" the expected row is {1, 0, 5}.
            expected.push_back({c.req.level.value_or(1), c.req.progress.value_or(0),
                                c.req.target_level.value_or(5)});
        }
        const auto history = db().get_skill_history(id).value();
        EXPECT_EQ(values_of(history), expected);
        // Each row is stamped with the update that wrote it.
        if (c.recorded) {
            // Only one skill exists, so front() is the one that was just updated.
            const auto skills = db().get_skills(test::test_cipher()).value();
            EXPECT_EQ(history.back().recorded_at, skills.front().updated_at);
        }
    }
    const auto history = db().get_skill_history(id).value();
    // Rows come back oldest first; equal stamps are allowed, so the check uses <=.
    for (std::size_t i = 1; i < history.size(); ++i) {
        EXPECT_LE(history[i - 1].recorded_at, history[i].recorded_at);
    }
}

// Three refused writes: an unknown category on update, an unknown skill id, and a create under an
// unknown category. None of them leaves a row.
TEST_F(DatabaseTest, FailedChangesWriteNoHistory) {
    const auto category = make_category("a");
    const auto skill = make_skill(category.id, "x", 1);
    // A category that does not exist: the update is refused, and so is its history row.
    EXPECT_EQ(
        db().update_skill(test::test_cipher(), {skill.id, "no such category", "x", 4, 0, 5, ""})
            .error()
            .display(),
        "数据库错误: FOREIGN KEY constraint failed");
    EXPECT_EQ(db().update_skill(test::test_cipher(), {"missing", category.id, "x", 4, 0, 5, ""})
                  .error()
                  .display(),
              "未找到记录: missing");
    EXPECT_TRUE(db().create_skill(test::test_cipher(), {"no such category", "y", 1, 0, 5, ""})
                    .error()
                    .is<error::Database>());
    // The raw count covers the whole table, so the single row left is the one make_skill wrote.
    RawConnection raw(file());
    EXPECT_EQ(raw.column("SELECT COUNT(*) FROM skill_history"), std::vector<std::string>{"1"});
    // History for an unknown skill is an error, not an empty list.
    EXPECT_EQ(db().get_skill_history("missing").error().display(), "未找到记录: missing");
}

// Count trace: a, b and c each get a creation row, and the update of a adds one, giving 4.
// Deleting b takes its row (3), and deleting category "dropped" takes c with its row (2). a keeps
// both of its rows, and the wipe empties the table.
TEST_F(DatabaseTest, HistoryGoesWithItsSkillAndWithTheWipe) {
    const auto kept = make_category("kept");
    const auto dropped = make_category("dropped");
    const auto a = make_skill(kept.id, "a");
    const auto b = make_skill(kept.id, "b");
    make_skill(dropped.id, "c");
    ASSERT_TRUE(
        db().update_skill(test::test_cipher(), {a.id, kept.id, "a", 2, 0, 5, ""}).has_value());
    RawConnection raw(file());
    // The lambda runs the query again on each call; front() is the single COUNT value.
    const auto count = [&] { return raw.column("SELECT COUNT(*) FROM skill_history").front(); };
    EXPECT_EQ(count(), "4");

    ASSERT_TRUE(db().delete_skill(b.id).has_value());
    EXPECT_EQ(count(), "3");
    ASSERT_TRUE(db().delete_category(dropped.id).has_value());
    EXPECT_EQ(count(), "2");
    EXPECT_EQ(db().get_skill_history(a.id).value().size(), 2U);
    ASSERT_TRUE(db().wipe_all().has_value());
    EXPECT_EQ(count(), "0");
}

TEST_F(DatabaseTest, SkillsWithoutHistoryGetOneRowAtStart) {
    const auto category = make_category("a");
    const auto recorded = make_skill(category.id, "recorded", 2);
    // Closes the Database so that the raw connection can write the file on its own.
    db_.reset();
    {
        // Rows as a file from before the history holds them.
        RawConnection raw(file());
        // The column order is id, category_id, name, level, progress, target_level, notes,
        // started_at, updated_at. The row gets no history row.
        ASSERT_EQ(raw.exec("INSERT INTO skills VALUES ('old', '" + category.id +
                           "', 'old', 4, 70, 6, '', '2023-01-01T00:00:00+00:00', "
                           "'2023-03-04T05:06:07.890+00:00')"),
                  "");
    }
    // Opening twice shows the backfill happens once: on the second start "old" still has one row,
    // and the skill that already had history gets no extra row.
    for (int start = 0; start < 2; ++start) {
        auto reopened = Database::open(file());
        ASSERT_TRUE(reopened) << reopened.error().debug();
        const auto history = reopened->get_skill_history("old").value();
        ASSERT_EQ(history.size(), 1U) << "start " << start;
        // The backfilled row copies the skill's current level, progress and target, and takes
        // updated_at as recorded_at.
        EXPECT_EQ(history.front(), (SkillHistoryEntry{4, 70, 6, "2023-03-04T05:06:07.890+00:00"}));
        EXPECT_EQ(reopened->get_skill_history(recorded.id).value().size(), 1U);
    }
}

}  // namespace
}  // namespace lumenvine
