// Rounds of two devices, each with its own folder; the test plays the sync tool, copying files
// between the folders late, shuffled, twice, truncated and under renamed names.

#include "sync/sync_round.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "sync_fixtures.hpp"

namespace lumenvine::sync {
namespace {

namespace fs = std::filesystem;
using test::category;
using test::device;
using test::skill;

using test::day_ms;
using test::start_ms;

struct Device {
    lumenvine::test::TempDir folder{"sync-round"};
    DeviceSyncState state;
    std::int64_t wall_offset = 0;

    [[nodiscard]] FolderPaths paths() const { return FolderPaths(folder.path()); }

    void edit(const RecordKey& key, const FieldValues& values, std::int64_t wall) {
        HybridClock clock(state.device, state.clock);
        if (auto change = state.replica.record_local(key, values, clock, wall + wall_offset)) {
            state.pending.records.push_back(*change);
        }
        state.clock = clock.last();
    }
    void remove(const RecordKey& key, std::int64_t wall) {
        HybridClock clock(state.device, state.clock);
        if (auto tombstone = state.replica.delete_local(key, clock, wall + wall_offset)) {
            state.pending.tombstones.push_back(*tombstone);
        }
        state.clock = clock.last();
    }
    void history(const HistoryRow& row) {
        if (state.replica.add_history(row)) {
            state.pending.history.push_back(row);
        }
    }
    SyncRound sync(std::int64_t wall) {
        auto round = run_sync_round(paths(), state, wall + wall_offset);
        EXPECT_TRUE(round) << round.error().debug();
        return round ? *round : SyncRound{};
    }
};

// Two devices in one set, each with its own copy of the folder.
class SyncRounds : public ::testing::Test {
protected:
    Device a;
    Device b;
    std::mt19937 random{17};

    void SetUp() override {
        const SyncSet set = *new_sync_set();
        const auto header = *write_set_header(set, "pw");
        for (Device* d : {&a, &b}) {
            d->state.set = set;
            d->state.header = header;
        }
        a.state.device = device(0xA);
        b.state.device = device(0xB);
    }

    // The sync tool's work: every file of `from`'s folder that `to` lacks, in shuffled order,
    // some twice, some first arriving cut short or under a renamed copy.
    void carry(const Device& from, const Device& to) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(from.paths().devices())) {
            if (entry.is_regular_file()) {
                files.push_back(fs::relative(entry.path(), from.paths().root));
            }
        }
        std::shuffle(files.begin(), files.end(), random);
        for (const fs::path& file : files) {
            const fs::path target = to.paths().root / file;
            if (fs::exists(target)) {
                continue;
            }
            const std::string bytes = lumenvine::test::read_file(from.paths().root / file);
            lumenvine::test::write_file(target.parent_path() / (target.stem().string() + " (1)" +
                                                                target.extension().string()),
                                        bytes);
            lumenvine::test::write_file(target, bytes);
        }
    }

    // A file arrives cut short: skipped by this round, read whole by a later one.
    static void truncate_newest_change(const Device& owner, const Device& reader) {
        const fs::path dir = reader.paths().device(owner.state.device);
        const fs::path file = dir / change_file_name(owner.state.last_sequence);
        const std::string bytes = lumenvine::test::read_file(file);
        lumenvine::test::write_file(file, bytes.substr(0, bytes.size() / 2));
    }

    // The sync tool passes on deletes too: what `from` removed from its own device folder goes
    // from `to`'s copy of it.
    static void pass_on_deletes(const Device& from, const Device& to) {
        const fs::path own = from.paths().device(from.state.device);
        const fs::path copy = to.paths().device(from.state.device);
        std::vector<fs::path> gone;
        for (const auto& entry : fs::directory_iterator(copy)) {
            if (!fs::exists(own / entry.path().filename())) {
                gone.push_back(entry.path());
            }
        }
        for (const fs::path& file : gone) {
            fs::remove(file);
        }
    }

    void exchange(std::int64_t wall) {
        a.sync(wall);
        b.sync(wall);
        carry(a, b);
        carry(b, a);
        a.sync(wall);
        b.sync(wall);
    }
};

