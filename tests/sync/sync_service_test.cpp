// The service behind the sync commands: making and joining a set, the passwords each needs,
// status, leaving, and syncing by itself after a change.

#include "sync/sync_service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>

#include "memory_records.hpp"
#include "support/files.hpp"
#include "sync/set_header.hpp"
#include "sync/sync_folder.hpp"
#include "sync/sync_round.hpp"
#include "sync_fixtures.hpp"

namespace lumenvine::sync {
namespace {

namespace fs = std::filesystem;
using test::MemoryRecords;

// The service's handle on records that outlive each sync.
class Forwarding final : public LocalRecords {
public:
    // Holds a reference, so the MemoryRecords must outlive every Forwarding the service makes.
    // Each call passes straight through, so an edit the test makes to `records` between syncs is
    // exactly what the next sync reads.
    explicit Forwarding(MemoryRecords& target) : target_(target) {}
    Result<LocalContents> read_records() override { return target_.read_records(); }
    Result<std::vector<HistoryRow>> read_history(std::span<const std::string> ids) override {
        return target_.read_history(ids);
    }
    Status apply(const LocalChanges& changes) override { return target_.apply(changes); }

private:
    // Not owned: the machine's `records` member, shared by every Forwarding the factory hook
    // returns.
    MemoryRecords& target_;
};

// The first tests make and join with the same string, because a joining machine must give the
// set's password rather than one of its own.
constexpr std::string_view master = "this machine's password";

// One simulated device with its own temp data directory, in-memory records, data key and
// hand-moved clock. `service` is declared last, so `data`, `records`, `now` and the counters are
// all built before its constructor runs and before any hook can reach them.
struct ServiceMachine {
    lumenvine::test::TempDir data{"sync-service"};
    MemoryRecords records;
    // Every ServiceMachine is built with this same data key; the tests pass it back to each
    // service call.
    Key32 data_key = test::key(0x42);
    // Read by the clock hook; tests move time by bumping it by hand, as the pruning test does
    // before each round.
    std::int64_t now = test::start_ms;
    std::promise<void> changed;  // the first time the page is told
    // Counted atomically because after start() the change hook can run on the service's own thread
    // while the test thread waits.
    std::atomic<int> changes{0};
    // Bumped by the backup hook, which always reports success; the deleting-batch test compares it
    // before and after a sync.
    int backups = 0;
    SyncService service;

    // The hooks capture `this`, and `changed` and `changes` make the struct non-copyable anyway.
    // The records hook hands out a fresh Forwarding per request, all over the one `records`, and
    // the change hook fulfils `changed` only on its first call, since a second set_value on a
    // promise throws std::future_error.
    explicit ServiceMachine(SyncTiming timing = {})
        : service(data.path() / "sync-state.lvstate",
                  SyncServiceHooks{
                      [this] { return std::optional<Key32>(data_key); },
                      [this](const Key32&) { return std::make_unique<Forwarding>(records); },
                      [this](const Key32&) {
                          ++backups;
                          return Status{};
                      },
                      [this] { return now; },
                      [this] {
                          if (++changes == 1) {
                              changed.set_value();
                          }
                      },
                  },
                  timing) {}
};

// A fresh shared folder for each test, which every machine in that test points at.
class SyncServiceTest : public ::testing::Test {
protected:
    lumenvine::test::TempDir shared{"sync-shared"};
};

TEST_F(SyncServiceTest, MakesASetUnderItsOwnPasswordAndJoinsItWithThatPassword) {
    ServiceMachine a;
    ServiceMachine b;
    a.records.put_category("c1", "编程");
    b.records.put_category("c2", "音乐");

    // A relative path is refused as a SyncFailure before anything is made.
    const auto relative = a.service.set_folder(a.data_key, "relative/path", master);
    ASSERT_FALSE(relative);
    EXPECT_TRUE(relative.error().is<error::SyncFailure>());

    // The first machine makes the set under its password; the returned count is 1 here and 2 once
    // a second machine joins.
    const auto made = a.service.set_folder(a.data_key, shared.path(), master);
    ASSERT_TRUE(made) << made.error().debug();
    EXPECT_EQ(*made, 1U);

    // Joining takes the set's password, whatever this machine's own is.
    const auto refused = b.service.set_folder(b.data_key, shared.path(), "guess");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "同步密码错误");
    const auto joined = b.service.set_folder(b.data_key, shared.path(), master);
    ASSERT_TRUE(joined) << joined.error().debug();
    EXPECT_EQ(*joined, 2U);
    // Two categories: b's own c2 plus a's c1 pulled in while joining.
    EXPECT_EQ(b.records.categories.size(), 2U) << "the set's records came in";

