// Notes versions: every writer of a skill's notes keeps the text it replaced, sealed; the kept
// number and age; restoring a version; kept deletes and the wipe.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/identity.hpp"
#include "fixture.hpp"
#include "models/export_document.hpp"

namespace lumenvine {
namespace {

using test::RawConnection;
using test::test_cipher;

// Fixture with one category and one skill. finish_migrations with the cipher must run first, or
// there is nowhere to keep versions.
class NoteVersions : public test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        ASSERT_TRUE(db().finish_migrations(test_cipher()));  // the table comes with the key steps
        category_ = make_category("语言");
        skill_ = make_skill(category_.id, "Rust");
    }

    // Keeps category and name, leaves progress and target absent, and sets the level; passing
    // nullopt clears the notes.
    void set_notes(const Skill& skill, std::optional<std::string> notes, int level = 1) {
        ASSERT_TRUE(
            db().update_skill(test_cipher(), {skill.id, skill.category_id, skill.name, level,
                                              std::nullopt, std::nullopt, std::move(notes)}));
    }
    // Texts of the skill's versions in the order get_note_versions returns, which is newest first.
    std::vector<std::string> texts(const std::string& skill_id) {
        std::vector<std::string> out;
        const auto versions = db().get_note_versions(test_cipher(), skill_id).value();
        for (const NoteVersion& v : versions) {
            out.push_back(v.notes);
        }
        return out;
    }
    // An absent skill gives "<no skill>", so a comparison fails with a readable value instead of
    // an empty one.
    std::string notes_of(const std::string& skill_id) {
        const auto skills = db().get_skills(test_cipher()).value();
        for (const Skill& s : skills) {
            if (s.id == skill_id) {
                return s.notes;
            }
        }
        return "<no skill>";
    }
    // A version planted with its saved_at `days` ago.
    void plant(RawConnection& raw, const std::string& skill_id, const std::string& id, int days) {
        // saved_at is `days` before now. The sealed notes value is the row's own id, so a
        // version's text tells whether it was planted old or new.
        const auto at = std::chrono::time_point_cast<std::chrono::nanoseconds>(
            std::chrono::system_clock::now() - std::chrono::days(days));
        ASSERT_EQ(raw.exec("INSERT INTO note_versions VALUES ('" + id + "', '" + skill_id + "', '" +
                           format_timestamp(at) + "', " +
                           test::sealed_sql("note_versions", id, "notes", id) + ")"),
                  "");
    }

    SkillCategory category_;
    Skill skill_;
};

TEST_F(NoteVersions, EachChangeKeepsTheTextItReplacedNewestFirst) {
    struct Edit {
        std::optional<std::string> notes;  // nullopt: the key left out, which clears the notes
        int level;
        std::vector<std::string> versions;  // afterwards, newest first
    };
    // Replacing an empty text keeps nothing, and so does a level-only edit. Clearing keeps the
    // cleared text.
    const std::vector<Edit> edits{
        {"first", 1, {}},                        // replaced the empty text: nothing kept
        {"second", 1, {"first"}},                //
        {"second", 3, {"first"}},                // the level only
        {"第三\n多行", 3, {"second", "first"}},  //
        {std::nullopt, 3, {"第三\n多行", "second", "first"}},  // cleared
        {"fourth", 3, {"第三\n多行", "second", "first"}},      // replaced the empty text
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
        SCOPED_TRACE(i);
        set_notes(skill_, edits[i].notes, edits[i].level);
        EXPECT_EQ(texts(skill_.id), edits[i].versions);
    }
    const auto versions = db().get_note_versions(test_cipher(), skill_.id).value();
    // Newest first means saved_at does not increase, and each version has its own id.
    for (std::size_t i = 1; i < versions.size(); ++i) {
        EXPECT_GE(versions[i - 1].saved_at, versions[i].saved_at);
        EXPECT_NE(versions[i - 1].id, versions[i].id);
    }
    EXPECT_EQ(db().get_note_versions(test_cipher(), "nope").error().display(), "未找到记录: nope");
    // Sealed at its own row: the stored value is no text, and moved to another row it fails.
    RawConnection raw(file());
    EXPECT_EQ(raw.column("SELECT DISTINCT typeof(notes) FROM note_versions"),
              std::vector<std::string>{"blob"});
    // Copies version 0's sealed value into version 1's row. Version 1 then no longer opens, and it
    // is left out of the list rather than failing the read: "second" disappears.
    ASSERT_EQ(raw.exec("UPDATE note_versions SET notes = (SELECT notes FROM note_versions "
                       "WHERE id = '" +
                       versions[0].id + "') WHERE id = '" + versions[1].id + "'"),
              "");
    EXPECT_EQ(texts(skill_.id), (std::vector<std::string>{"第三\n多行", "first"}));
}