TEST_F(SyncRounds, BothSidesConvergeAndKeepWhatEachDid) {
    a.edit(category("c"), {{"name", std::string("编程")}, {"icon", std::string("📚")}}, start_ms);
    a.edit(skill("s"),
           {{"category_id", std::string("c")},
            {"name", std::string("Rust")},
            {"level", std::int64_t{1}}},
           start_ms);
    a.history({"s", 1, 0, 5, "t1"});
    exchange(start_ms + 10);
    ASSERT_EQ(a.state.replica, b.state.replica);

    // Concurrent: different fields of one skill, the same field of the category, history rows.
    a.edit(skill("s"),
           {{"category_id", std::string("c")},
            {"name", std::string("Rust 2024")},
            {"level", std::int64_t{1}}},
           start_ms + 100);
    b.edit(skill("s"),
           {{"category_id", std::string("c")},
            {"name", std::string("Rust")},
            {"level", std::int64_t{3}}},
           start_ms + 101);
    a.edit(category("c"), {{"name", std::string("A names it")}, {"icon", std::string("📚")}},
           start_ms + 102);
    b.edit(category("c"), {{"name", std::string("B names it")}, {"icon", std::string("📚")}},
           start_ms + 103);
    a.history({"s", 1, 0, 5, "t2"});
    b.history({"s", 3, 0, 5, "t3"});
    a.sync(start_ms + 200);
    b.sync(start_ms + 200);
    carry(a, b);
    truncate_newest_change(a, b);
    const SyncRound partial = b.sync(start_ms + 210);
    EXPECT_GE(partial.skipped, 1U);
    EXPECT_NE(a.state.replica, b.state.replica) << "the cut file was not applied";
    fs::remove(b.paths().device(a.state.device) / change_file_name(a.state.last_sequence));
    exchange(start_ms + 300);

    EXPECT_EQ(a.state.replica, b.state.replica);
    const FieldValues s = a.state.replica.values(skill("s"));
    EXPECT_EQ(s.at("name"), FieldValue(std::string("Rust 2024")));
    EXPECT_EQ(s.at("level"), FieldValue(std::int64_t{3}));
    EXPECT_EQ(a.state.replica.values(category("c")).at("name"),
              FieldValue(std::string("B names it")));
    EXPECT_EQ(a.state.replica.history().size(), 3U);
}