    // a receives one record, b's c2, which b wrote while joining.
    const auto counts = a.service.sync_now(a.data_key);
    ASSERT_TRUE(counts) << counts.error().debug();
    EXPECT_EQ(counts->received, 1);
    EXPECT_EQ(a.records, b.records);

    const auto status = a.service.status(a.data_key);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->folder, shared.path().string());
    // last_sync comes from the clock hook, so it stays fixed as long as `now` is not moved.
    EXPECT_EQ(status->last_sync, "2027-01-15T08:00:00+00:00") << "the round's wall time";
    EXPECT_EQ(status->devices, 2);
    EXPECT_EQ(status->skipped, 0);
}

// b joins with no records of its own, yet a's status still counts it among the devices.
TEST_F(SyncServiceTest, ADeviceWithNothingToSendIsCountedToo) {
    ServiceMachine a;
    ServiceMachine b;
    EXPECT_EQ(a.service.set_folder(a.data_key, shared.path(), master), 1U);
    EXPECT_EQ(b.service.set_folder(b.data_key, shared.path(), master), 2U);
    ASSERT_TRUE(a.service.sync_now(a.data_key));
    EXPECT_EQ(a.service.status(a.data_key)->devices, 2);
}

TEST_F(SyncServiceTest, WithoutAFolderNothingSyncsAndLeavingKeepsTheFolder) {
    ServiceMachine a;
    // With no folder set, sync_now fails and status reports no folder.
    const auto none = a.service.sync_now(a.data_key);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(), "同步失败: 未设置同步文件夹");
    EXPECT_FALSE(a.service.status(a.data_key)->folder);

    a.records.put_category("c1", "MARKER-category");
    ASSERT_TRUE(a.service.set_folder(a.data_key, shared.path(), master));
    // The state file exists after joining but holds neither the record marker nor the folder's
    // name as plain text.
    const std::string state = lumenvine::test::read_file(a.data.path() / "sync-state.lvstate");
    EXPECT_FALSE(state.empty());
    EXPECT_EQ(state.find("MARKER"), std::string::npos);
    EXPECT_EQ(state.find(shared.path().filename().string()), std::string::npos);

    // leave() forgets the folder but leaves the set's header in place; later syncs fail and the
    // local records stay untouched.
    ASSERT_TRUE(a.service.leave());
    EXPECT_FALSE(a.service.status(a.data_key)->folder);
    EXPECT_TRUE(fs::exists(FolderPaths(shared.path()).header()));
    EXPECT_FALSE(a.service.sync_now(a.data_key));
    EXPECT_EQ(a.records.categories.size(), 1U);
}

