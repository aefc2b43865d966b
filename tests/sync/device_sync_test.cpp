// Two devices with their own records and their own copy of the folder, synced end to end:
// capture, rounds, apply. The test copies the files between the folders as a sync tool would,
// late and shuffled, with renamed copies beside them.

#include "sync/device_sync.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "crypto/aead.hpp"
#include "memory_records.hpp"
#include "support/files.hpp"
#include "sync/local_sync.hpp"
#include "sync/record_values.hpp"
#include "sync/sync_state_file.hpp"
#include "sync_fixtures.hpp"

namespace lumenvine::sync {
namespace {

namespace fs = std::filesystem;
using test::device;
using test::MemoryRecords;

using test::start_ms;

struct Machine {
    lumenvine::test::TempDir folder{"device-sync"};
    MemoryRecords records;
    StoredSync stored;
    std::vector<std::vector<std::uint8_t>> saves;
    std::int64_t wall_offset = 0;

    SyncRound sync(std::int64_t wall) {
        const DeviceSyncHooks hooks{[&](const StoredSync& s) {
                                        saves.push_back(*write_sync_state(test::key(9), s));
                                        return Status{};
                                    },
                                    {}};
        auto round = sync_device(stored, records, wall + wall_offset, hooks);
        EXPECT_TRUE(round) << round.error().debug();
        return round ? *round : SyncRound{};
    }
};

class DeviceSync : public ::testing::Test {
protected:
    Machine a;
    Machine b;
    std::mt19937 random{5};

    void SetUp() override {
        const SyncSet set = *new_sync_set();
        const auto header = *write_set_header(set, "pw");
        for (Machine* m : {&a, &b}) {
            m->stored.folder = m->folder.path().string();
            m->stored.state.set = set;
            m->stored.state.header = header;
        }
        a.stored.state.device = device(0xA);
        b.stored.state.device = device(0xB);
    }