// After a change, a skill keeps the newest 50 versions, or every version from the last 90 days if
// that number is larger.
TEST_F(NoteVersions, TheLastFiftyOrThoseOfNinetyDaysWhicheverKeepsMore) {
    struct Case {
        int old;           // planted 100 days ago
        int recent;        // planted 10 days ago
        std::size_t kept;  // after one more change
    };
    // Traces: {40, 20}: "current" plus 20 recent makes 21, leaving room for the 29 newest old
    // ones. {10, 55}: 56 recent exceed 50, so every old one goes. {3, 3}: seven versions, all
    // below the limit.
    const std::vector<Case> cases{
        {60, 0, 50},   // the newest 50: the new one and 49 old ones
        {0, 60, 61},   // all of the last 90 days
        {10, 55, 56},  // more than 50 recent ones: no old one stays
        {40, 20, 50},  // 21 recent ones and the 29 newest old ones
        {3, 3, 7},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Skill skill = make_skill(category_.id, "s" + std::to_string(i));
        // Replacing the empty text keeps nothing; "next" below then turns "current" into the
        // newest version.
        set_notes(skill, "current");
        RawConnection raw(file());
        for (int n = 0; n < cases[i].old; ++n) {
            plant(raw, skill.id, "old-" + std::to_string(i) + "-" + std::to_string(100 + n), 100);
        }
        for (int n = 0; n < cases[i].recent; ++n) {
            plant(raw, skill.id, "new-" + std::to_string(i) + "-" + std::to_string(100 + n), 10);
        }
        set_notes(skill, "next");
        const auto kept = texts(skill.id);
        ASSERT_EQ(kept.size(), cases[i].kept);
        EXPECT_EQ(kept.front(), "current");
        // Recent versions are the ones planted with a "new-" id plus "current".
        const auto recent = std::count_if(kept.begin(), kept.end(), [](const std::string& t) {
            return t.starts_with("new-") || t == "current";
        });
        EXPECT_EQ(recent, cases[i].recent + 1) << "every recent one stays";
    }
    // skill_ was never edited, so it has no versions even though other skills were pruned.
    EXPECT_EQ(texts(skill_.id), std::vector<std::string>{}) << "pruning is per skill";
}