TEST_F(SyncServiceTest, SyncsByItselfAfterAChangeAndTellsThePage) {
    ServiceMachine a;
    ServiceMachine b(SyncTiming{std::chrono::milliseconds(10), std::chrono::minutes(5)});
    ASSERT_TRUE(a.service.set_folder(a.data_key, shared.path(), master));
    ASSERT_TRUE(b.service.set_folder(b.data_key, shared.path(), master));
    // Only b runs in the background with its short timing; a is driven by hand with sync_now.
    b.service.start();

    a.records.put_category("c1", "new on a");
    ASSERT_TRUE(a.service.sync_now(a.data_key));
    // a's changes are already in the folder; note_change wakes b's background sync, and the wait
    // ends when b's change hook first fires, or fails after 30 s.
    b.service.note_change();
    auto arrived = b.changed.get_future();
    ASSERT_EQ(arrived.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(b.records.categories.at("c1").name, "new on a");
}

TEST_F(SyncServiceTest, BacksUpBeforeABatchThatDeletes) {
    ServiceMachine a;
    ServiceMachine b;
    a.records.put_category("c1", "c");
    ASSERT_TRUE(a.service.set_folder(a.data_key, shared.path(), master));
    ASSERT_TRUE(b.service.set_folder(b.data_key, shared.path(), master));
    // Taken after the join, so only a backup caused by the later deleting sync is counted.
    const int before = b.backups;
    a.records.categories.erase("c1");
    ASSERT_TRUE(a.service.sync_now(a.data_key));
    // a's sync writes the deletion; b's sync applies it and calls the backup hook exactly once
    // first.
    ASSERT_TRUE(b.service.sync_now(b.data_key));
    EXPECT_TRUE(b.records.categories.empty());
    EXPECT_EQ(b.backups, before + 1);
}

// What a folder a sync tool is still copying, a mistyped path or a damaged header get when
// joining: a clear refusal, and nothing made anywhere.
TEST_F(SyncServiceTest, JoiningRefusesWhatIsNotAWholeSetAndMakesNothing) {
    ServiceMachine a;
    ASSERT_TRUE(a.service.set_folder(a.data_key, shared.path(), "set password"));
    const FolderPaths paths(shared.path());
    const std::string good = lumenvine::test::read_file(paths.header());
    std::string flipped_tag = good;
    // Flips the lowest bit of the last header byte; the expected refusal shows a tag that fails
    // can't be told from a wrong password.
    flipped_tag.back() = static_cast<char>(flipped_tag.back() ^ 1);
    std::string other_magic = good;
    // Breaks only the first byte, which the expected refusal treats as damage rather than a wrong
    // password.
    other_magic[0] = 'X';
    const struct {
        const char* name;
        std::optional<std::string> header;  // nullopt: none
        const char* refusal;
    } cases[] = {
        {"devices copied, header not yet", std::nullopt,
         "同步失败: 同步文件夹还不完整（缺少 set.lvset），请等同步工具传完后再试"},
        {"cut short", good.substr(0, 60), "同步失败: 同步文件夹的 set.lvset 已损坏"},
        {"longer", good + "x", "同步失败: 同步文件夹的 set.lvset 已损坏"},
        {"empty", "", "同步失败: 同步文件夹的 set.lvset 已损坏"},
        {"another magic", other_magic, "同步失败: 同步文件夹的 set.lvset 已损坏"},
        {"a tag that fails", flipped_tag, "同步密码错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const lumenvine::test::TempDir copy("sync-copy");
        // Each case works on a fresh full copy of the folder, so one case's header can't leak into
        // the next; the header is removed, then written back only when the case has one.
        fs::copy(shared.path(), copy.path(), fs::copy_options::recursive);
        const FolderPaths copied(copy.path());
        fs::remove(copied.header());
        if (c.header) {
            lumenvine::test::write_file(copied.header(), *c.header);
        }
        ServiceMachine b;
        const auto refused = b.service.set_folder(b.data_key, copy.path(), "set password");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display(), c.refusal);
        // A refused join leaves no state file in the joiner's data directory.
        EXPECT_FALSE(fs::exists(b.data.path() / "sync-state.lvstate"));
        // The header exists afterwards only if the case wrote one, so a refusal never makes a new
        // set in its place.
        EXPECT_EQ(fs::exists(copied.header()), c.header.has_value()) << "no second set made";
    }

    ServiceMachine b;
    // A path whose parent doesn't exist either.
    const fs::path missing = shared.path() / "unmounted" / "stick";
    const auto refused = b.service.set_folder(b.data_key, missing, "pw");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "同步失败: 文件夹不存在: " + missing.string());
    // Without the extra argument nothing is created, not even the parent.
    EXPECT_FALSE(fs::exists(missing.parent_path()));
    // The trailing `true` asks for the folder to be made, which also writes a header there.
    ASSERT_TRUE(b.service.set_folder(b.data_key, missing, "pw", true)) << "asked to make it";
    EXPECT_TRUE(fs::exists(FolderPaths(missing).header()));
}

