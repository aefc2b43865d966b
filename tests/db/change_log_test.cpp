// The change log against a whole read: whatever the writers do, the records whose values differ
// between two whole reads (what a sync finds by reading everything) are among those get_changes
// names, each told as stored; the ones it names beyond them were written with the same values.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace lumenvine::test {
namespace {

// A snapshot of every category and skill as the database returns them, keyed by id, so two
// snapshots can be compared record by record.
struct WholeRead {
    std::map<std::string, SkillCategory> categories;
    std::map<std::string, Skill> skills;
};

// Reads through the public getters with the test cipher, so records are compared in their opened
// form; value() assumes both reads succeed.
WholeRead read_all(const Database& db) {
    WholeRead read;
    auto categories = db.get_categories(test_cipher()).value();
    for (SkillCategory& c : categories) {
        read.categories[c.id] = std::move(c);
    }
    auto skills = db.get_skills(test_cipher()).value();
    for (Skill& s : skills) {
        read.skills[s.id] = std::move(s);
    }
    return read;
}

// Collects ids whose record vanished, differs by operator==, or newly appeared between the two
// snapshots; category and skill ids share the one output set.
template <class Record>
void add_differences(const std::map<std::string, Record>& before,
                     const std::map<std::string, Record>& after, std::set<std::string>& out) {
    for (const auto& [id, record] : before) {
        const auto now = after.find(id);
        if (now == after.end() || !(now->second == record)) {
            out.insert(id);
        }
    }
    for (const auto& [id, record] : after) {
        if (!before.contains(id)) {
            out.insert(id);
        }
    }
}

class ChangeLog : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        ASSERT_TRUE(db().finish_migrations(test_cipher()));  // the log comes with the last steps
    }

    // A fixed seed makes every run perform the same writes, so a failing round can be reproduced.
    std::mt19937 random{26};

    // Uniform in [0, below); below must be at least 1.
    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); }
    template <class Map>
    std::string any_id(const Map& records) {
        auto at = records.begin();
        // Walks a random number of steps into the ordered map, so the map must not be empty; with
        // 6 records it stops on one of positions 0 to 5.
        std::advance(at, pick(static_cast<int>(records.size())));
        return at->first;
    }

    // One write of a random kind, by a random writer.
    void write_something(const WholeRead& now) {
        const FieldCipher& cipher = test_cipher();
        // With no category, only case 0 is chosen, because cases 1 and 4 and the default pick a
        // category id from the snapshot.
        const int kind = now.categories.empty() ? 0 : pick(8);
        switch (kind) {
            case 0:
                make_category("c" + std::to_string(pick(1000)));
                break;
            case 1:
                // Names come from only five values, so repeated skill names within a category do
                // occur.
                make_skill(any_id(now.categories), "s" + std::to_string(pick(5)), 1 + pick(5));
                break;
            case 2:
                if (!now.skills.empty()) {
                    const Skill& s = now.skills.at(any_id(now.skills));
                    // Sometimes the same values again: a write that changes nothing.
                    const int level = pick(2) == 0 ? s.level : 1 + pick(5);
                    ASSERT_TRUE(db().update_skill(cipher, {s.id, s.category_id, s.name, level,
                                                           s.progress, s.target_level, s.notes}));
                }
                break;
            case 3:
                if (!now.skills.empty()) {
                    ASSERT_TRUE(db().delete_skill(any_id(now.skills)));
                }
                break;
            case 4:
                ASSERT_TRUE(db().delete_category(any_id(now.categories)));
                break;
            case 5: {
                // Picks one record that list_deleted still keeps and tries to bring it back; the
                // result is deliberately ignored.
                const auto kept = db().list_deleted(cipher).value();
                if (!kept.empty()) {
                    // A skill of a category that is gone is refused; that writes nothing.
                    static_cast<void>(db().restore_deleted(
                        cipher,
                        kept[static_cast<std::size_t>(pick(static_cast<int>(kept.size())))].id));
                }
                break;
            }
            case 6: {
                // Exports everything and imports it straight back, so the log may name records
                // whose values did not change.
                const std::string document = db().export_data(cipher).value();
                ASSERT_TRUE(db().import_data(cipher, document));
                break;
            }
            default: {
                // Acts like changes arriving from a sync: one category renamed by an appended
                // quote and possibly one skill deleted, applied in a single apply_synced call.
                LocalChanges synced;
                SkillCategory put = now.categories.at(any_id(now.categories));
                put.name += "'";
                synced.put_categories.push_back(put);
                if (!now.skills.empty()) {
                    synced.delete_skills.push_back(any_id(now.skills));
                }
                ASSERT_TRUE(db().apply_synced(cipher, synced));
                break;
            }
        }
    }
};

TEST_F(ChangeLog, NamesEveryRecordAWholeReadFindsChangedAndNothingElseThatChanged) {
    for (int i = 0; i < 6; ++i) {
        make_skill(make_category("起" + std::to_string(i)).id, "技");
    }
    // Revision 0 asks from the start; only the returned revision is kept, as the starting point
    // for round 0.
    std::int64_t since = db().get_changes(test_cipher(), 0).value().revision;
    WholeRead before = read_all(db());
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int writes = 1 + pick(4);
        for (int w = 0; w < writes; ++w) {
            // Each write gets a fresh whole read, so the ids it picks exist at that moment.
            write_something(read_all(db()));
        }
        const RecordChanges changes = db().get_changes(test_cipher(), since).value();
        // Every round must get an incremental answer from since, not a full listing.
        ASSERT_FALSE(changes.full);
        const WholeRead after = read_all(db());

        std::set<std::string> differ;
        add_differences(before.categories, after.categories, differ);
        add_differences(before.skills, after.skills, differ);
        // Ids reported as deleted count as named, alongside those returned with their current
        // values.
        std::set<std::string> named(changes.deleted.begin(), changes.deleted.end());
        for (const SkillCategory& c : changes.categories) {
            named.insert(c.id);
            EXPECT_EQ(after.categories.at(c.id), c) << "told as stored";
        }
        for (const Skill& s : changes.skills) {
            named.insert(s.id);
            EXPECT_EQ(after.skills.at(s.id), s) << "told as stored";
        }
        // Every difference must be named; names without a difference are allowed, for writes that
        // repeated stored values.
        for (const std::string& id : differ) {
            EXPECT_TRUE(named.contains(id)) << id << " changed but was not told";
        }
        for (const std::string& id : changes.deleted) {
            EXPECT_FALSE(after.categories.contains(id) || after.skills.contains(id))
                << id << " told as deleted but is there";
        }
        // The next round asks only for changes after this revision and compares against this
        // round's read.
        since = changes.revision;
        before = after;
    }
}

}  // namespace
}  // namespace lumenvine::test