    // What the sync tool does: the files one folder lacks, shuffled, each beside a renamed copy.
    void carry(const Machine& from, const Machine& to) {
        const FolderPaths source(from.folder.path());
        const FolderPaths target(to.folder.path());
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(source.devices())) {
            if (entry.is_regular_file()) {
                files.push_back(fs::relative(entry.path(), source.root));
            }
        }
        std::shuffle(files.begin(), files.end(), random);
        for (const fs::path& file : files) {
            const fs::path copy = target.root / file;
            if (!fs::exists(copy)) {
                const std::string bytes = lumenvine::test::read_file(source.root / file);
                lumenvine::test::write_file(
                    copy.parent_path() /
                        (copy.stem().string() + ".sync-conflict-1" + copy.extension().string()),
                    bytes);
                lumenvine::test::write_file(copy, bytes);
            }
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

TEST_F(DeviceSync, JoiningMergesBothSidesAndTheyStayInStep) {
    a.records.put_category("c1", "编程");
    a.records.put_skill("s1", "c1", 1, "t1");
    b.records.put_category("c2", "音乐");
    b.records.put_skill("s2", "c2", 2, "t1");
    exchange(start_ms);
    EXPECT_EQ(a.records, b.records);
    EXPECT_EQ(a.records.skills.size(), 2U);

    // Different fields of one skill on each side; the same category name on both.
    a.records.skills["s1"].name = "Rust";
    a.records.put_skill("s2", "c2", 4, "t2");
    b.records.skills["s1"].notes = "from b";
    b.records.categories["c1"].name = "B's name";
    a.records.categories["c1"].name = "A's name";
    a.sync(start_ms + 100);
    b.sync(start_ms + 200);
    carry(a, b);
    carry(b, a);
    const SyncRound received = a.sync(start_ms + 300);
    EXPECT_GT(received.received, 0U);
    b.sync(start_ms + 300);

    EXPECT_EQ(a.records, b.records);
    EXPECT_EQ(a.records.skills["s1"].name, "Rust");
    EXPECT_EQ(a.records.skills["s1"].notes, "from b");
    EXPECT_EQ(a.records.skills["s2"].level, 4);
    EXPECT_EQ(a.records.categories["c1"].name, "B's name") << "the later edit";
    EXPECT_EQ(a.records.history.size(), 3U) << "both sides' history rows, each once";
}

TEST_F(DeviceSync, DeletesTravelAndANewerEditWins) {
    a.records.put_category("c", "c");
    a.records.put_skill("s", "c", 1, "t1");
    a.records.put_skill("t", "c", 1, "t1");
    exchange(start_ms);

    b.records.put_skill("s", "c", 2, "t2");  // older than the delete below
    b.sync(start_ms + 100);
    a.records.delete_skill("s");
    a.sync(start_ms + 200);
    a.records.put_skill("t", "c", 2, "t2");
    exchange(start_ms + 300);
    b.records.put_skill("t", "c", 3, "t3");  // made after...
    b.sync(start_ms + 500);
    a.records.delete_skill("t");  // ...this delete on a slower clock
    a.sync(start_ms + 400);
    exchange(start_ms + 600);

    EXPECT_FALSE(a.records.skills.contains("s"));
    EXPECT_FALSE(b.records.skills.contains("s"));
    ASSERT_TRUE(a.records.skills.contains("t"));
    EXPECT_EQ(a.records.skills["t"].level, 3);
    EXPECT_EQ(a.records, b.records);
}

TEST_F(DeviceSync, AnEmptiedFolderDeletesNothingAndApplyingTwiceChangesNothing) {
    a.records.put_category("c", "c");
    a.records.put_skill("s", "c", 1, "t1");
    exchange(start_ms);
    const MemoryRecords before = b.records;

    fs::remove_all(FolderPaths(b.folder.path()).root);
    b.sync(start_ms + 100);
    EXPECT_EQ(b.records, before);

    // Every file of A read again from scratch: nothing changes, nothing is applied.
    b.stored.state.progress.clear();
    carry(a, b);
    const int applies = b.records.applies;
    const SyncRound again = b.sync(start_ms + 200);
    EXPECT_GT(again.received, 0U);
    EXPECT_TRUE(again.merged.changed_records.empty());
    EXPECT_EQ(b.records.applies, applies);
    EXPECT_EQ(b.records, before);
}

TEST_F(DeviceSync, AnApplyCutShortIsFinishedByTheNextSync) {
    a.records.put_category("c", "c");
    a.records.put_skill("s", "c", 1, "t1");
    a.sync(start_ms);
    carry(a, b);
    b.sync(start_ms);
    // B's process ended after saving its state marked as applying, before the records took it.
    StoredSync saved = *read_sync_state(test::key(9), b.saves.at(b.saves.size() - 2));
    ASSERT_TRUE(saved.applying);
    b.records = MemoryRecords{};
    b.stored = saved;
    b.sync(start_ms + 100);
    EXPECT_EQ(b.records, a.records);
    EXPECT_EQ(b.stored.state.pending, ChangeBatch{}) << "what arrived is not sent back as B's own";
}

// The files hold history numbers as 64 bits and the records as 32: a wider row stays in the
// set but never reaches the records, which would store it as it came.
TEST_F(DeviceSync, AHistoryRowWiderThanTheRecordsStaysOutOfThem) {
    a.records.put_category("c", "c");
    a.records.put_skill("s", "c", 1, "t1");
    const HistoryRow wide{"s", std::int64_t{1} << 40, 0, 5, "t0"};
    a.records.history.insert(wide);
    exchange(start_ms);

    ASSERT_TRUE(b.records.skills.contains("s"));
    EXPECT_EQ(b.records.history, (std::set<HistoryRow>{{"s", 1, 0, 5, "t1"}}));
    EXPECT_TRUE(b.stored.state.replica.history().contains(wide)) << "the set keeps it";
}

// Random edits, moves and deletes of a few records on both sides, synced in turns: after each
// sync a device's categories and skills are exactly what its copy of the set shows, so the
// records a round puts or deletes are never too few, and both sides end alike. (Ids come back
// here after their deletes, which the app never does, so the history is left to the tests
// above.)
TEST_F(DeviceSync, RecordsAlwaysShowWhatTheSetHolds) {
    const std::vector<std::string> categories{"c1", "c2", "c3"};
    const std::vector<std::string> skills{"s1", "s2", "s3", "s4", "s5", "s6"};
    const auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    const auto shown = [](const Machine& m) {
        MemoryRecords view;
        EXPECT_TRUE(view.apply(whole_replica(m.stored.state.replica)));
        return std::pair{view.categories, view.skills};
    };
    const auto held = [](const Machine& m) {
        return std::pair{m.records.categories, m.records.skills};
    };
    std::int64_t wall = start_ms;
    for (int step = 0; step < 300; ++step) {
        Machine& m = step % 2 == 0 ? a : b;
        wall += 10;
        const std::string at = "t" + std::to_string(step);
        switch (std::uniform_int_distribution<int>(0, 4)(random)) {
            case 0:
                m.records.put_category(pick(categories), "name " + at);
                break;
            case 1: {
                LocalChanges remove;
                remove.delete_categories.push_back(pick(categories));
                ASSERT_TRUE(m.records.apply(remove));
                break;
            }
            case 2:
            case 3:
                if (const std::string category = pick(categories);
                    m.records.categories.contains(category)) {
                    m.records.put_skill(pick(skills), category, 1 + step % 5, at);
                }
                break;
            default:
                m.records.delete_skill(pick(skills));
        }
        m.sync(wall);
        ASSERT_TRUE(held(m) == shown(m)) << "step " << step;
        if (step % 7 == 6) {
            carry(a, b);
            carry(b, a);
        }
    }
    exchange(wall + 10);
    EXPECT_TRUE(held(a) == shown(a));
    EXPECT_TRUE(held(a) == held(b));
}

// An edit of one skill puts that skill, not its category's others; they follow only when the
// category's own delete won and its skills are what keep it.
TEST(LocalApply, PutsTheSiblingsOnlyOfACategoryKeptByItsSkills) {
    HybridClock clock(device(1));
    Replica replica;
    std::int64_t wall = start_ms;
    const auto put_category = [&](const std::string& id) {
        ASSERT_TRUE(replica.record_local(
            test::category(id),
            values_of(SkillCategory{id, "name", "📚", "#30b0c7", 0, "2026-12-01T00:00:00Z"}), clock,
            ++wall));
    };
    const auto put_skill = [&](const std::string& id, const std::string& category, int level) {
        ASSERT_TRUE(replica.record_local(
            test::skill(id),
            values_of(Skill{id, category, "skill", level, 0, 5, "", "2026-12-01T00:00:00Z", "t"}),
            clock, ++wall));
    };
    const auto put_ids = [](const LocalChanges& changes) {
        std::set<std::string> ids;
        for (const Skill& skill : changes.put_skills) {
            ids.insert(skill.id);
        }
        return ids;
    };
    put_category("live");
    put_skill("a", "live", 1);
    put_skill("b", "live", 1);
    put_category("kept");
    put_skill("x", "kept", 1);
    put_skill("y", "kept", 1);
    ASSERT_TRUE(replica.delete_local(test::category("kept"), clock, ++wall));
    ASSERT_TRUE(replica.visible(test::category("kept")));

    put_skill("a", "live", 2);
    EXPECT_EQ(put_ids(changes_to_apply(replica, {test::skill("a")}, {})),
              (std::set<std::string>{"a"}));
    put_skill("x", "kept", 2);
    EXPECT_EQ(put_ids(changes_to_apply(replica, {test::skill("x")}, {})),
              (std::set<std::string>{"x", "y"}));
}

// Told what was written here (puts and deletes, as a change counter would find them), the
// replica and the pending batch end exactly as after a whole read of the records.
TEST(LocalSync, ChangesWrittenHereRecordAsAWholeReadFindsThem) {
    MemoryRecords records;
    records.put_category("c", "c");
    records.put_category("d", "d");
    records.put_skill("s", "c", 1, "t1");
    records.put_skill("gone", "c", 1, "t1");
    DeviceSyncState before;
    before.device = device(0xA);
    ASSERT_TRUE(capture_local_changes(records, before, start_ms));
    before.pending = {};  // sent

    records.put_skill("s", "c", 3, "t2");
    records.put_skill("new", "c", 2, "t2");
    records.delete_skill("gone");
    records.categories.erase("d");
    DeviceSyncState whole = before;
    const auto captured = capture_local_changes(records, whole, start_ms + 100);
    // In the order a whole read meets them, so the stamps come out the same.
    const LocalChanges written{
        {}, {records.skills.at("new"), records.skills.at("s")}, {}, {"gone"}, {"d"}};
    DeviceSyncState told = before;
    const auto recorded = record_local_changes(written, records, told, start_ms + 100);

    ASSERT_TRUE(captured && recorded);
    EXPECT_EQ(*captured, 6U) << "two records, two tombstones, two history rows";
    EXPECT_EQ(*recorded, *captured);
    EXPECT_EQ(told.pending, whole.pending);
    EXPECT_EQ(told.replica, whole.replica);
    EXPECT_EQ(told.clock, whole.clock);
}

TEST(SyncStateFile, RoundTripsAndRefusesDamage) {
    StoredSync stored;
    stored.folder = "/home/someone/同步";
    stored.last_sync_ms = 42;
    stored.skipped = 3;
    stored.state.set = *new_sync_set();
    stored.state.header = {1, 2, 3};
    stored.state.device = device(4);
    stored.state.clock = test::stamp(100, 2, 4);
    stored.state.last_sequence = 9;
    stored.state.progress[device(5)].add(1);
    stored.state.progress[device(5)].add(3);
    stored.state.pending = test::sample_batch();
    stored.state.replica.apply(test::sample_batch());
    stored.state.last_sequence_tag = {9, 8, 7};
    stored.state.snapshot_ms = 77;
    stored.state.read_since_snapshot = 5;
    stored.state.failed["0202/3.lvsync"] = FileSeen{12, 34};
    // An edit of our own over a text: what it replaced is kept as its base.
    HybridClock clock(device(4), stored.state.clock);
    auto values = stored.state.replica.values(test::skill("s1"));
    values["name"] = std::string("MARKER renamed");
    ASSERT_TRUE(stored.state.replica.record_local(test::skill("s1"), values, clock, 5000));
    stored.state.name = "MARKER 书房";
    stored.state.names[device(5)] = "Laptop";

    const auto file = *write_sync_state(test::key(1), stored);
    const std::string bytes(file.begin(), file.end());
    EXPECT_EQ(bytes.find("MARKER"), std::string::npos);
    EXPECT_EQ(bytes.find("someone"), std::string::npos);
    const auto read = read_sync_state(test::key(1), file);
    ASSERT_TRUE(read) << read.error().debug();
    EXPECT_EQ(read->folder, stored.folder);
    EXPECT_EQ(read->last_sync_ms, 42);
    EXPECT_EQ(read->skipped, 3U);
    EXPECT_TRUE(read->state.set.key == stored.state.set.key);
    EXPECT_EQ(read->state.progress, stored.state.progress);
    EXPECT_EQ(read->state.pending, stored.state.pending);
    EXPECT_EQ(read->state.replica, stored.state.replica);
    EXPECT_EQ(read->state.clock, stored.state.clock);
    EXPECT_EQ(read->state.last_sequence_tag, stored.state.last_sequence_tag);
    EXPECT_EQ(read->state.snapshot_ms, 77);
    EXPECT_EQ(read->state.read_since_snapshot, 5U);
    EXPECT_EQ(read->state.failed, stored.state.failed);
    EXPECT_EQ(read->state.name, "MARKER 书房");
    EXPECT_EQ(read->state.names, stored.state.names);
    ASSERT_EQ(read->state.replica.bases().size(), 1U);
    EXPECT_EQ(read->state.replica.bases()[0].base,
              (FieldBase{std::string("Rust"), test::stamp(1001, 2, 1)}));

    EXPECT_FALSE(read_sync_state(test::key(2), file));
    for (std::size_t at = 0; at < file.size(); at += 11) {
        auto damaged = file;
        damaged[at] ^= 0x20;
        EXPECT_FALSE(read_sync_state(test::key(1), damaged)) << at;
    }
}

// States written by the versions before still open: version 2 (without what version 3 added) as
// a device without names or text bases, version 1 as one that also knows nothing of its last
// file's tag, its snapshot's time or failed files.
TEST(SyncStateFile, ReadsTheVersionsBefore) {
    StoredSync stored;
    stored.folder = "/f";
    stored.state.set = *new_sync_set();
    stored.state.device = device(4);
    stored.state.last_sequence = 3;
    stored.state.snapshot_sequence = 0x0102030405060708;  // marks where the device count starts
    stored.state.replica.apply(test::sample_batch());
    const auto file = *write_sync_state(test::key(1), stored);
    ASSERT_EQ(file[4], 3);
    const auto plain =
        *aead_open(test::key(1), std::span(file).subspan(5), std::span(file).first(5));
    const auto cut = [](std::vector<std::uint8_t> bytes, const std::vector<std::uint8_t>& before,
                        const std::vector<std::uint8_t>& added) {
        std::vector<std::uint8_t> pattern = before;
        pattern.insert(pattern.end(), added.begin(), added.end());
        const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
        EXPECT_NE(at, bytes.end());
        if (at != bytes.end()) {
            const auto from = at + static_cast<std::ptrdiff_t>(before.size());
            bytes.erase(from, from + static_cast<std::ptrdiff_t>(added.size()));
        }
        return bytes;
    };
    const auto sealed = [](std::uint8_t version, const std::vector<std::uint8_t>& body) {
        const std::vector<std::uint8_t> head{'L', 'V', 'S', 'T', version};
        std::vector<std::uint8_t> out = head;
        EXPECT_TRUE(aead_seal_append(test::key(1), body, head, out));
        return out;
    };
    // What version 3 added, empty: no name, no names, no bases; after the snapshot and a count
    // of 0 devices.
    const std::vector<std::uint8_t> snapshot_and_devices{8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0};
    const auto older =
        cut({plain.begin(), plain.end()}, snapshot_and_devices, std::vector<std::uint8_t>(12, 0));
    // What version 2 added, as a new state holds it: no tag, no snapshot time, 0 read, 0 failed.
    std::vector<std::uint8_t> added(4, 0);
    added.insert(added.end(), 8, 0xFF);
    added.insert(added.end(), 12, 0);
    const auto oldest = cut(older, {}, added);

    for (const auto& [version, body] :
         {std::pair{std::uint8_t{2}, older}, std::pair{std::uint8_t{1}, oldest}}) {
        const auto read = read_sync_state(test::key(1), sealed(version, body));
        ASSERT_TRUE(read) << int(version) << read.error().debug();
        EXPECT_EQ(read->folder, "/f");
        EXPECT_EQ(read->state.last_sequence, 3U);
        EXPECT_EQ(read->state.replica, stored.state.replica);
        EXPECT_TRUE(read->state.last_sequence_tag.empty());
        EXPECT_EQ(read->state.snapshot_ms, -1);
        EXPECT_TRUE(read->state.failed.empty());
        EXPECT_TRUE(read->state.name.empty());
        EXPECT_TRUE(read->state.names.empty());
        EXPECT_TRUE(read->state.replica.bases().empty());
    }
    EXPECT_FALSE(read_sync_state(test::key(1), sealed(4, older))) << "a version yet to come";
}

}  // namespace
}  // namespace lumenvine::sync