// Every directory of the folder is the owner's alone, every file too; a damaged header is
// written again by a device that holds the set, whatever the damage.
TEST_F(SyncServiceTest, APrivateFolderWhoseDamagedHeaderTheDevicesMend) {
    ServiceMachine a;
    a.records.put_category("c1", "x");
    ASSERT_TRUE(a.service.set_folder(a.data_key, shared.path(), "pw"));
    const FolderPaths paths(shared.path());
    // Widens the devices directory to every permission bit before a sync runs.
    fs::permissions(paths.devices(), fs::perms::all, fs::perm_options::replace);  // as made before
    ASSERT_TRUE(a.service.sync_now(a.data_key));
    for (const auto& entry : fs::recursive_directory_iterator(paths.root)) {
        const auto mode = entry.status().permissions() & fs::perms::all;
        // After a sync, every directory under the folder is owner-only rwx and every file
        // owner-only read-write, including the widened devices directory.
        EXPECT_EQ(mode, entry.is_directory() ? fs::perms::owner_all
                                             : fs::perms::owner_read | fs::perms::owner_write)
            << entry.path();
    }
    const std::string good = lumenvine::test::read_file(paths.header());
    std::string flipped = good;
    flipped[40] = static_cast<char>(flipped[40] ^ 0x10);
    // Truncated, junk and one-bit-flipped headers are each rewritten by a's next sync to the exact
    // bytes of the good header.
    for (const std::string& damaged : {good.substr(0, 50), std::string("junk"), flipped}) {
        lumenvine::test::write_file(paths.header(), damaged);
        ASSERT_TRUE(a.service.sync_now(a.data_key));
        EXPECT_EQ(lumenvine::test::read_file(paths.header()), good);
    }
}