TEST_F(NoteVersions, RestoringAVersionKeepsTheTextItReplaces) {
    set_notes(skill_, "a");
    set_notes(skill_, "b");
    set_notes(skill_, "c");
    const auto versions = db().get_note_versions(test_cipher(), skill_.id).value();
    ASSERT_EQ(texts(skill_.id), (std::vector<std::string>{"b", "a"}));
    const std::string before = db().get_skills(test_cipher()).value().front().updated_at;
    // versions[1] is "a". Restoring it is itself a change, so the replaced "c" is kept and
    // updated_at moves forward.
    ASSERT_TRUE(db().restore_note_version(test_cipher(), versions[1].id));
    EXPECT_EQ(notes_of(skill_.id), "a");
    EXPECT_EQ(texts(skill_.id), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_GT(db().get_skills(test_cipher()).value().front().updated_at, before);
    EXPECT_EQ(db().restore_note_version(test_cipher(), "nope").error().display(),
              "未找到记录: nope");
}

TEST_F(NoteVersions, ImportAndSyncKeepTheTextsTheyReplace) {
    set_notes(skill_, "mine");
    // Re-read so that imported carries the stored updated_at and other fields, and only the notes
    // differ.
    Skill imported = db().get_skills(test_cipher()).value().front();
    imported.notes = "from the file";
    const auto document = write_export_document({category_}, {imported}).value();
    ASSERT_TRUE(db().import_data(test_cipher(), document));
    EXPECT_EQ(texts(skill_.id), std::vector<std::string>{"mine"});
    // The notes already equal the file's, so nothing is replaced and nothing is kept.
    ASSERT_TRUE(db().import_data(test_cipher(), document));  // the same again: nothing new
    EXPECT_EQ(texts(skill_.id), std::vector<std::string>{"mine"});

    Skill synced = imported;
    synced.notes = "from the other device";
    // The synced skill sits in the second list of LocalChanges; replacing its notes keeps "from
    // the file".
    ASSERT_TRUE(db().apply_synced(test_cipher(), LocalChanges{{}, {synced}, {}, {}, {}}));
    EXPECT_EQ(texts(skill_.id), (std::vector<std::string>{"from the file", "mine"}));
}

TEST_F(NoteVersions, DeletesTakeThemAlongAndTheUndoBringsThemBack) {
    set_notes(skill_, "a");
    set_notes(skill_, "b");
    const Skill other = make_skill(category_.id, "Go");
    set_notes(other, "x");
    set_notes(other, "y");
    const auto of_skill = db().get_note_versions(test_cipher(), skill_.id).value();
    const auto of_other = db().get_note_versions(test_cipher(), other.id).value();

    // Deleting the skill makes its versions unreachable and removes them from note_versions.
    ASSERT_TRUE(db().delete_skill(skill_.id));
    EXPECT_EQ(db().get_note_versions(test_cipher(), skill_.id).error().display(),
              "未找到记录: " + skill_.id);
    RawConnection raw(file());
    EXPECT_EQ(raw.column("SELECT COUNT(*) FROM note_versions WHERE skill_id = '" + skill_.id + "'"),
              std::vector<std::string>{"0"});
    ASSERT_TRUE(db().restore_deleted(test_cipher(), skill_.id));
    // The undo brings the versions back equal, ids and times included.
    EXPECT_EQ(db().get_note_versions(test_cipher(), skill_.id).value(), of_skill);

    // A category delete takes the versions of every skill in it, and its undo returns all of them
    // together with the notes.
    ASSERT_TRUE(db().delete_category(category_.id));
    EXPECT_EQ(raw.column("SELECT COUNT(*) FROM note_versions"), std::vector<std::string>{"0"});
    ASSERT_TRUE(db().restore_deleted(test_cipher(), category_.id));
    EXPECT_EQ(db().get_note_versions(test_cipher(), skill_.id).value(), of_skill);
    EXPECT_EQ(db().get_note_versions(test_cipher(), other.id).value(), of_other);
    EXPECT_EQ(notes_of(skill_.id), "b");

    // A kept skill that is there again (as a restored backup would put it) keeps what it holds
    // now before the undo replaces it.
    ASSERT_TRUE(db().delete_skill(other.id));
    // Puts the kept skill back into skills directly, with its kept columns. The edit that follows
    // keeps "y" as a version.
    ASSERT_EQ(raw.exec("INSERT INTO skills SELECT id, category_id, name, level, progress, "
                       "target_level, notes, started_at, updated_at FROM deleted_skills "
                       "WHERE item_id = '" +
                       other.id + "'"),
              "");
    set_notes(other, "written meanwhile");
    ASSERT_TRUE(db().restore_deleted(test_cipher(), other.id));
    // The undo restores the kept "y" and keeps "written meanwhile", the text it replaced, as the
    // newest version.
    EXPECT_EQ(notes_of(other.id), "y");
    EXPECT_EQ(texts(other.id).front(), "written meanwhile");
}

TEST_F(NoteVersions, TheWipeRemovesThemAndTheirKeptDeletes) {
    set_notes(skill_, "a");
    set_notes(skill_, "b");
    const Skill other = make_skill(category_.id, "Go");
    set_notes(other, "x");
    set_notes(other, "y");
    ASSERT_TRUE(db().delete_skill(other.id));
    ASSERT_TRUE(db().wipe_all());
    RawConnection raw(file());
    // Both the live versions and the deleted skill's kept versions are gone.
    EXPECT_EQ(raw.column("SELECT (SELECT COUNT(*) FROM note_versions) + "
                         "(SELECT COUNT(*) FROM deleted_note_versions)"),
              std::vector<std::string>{"0"});
}

TEST_F(NoteVersions, AFileBeforeItsFirstUnlockKeepsNoneAndFailsNothing) {
    db_.reset();
    // A fresh file opened without finish_migrations, so the versions table is not set up.
    std::filesystem::remove(file());
    auto opened = Database::open(file());
    ASSERT_TRUE(opened);
    db_ = std::make_unique<Database>(std::move(*opened));
    const Skill skill = make_skill(make_category("c").id, "s");
    set_notes(skill, "a");
    set_notes(skill, "b");
    // Edits still succeed and get_note_versions returns an empty list instead of an error.
    EXPECT_EQ(texts(skill.id), std::vector<std::string>{});
    ASSERT_TRUE(db().wipe_all());
}

}  // namespace
}  // namespace lumenvine