TEST_F(SyncRounds, ARecordWithATextOverItsSizeIsSkippedWholeAndTheRestApplies) {
    a.edit(category("c"), {{"name", std::string("编程")}, {"icon", std::string("📚")}}, start_ms);
    a.edit(skill("fits"), {{"category_id", std::string("c")}, {"name", std::string(200, 'n')}},
           start_ms);
    // Written by a device that took it before sizes were checked.
    a.edit(skill("long"),
           {{"category_id", std::string("c")},
            {"name", std::string("Rust")},
            {"notes", std::string(100'001, 'x')}},
           start_ms);
    a.edit(category("wide"), {{"name", std::string("绘画")}, {"icon", std::string(17, 'i')}},
           start_ms);
    a.sync(start_ms + 10);
    fs::create_directories(b.paths().devices());
    fs::copy(a.paths().devices(), b.paths().devices(), fs::copy_options::recursive);
    const SyncRound round = b.sync(start_ms + 20);

    EXPECT_EQ(round.skipped, 2U);
    EXPECT_TRUE(b.state.replica.visible(category("c")));
    EXPECT_TRUE(b.state.replica.visible(skill("fits")));
    EXPECT_EQ(b.state.replica.find(skill("long")), nullptr) << "nothing of it, not even its name";
    EXPECT_EQ(b.state.replica.find(category("wide")), nullptr);
    EXPECT_FALSE(round.merged.changed_records.contains(skill("long")));
}

TEST_F(SyncRounds, DeletesHoldAgainstOlderEditsAndYieldToNewerOnes) {
    a.edit(category("c"), {{"name", std::string("c")}}, start_ms);
    a.edit(skill("s"), {{"category_id", std::string("c")}, {"level", std::int64_t{1}}}, start_ms);
    exchange(start_ms + 10);

    b.edit(skill("s"), {{"category_id", std::string("c")}, {"level", std::int64_t{2}}},
           start_ms + 100);
    a.remove(skill("s"), start_ms + 200);
    exchange(start_ms + 300);
    EXPECT_FALSE(a.state.replica.visible(skill("s")));
    EXPECT_FALSE(b.state.replica.visible(skill("s")));

    // Brought back on A, then deleted there again, while B, not yet told, edits it later.
    a.edit(skill("s"), {{"category_id", std::string("c")}, {"level", std::int64_t{3}}},
           start_ms + 400);
    exchange(start_ms + 450);
    a.remove(skill("s"), start_ms + 600);
    a.sync(start_ms + 600);
    b.edit(skill("s"), {{"category_id", std::string("c")}, {"level", std::int64_t{5}}},
           start_ms + 700);
    exchange(start_ms + 800);
    for (const Device* d : {&a, &b}) {
        EXPECT_TRUE(d->state.replica.visible(skill("s")));
        EXPECT_EQ(d->state.replica.values(skill("s")).at("level"), FieldValue(std::int64_t{5}));
    }
    EXPECT_EQ(a.state.replica, b.state.replica);
}

TEST_F(SyncRounds, EmptyingTheFolderDeletesNothingAndPutsTheSetBack) {
    a.edit(category("c"), {{"name", std::string("c")}}, start_ms);
    exchange(start_ms + 10);
    const Replica before = b.state.replica;

    fs::remove_all(b.paths().root);
    const SyncRound round = b.sync(start_ms + 20);
    EXPECT_EQ(round.received, 0U);
    EXPECT_EQ(b.state.replica, before);
    EXPECT_TRUE(fs::exists(b.paths().header()));

    // A folder holding another set is refused, and nothing changes.
    const auto other = *write_set_header(*new_sync_set(), "pw");
    lumenvine::test::write_file(a.paths().header(), std::string(other.begin(), other.end()));
    const auto refused = run_sync_round(a.paths(), a.state, start_ms + 30);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "同步失败: 同步文件夹中的同步集已更换");
}

TEST_F(SyncRounds, AClockADayAheadLosesToEditsMadeAfterSeeingIt) {
    b.wall_offset = day_ms;
    a.edit(category("c"), {{"name", std::string("first")}}, start_ms);
    exchange(start_ms + 10);
    b.edit(category("c"), {{"name", std::string("from the fast clock")}}, start_ms + 20);
    exchange(start_ms + 30);
    a.edit(category("c"), {{"name", std::string("later")}}, start_ms + 40);
    exchange(start_ms + 50);
    EXPECT_EQ(b.state.replica.values(category("c")).at("name"), FieldValue(std::string("later")));
    EXPECT_EQ(a.state.replica, b.state.replica);
}

TEST_F(SyncRounds, ANewDeviceReadsTheSnapshotAndTheFilesAfterIt) {
    for (std::uint64_t i = 0; i < snapshot_interval + 3; ++i) {
        a.edit(category("c" + std::to_string(i)), {{"name", std::string("n")}},
               start_ms + static_cast<std::int64_t>(i));
        a.sync(start_ms + static_cast<std::int64_t>(i));
    }
    EXPECT_EQ(a.state.snapshot_sequence, snapshot_interval);
    carry(a, b);
    const SyncRound round = b.sync(start_ms + 1000);
    EXPECT_EQ(b.state.replica, a.state.replica);
    EXPECT_EQ(round.received, snapshot_interval + 3) << "the snapshot's records, then three files";
    EXPECT_EQ(b.state.progress[a.state.device].contiguous, a.state.last_sequence);
    EXPECT_EQ(round.devices, 2U);
}

TEST_F(SyncRounds, TheFolderHoldsNoTypedText) {
    a.edit(category("c"),
           {{"name", std::string("MARKER-秘密")}, {"icon", std::string("MARKER-icon")}}, start_ms);
    a.history({"s", 1, 0, 5, "MARKER-time"});
    for (std::uint64_t i = 0; i < snapshot_interval; ++i) {
        a.edit(skill("s"),
               {{"category_id", std::string("c")}, {"notes", "MARKER notes " + std::to_string(i)}},
               start_ms + static_cast<std::int64_t>(i));
        a.sync(start_ms + static_cast<std::int64_t>(i));
    }
    for (const auto& entry : fs::recursive_directory_iterator(a.paths().root)) {
        if (entry.is_regular_file()) {
            const std::string bytes = lumenvine::test::read_file(entry.path());
            EXPECT_EQ(bytes.find("MARKER"), std::string::npos) << entry.path();
            EXPECT_EQ(bytes.find("SQLite format"), std::string::npos) << entry.path();
        }
    }
}

static bool has_change_file(const Device& owner, std::uint64_t sequence) {
    return fs::exists(owner.paths().device(owner.state.device) / change_file_name(sequence));
}

// A device prunes its own change files once its snapshot covers them and the other device's
// snapshot says it has applied them, never before; a device that joins afterwards still gets
// everything, from the snapshots.
TEST_F(SyncRounds, OwnChangeFilesGoOnlyOnceEveryDeviceHasThemAndANewDeviceStillGetsAll) {
    const auto edits = [](Device& d, const std::string& id, int count, std::int64_t from) {
        for (int i = 0; i < count; ++i) {
            d.edit(skill(id), {{"level", from + i}}, from + i);
            d.sync(from + i);
        }
    };
    // b is known to a from the start, and has no snapshot yet.
    edits(b, "b", 1, start_ms);
    carry(b, a);
    const int past_snapshot = static_cast<int>(snapshot_interval) + 4;
    edits(a, "a", past_snapshot, start_ms + 100);
    ASSERT_EQ(a.state.snapshot_sequence, snapshot_interval);
    EXPECT_TRUE(has_change_file(a, 1)) << "b has no snapshot yet to say what it applied";

    carry(a, b);
    edits(b, "b", static_cast<int>(snapshot_interval) - 1, start_ms + 2000);
    ASSERT_EQ(b.state.snapshot_sequence, 2U)
        << "written at once after reading a's files: a waits on it";
    carry(b, a);
    a.sync(start_ms + 3000);
    for (std::uint64_t n = 1; n <= snapshot_interval; ++n) {
        EXPECT_FALSE(has_change_file(a, n)) << n;
    }
    EXPECT_TRUE(has_change_file(a, snapshot_interval + 1)) << "not in the snapshot";
    EXPECT_FALSE(has_change_file(b, 1));
    EXPECT_TRUE(has_change_file(b, 2)) << "a's snapshot holds only b's first file";
    carry(a, b);
    b.sync(start_ms + 3000);
    ASSERT_EQ(a.state.replica, b.state.replica);

    // A third device, given a's copy of the folder with the pruned files gone from it.
    pass_on_deletes(b, a);
    Device c;
    c.state.set = a.state.set;
    c.state.header = a.state.header;
    c.state.device = device(0xC);
    carry(a, c);
    c.sync(start_ms + 4000);
    EXPECT_EQ(c.state.replica, a.state.replica);

    // The snapshot that stands for the pruned files goes missing: it is written again.
    const fs::path snapshot =
        a.paths().device(a.state.device) / snapshot_file_name(a.state.snapshot_sequence);
    ASSERT_TRUE(fs::exists(snapshot));
    fs::remove(snapshot);
    a.sync(start_ms + 4000);
    EXPECT_TRUE(fs::exists(a.paths().device(a.state.device) /
                           snapshot_file_name(a.state.snapshot_sequence)));
}

// A crash between writing a change file and saving the state: the next round finds the file,
// sees it holds what is still pending, and takes it as its own, instead of as another copy's.
TEST_F(SyncRounds, AChangeFileWrittenJustBeforeACrashIsTakenAsOurs) {
    a.edit(category("c1"), {{"name", std::string("one")}}, start_ms);
    a.sync(start_ms);
    a.edit(category("c2"), {{"name", std::string("two")}}, start_ms + 1);
    const DeviceSyncState saved = a.state;  // the state as saved before the round
    a.sync(start_ms + 1);
    ASSERT_EQ(a.state.last_sequence, 2U);
    a.state = saved;
    a.edit(category("c3"), {{"name", std::string("three")}}, start_ms + 2);
    const SyncRound round = a.sync(start_ms + 2);
    EXPECT_FALSE(round.became_new_device);
    EXPECT_EQ(a.state.last_sequence, 3U);
    EXPECT_EQ(a.state.device, device(0xA));
    carry(a, b);
    b.sync(start_ms + 3);
    EXPECT_EQ(b.state.replica, a.state.replica);

    // The same file under the same number, but not what we hold: another copy wrote it.
    a.state = saved;
    a.edit(category("c4"), {{"name", std::string("four")}}, start_ms + 4);
    a.state.pending.records.erase(a.state.pending.records.begin());
    EXPECT_TRUE(a.sync(start_ms + 4).became_new_device);
}

}  // namespace
}  // namespace lumenvine::sync