// A device's data put back from an older copy, and the same data directory copied to a second
// machine: each takes a new device id, says so once, reads its old folder as another device's,
// and all three devices end with every edit.
TEST_F(SyncServiceTest, ARestoredCopyAndACloneBothConvergeWithTheThirdDevice) {
    ServiceMachine a;
    ServiceMachine c;
    ASSERT_TRUE(a.service.set_folder(a.data_key, shared.path(), "pw"));
    ASSERT_TRUE(c.service.set_folder(c.data_key, shared.path(), "pw"));
    a.records.put_category("early", "before the copy");
    ASSERT_TRUE(a.service.sync_now(a.data_key));
    // Snapshot of a's state file and records, taken after "early" has gone out.
    const std::string saved_state =
        lumenvine::test::read_file(a.data.path() / "sync-state.lvstate");
    const MemoryRecords saved_records = a.records;

    a.records.put_category("late", "after the copy, lost with it");
    ASSERT_TRUE(a.service.sync_now(a.data_key));
    ASSERT_TRUE(a.service.sync_now(a.data_key));

    // The restore: the state and the records as they were.
    lumenvine::test::write_file(a.data.path() / "sync-state.lvstate", saved_state);
    a.records = saved_records;
    a.records.put_category("restored", "made after the restore");
    ASSERT_TRUE(a.service.sync_now(a.data_key));
    // The first sync after the restore sets the rejoined notice, and the old folder's "late" comes
    // back as if from another device.
    EXPECT_EQ(a.service.status(a.data_key)->notice, std::string(rejoined_notice));
    EXPECT_TRUE(a.records.categories.contains("late")) << "read back from the old folder";
    ASSERT_TRUE(a.service.sync_now(a.data_key));
    EXPECT_EQ(a.service.status(a.data_key)->notice, std::nullopt) << "shown once";

    // The clone: the same data directory on a second machine, both working on, each in its own
    // copy of the folder, and the sync tool keeps the newest of two files of one name.
    ServiceMachine clone;
    // The clone starts from a's current state file and records, so both claim the same device
    // identity at first.
    lumenvine::test::write_file(clone.data.path() / "sync-state.lvstate",
                                lumenvine::test::read_file(a.data.path() / "sync-state.lvstate"));
    clone.records = a.records;
    const lumenvine::test::TempDir clone_folder("sync-clone");
    // The clone gets its own copy of the folder, as a second machine would see it.
    fs::copy(shared.path(), clone_folder.path(), fs::copy_options::recursive);
    // On its machine the folder is the clone's own copy: pointed there, it stays in the set it
    // is in, as the same device (its state and id kept).
    ASSERT_TRUE(clone.service.set_folder(clone.data_key, clone_folder.path(), "pw"));
    a.records.put_category("on a", "a's");
    clone.records.put_category("on clone", "clone's");
    ASSERT_TRUE(a.service.sync_now(a.data_key));
    ASSERT_TRUE(clone.service.sync_now(clone.data_key));
    // Copies every file from one folder into the other, replacing any file of the same name.
    const auto newest_wins = [](const fs::path& from, const fs::path& to) {
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    };
    newest_wins(clone_folder.path(), shared.path());
    // Three rounds of all three devices syncing, with the two folders copied both ways after each
    // round, end with c holding every edit and all three records equal.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(a.service.sync_now(a.data_key));
        ASSERT_TRUE(c.service.sync_now(c.data_key));
        ASSERT_TRUE(clone.service.sync_now(clone.data_key));
        newest_wins(shared.path(), clone_folder.path());
        newest_wins(clone_folder.path(), shared.path());
    }
    for (const char* id : {"early", "late", "restored", "on a", "on clone"}) {
        EXPECT_TRUE(c.records.categories.contains(id)) << id;
    }
    EXPECT_EQ(a.records, c.records);
    EXPECT_EQ(clone.records, c.records);
}

// A read-mostly device does not keep the other's files in the folder for ever; a folder named
// like a device but holding nothing that opens is no device and holds nothing up; a device that
// joins at the end gets everything.
TEST_F(SyncServiceTest, PruningGoesOnBesideAReadMostlyDeviceAndAJoinerGetsAll) {
    ServiceMachine a;
    ServiceMachine b;
    ASSERT_TRUE(a.service.set_folder(a.data_key, shared.path(), "pw"));
    ASSERT_TRUE(b.service.set_folder(b.data_key, shared.path(), "pw"));
    const FolderPaths paths(shared.path());
    // A 32-character directory with nothing in it.
    fs::create_directories(paths.devices() / std::string(32, 'e'));
    // A second 32-character directory holding a file with a change-file name but junk content.
    lumenvine::test::write_file(paths.devices() / std::string(32, 'f') / "1.lvsync", "junk");
    a.records.put_category("c", "c");
    // Two hundred rounds: a syncs every round, b only when i is a multiple of 3, which is 67
    // times.
    for (int i = 0; i < 200; ++i) {
        // Only 7 distinct skill ids (i % 7), each rewritten with level i % 5, so most rounds
        // overwrite earlier values.
        a.records.put_skill("s" + std::to_string(i % 7), "c", i % 5, "2026-12-01T00:00:00Z");
        // Moving the clock each round keeps every round's time distinct.
        ++a.now;
        ASSERT_TRUE(a.service.sync_now(a.data_key)) << i;
        if (i % 3 == 0) {
            ++b.now;
            ASSERT_TRUE(b.service.sync_now(b.data_key)) << i;
        }
    }
    ASSERT_TRUE(b.service.sync_now(b.data_key));
    ASSERT_TRUE(a.service.sync_now(a.data_key));
    // Counts only files whose names parse as change files, wherever they sit under the devices
    // directory.
    std::size_t change_files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(paths.devices())) {
        change_files += parse_change_file_name(entry.path().filename().string()) ? 1U : 0U;
    }
    EXPECT_LE(change_files, 41U) << "at most 40 of ours, and the planted one";
    // The planted directories are not counted as devices.
    EXPECT_EQ(a.service.status(a.data_key)->devices, 2);

    ServiceMachine joiner;
    // A device joining after all the pruning still receives a's full records.
    ASSERT_TRUE(joiner.service.set_folder(joiner.data_key, shared.path(), "pw"));
    EXPECT_EQ(joiner.records, a.records);
    EXPECT_EQ(b.records, a.records);
}

