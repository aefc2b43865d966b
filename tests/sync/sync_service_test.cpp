// The service behind the sync commands: making and joining a set, the passwords each needs,
// status, leaving, and syncing by itself after a change.

#include "sync/sync_service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>

#include "memory_records.hpp"
#include "support/files.hpp"
#include "sync/sync_folder.hpp"
#include "sync_fixtures.hpp"

namespace lumenvine::sync {
namespace {

namespace fs = std::filesystem;
using test::MemoryRecords;

// The service's handle on records that outlive each sync.
class Forwarding final : public LocalRecords {
public:
    explicit Forwarding(MemoryRecords& target) : target_(target) {}
    Result<LocalContents> read_records() override { return target_.read_records(); }
    Result<std::vector<HistoryRow>> read_history(std::span<const std::string> ids) override {
        return target_.read_history(ids);
    }
    Status apply(const LocalChanges& changes) override { return target_.apply(changes); }

private:
    MemoryRecords& target_;
};

constexpr std::string_view master = "this machine's password";

struct ServiceMachine {
    lumenvine::test::TempDir data{"sync-service"};
    MemoryRecords records;
    Key32 data_key = test::key(0x42);
    std::int64_t now = test::start_ms;
    std::promise<void> changed;  // the first time the page is told
    std::atomic<int> changes{0};
    int backups = 0;
    SyncService service;

    explicit ServiceMachine(SyncTiming timing = {})
        : service(data.path() / "sync-state.lvstate",
                  SyncServiceHooks{
                      [this] { return std::optional<Key32>(data_key); },
                      [this](const Key32&) { return std::make_unique<Forwarding>(records); },
                      [](std::string_view password) { return Result<bool>(password == master); },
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

class SyncServiceTest : public ::testing::Test {
protected:
    lumenvine::test::TempDir shared{"sync-shared"};
};

TEST_F(SyncServiceTest, MakesASetUnderTheMasterPasswordAndJoinsItWithTheSetPassword) {
    ServiceMachine a;
    ServiceMachine b;
    a.records.put_category("c1", "编程");
    b.records.put_category("c2", "音乐");

    const auto wrong = a.service.set_folder(a.data_key, shared.path(), "guess");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().display(), "主密码错误");
    EXPECT_FALSE(fs::exists(FolderPaths(shared.path()).header()));
    const auto relative = a.service.set_folder(a.data_key, "relative/path", master);
    ASSERT_FALSE(relative);
    EXPECT_TRUE(relative.error().is<error::SyncFailure>());

    const auto made = a.service.set_folder(a.data_key, shared.path(), master);
    ASSERT_TRUE(made) << made.error().debug();
    EXPECT_EQ(*made, 1U);

    // Joining takes the set's password, whatever this machine's own is.
    const auto refused = b.service.set_folder(b.data_key, shared.path(), "guess");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "主密码错误");
    const auto joined = b.service.set_folder(b.data_key, shared.path(), master);
    ASSERT_TRUE(joined) << joined.error().debug();
    EXPECT_EQ(*joined, 2U);
    EXPECT_EQ(b.records.categories.size(), 2U) << "the set's records came in";

    const auto counts = a.service.sync_now(a.data_key);
    ASSERT_TRUE(counts) << counts.error().debug();
    EXPECT_EQ(counts->received, 1U);
    EXPECT_EQ(a.records, b.records);

    const auto status = a.service.status(a.data_key);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->folder, shared.path().string());
    EXPECT_EQ(status->last_sync_ms, a.now);
    EXPECT_EQ(status->devices, 2U);
    EXPECT_EQ(status->skipped, 0U);
}

TEST_F(SyncServiceTest, ADeviceWithNothingToSendIsCountedToo) {
    ServiceMachine a;
    ServiceMachine b;
    EXPECT_EQ(a.service.set_folder(a.data_key, shared.path(), master), 1U);
    EXPECT_EQ(b.service.set_folder(b.data_key, shared.path(), master), 2U);
    ASSERT_TRUE(a.service.sync_now(a.data_key));
    EXPECT_EQ(a.service.status(a.data_key)->devices, 2U);
}

TEST_F(SyncServiceTest, WithoutAFolderNothingSyncsAndLeavingKeepsTheFolder) {
    ServiceMachine a;
    const auto none = a.service.sync_now(a.data_key);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(), "同步失败: 未设置同步文件夹");
    EXPECT_FALSE(a.service.status(a.data_key)->folder);

    a.records.put_category("c1", "MARKER-category");
    ASSERT_TRUE(a.service.set_folder(a.data_key, shared.path(), master));
    const std::string state = lumenvine::test::read_file(a.data.path() / "sync-state.lvstate");
    EXPECT_FALSE(state.empty());
    EXPECT_EQ(state.find("MARKER"), std::string::npos);
    EXPECT_EQ(state.find(shared.path().filename().string()), std::string::npos);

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
    b.service.start();

    a.records.put_category("c1", "new on a");
    ASSERT_TRUE(a.service.sync_now(a.data_key));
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
    const int before = b.backups;
    a.records.categories.erase("c1");
    ASSERT_TRUE(a.service.sync_now(a.data_key));
    ASSERT_TRUE(b.service.sync_now(b.data_key));
    EXPECT_TRUE(b.records.categories.empty());
    EXPECT_EQ(b.backups, before + 1);
}

}  // namespace
}  // namespace lumenvine::sync