// The set's own password changes: the other device is told, asks for the new password, and
// joining again keeps what it did meanwhile; the old password opens nothing written after.
TEST_F(SyncServiceTest, ANewSyncPasswordReachesTheOtherDeviceOnlyByThePassword) {
    ServiceMachine a;
    ServiceMachine b;
    ASSERT_TRUE(a.service.set_folder(a.data_key, shared.path(), "old"));
    ASSERT_TRUE(b.service.set_folder(b.data_key, shared.path(), "old"));
    a.records.put_category("a1", "before");
    ASSERT_TRUE(a.service.sync_now(a.data_key));

    // Changing the password needs the current one; a wrong old password is refused.
    const auto wrong = a.service.change_password(a.data_key, "guess", "new");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().display(), "同步密码错误");
    ASSERT_TRUE(a.service.change_password(a.data_key, "old", "new"));
    const FolderPaths paths(shared.path());
    const std::string header = lumenvine::test::read_file(paths.header());
    const std::vector<std::uint8_t> header_bytes(header.begin(), header.end());
    // After the change, the header no longer opens with the old password.
    EXPECT_TRUE(open_set_header(header_bytes, "old").error().is<error::SyncPasswordWrong>());
    a.records.put_category("a2", "after");
    ASSERT_TRUE(a.service.sync_now(a.data_key));

    b.records.put_category("b1", "made while the password changed");
    // b's next sync fails and records that the set's password changed, without writing its view of
    // the header back.
    const auto told = b.service.sync_now(b.data_key);
    ASSERT_FALSE(told);
    EXPECT_EQ(b.service.status(b.data_key)->error, std::string(set_password_changed));
    EXPECT_EQ(lumenvine::test::read_file(paths.header()), header) << "not written back";
    // Rejoining with the old password is refused; the new one clears the error and keeps b's "b1".
    const auto old_password = b.service.set_folder(b.data_key, shared.path(), "old");
    ASSERT_FALSE(old_password);
    EXPECT_EQ(old_password.error().display(), "同步密码错误");
    ASSERT_TRUE(b.service.set_folder(b.data_key, shared.path(), "new"));
    EXPECT_EQ(b.service.status(b.data_key)->error, std::nullopt);
    ASSERT_TRUE(a.service.sync_now(a.data_key));
    ASSERT_TRUE(b.service.sync_now(b.data_key));
    for (const char* id : {"a1", "a2", "b1"}) {
        EXPECT_TRUE(a.records.categories.contains(id)) << id;
    }
    EXPECT_EQ(a.records, b.records);
    // b is still counted as one device after rejoining, not as a third.
    EXPECT_EQ(a.service.status(a.data_key)->devices, 2) << "b joined again as itself";

    ServiceMachine c;
    // A newcomer with only the new password gets everything, and skipped stays 0 because no file
    // is still under the old key.
    ASSERT_TRUE(c.service.set_folder(c.data_key, shared.path(), "new"));
    EXPECT_EQ(c.records, a.records);
    EXPECT_EQ(c.service.status(c.data_key)->skipped, 0) << "nothing left under the old key";
}

}  // namespace
}  // namespace lumenvine::sync
