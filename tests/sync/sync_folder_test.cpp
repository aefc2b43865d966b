// The shared folder: which names are ours, durable writes, and scans that skip what is not a
// whole, authentic file of the right place, then retry it.

#include "sync/sync_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "sync/change_file.hpp"
#include "sync_fixtures.hpp"

namespace lumenvine::sync {
namespace {

namespace fs = std::filesystem;
using test::device;
using test::key;
using test::sample_batch;

TEST(SyncFolderNames, OnlyOurOwnFormsAreTaken) {
    // Only a plain "<n>.lvsync" or "snapshot-<n>.lvsnap" is taken. Here n is a decimal from 1 up
    // to the largest 64-bit value with no leading zero, so 0, "01", a sign, and
    // 18446744073709551616 (one past the maximum) are refused. Copy suffixes, conflict names,
    // temporary files, other case, trailing spaces and an empty number are refused too.
    const struct {
        const char* name;
        std::optional<std::uint64_t> change;
        std::optional<std::uint64_t> snapshot;
    } cases[] = {
        {"1.lvsync", 1, {}},
        {"18446744073709551615.lvsync", 18446744073709551615ULL, {}},
        {"snapshot-7.lvsnap", {}, 7},
        {"0.lvsync", {}, {}},
        {"01.lvsync", {}, {}},
        {"-1.lvsync", {}, {}},
        {"18446744073709551616.lvsync", {}, {}},
        {"3 (1).lvsync", {}, {}},
        {"3.sync-conflict-20261215-101010-ABCDEFG.lvsync", {}, {}},
        {".3.lvsync.tmp", {}, {}},
        {"3.lvsync.tmp", {}, {}},
        {"3.LVSYNC", {}, {}},
        {"3.lvsync ", {}, {}},
        {".lvsync", {}, {}},
        {"snapshot-.lvsnap", {}, {}},
        {"snapshot-2 (1).lvsnap", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_change_file_name(c.name), c.change) << c.name;
        EXPECT_EQ(parse_snapshot_file_name(c.name), c.snapshot) << c.name;
    }
    EXPECT_EQ(change_file_name(42), "42.lvsync");
    EXPECT_EQ(snapshot_file_name(42), "snapshot-42.lvsnap");
}

TEST(SyncFolderWrite, WritesPrivatelyOnceAndLeavesNoTemporaryFile) {
    const lumenvine::test::TempDir temp("sync-write");
    // The directory does not exist beforehand, so the write must create it, including parent
    // directories.
    const fs::path dir = temp.path() / "devices" / "d";
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    ASSERT_TRUE(write_file_durably(dir, "1.lvsync", bytes));
    EXPECT_EQ(lumenvine::test::read_file(dir / "1.lvsync"), std::string("\x01\x02\x03"));
    struct stat info {};
    ASSERT_EQ(::stat((dir / "1.lvsync").c_str(), &info), 0);
    // Only the owner may read and write the file: 0600 after masking off the file-type bits.
    EXPECT_EQ(info.st_mode & 0777U, 0600U);

    const auto again = write_file_durably(dir, "1.lvsync", std::vector<std::uint8_t>{9});
    // Writing an existing name fails and leaves the first contents as they were.
    EXPECT_FALSE(again) << "a written file is never replaced";
    EXPECT_EQ(lumenvine::test::read_file(dir / "1.lvsync"), std::string("\x01\x02\x03"));
    // Exactly one entry remains in the directory, so no temporary file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

// Every test gets its own temporary folder. Files are sealed with key(3) for set {7,7,7}; device 1
// is this device and device 2 the other.
class SyncFolderScan : public ::testing::Test {
protected:
    const lumenvine::test::TempDir temp{"sync-scan"};
    const FolderPaths paths{temp.path()};
    const SetId set{{7, 7, 7}};
    const Key32 files_key = key(3);
    const DeviceId self = device(1);
    const DeviceId other = device(2);

    std::vector<std::uint8_t> change_file(const DeviceId& from, std::uint64_t sequence,
                                          const ChangeBatch& batch) const {
        // The result is dereferenced unchecked, so a failed write here would be undefined rather
        // than a test failure.
        return *write_change_file(files_key, ChangeFileOrigin{set, from, sequence}, batch);
    }
    void put(const DeviceId& folder, const std::string& name,
             const std::vector<std::uint8_t>& bytes) const {
        lumenvine::test::write_file(paths.device(folder) / name,
                                    std::string(bytes.begin(), bytes.end()));
    }
    // threshold goes into the ScanRequest; the snapshot tests pass 2 or 32 to decide between a
    // snapshot and the files it covers.
    FolderScan scan(const ReadProgress& progress = {}, std::size_t threshold = 32) const {
        return scan_folder(paths, files_key, ScanRequest{set, self, threshold}, progress);
    }
    // Flattens the sequence numbers of every file behind every batch, in scan order.
    static std::vector<std::uint64_t> sequences(const FolderScan& scan) {
        std::vector<std::uint64_t> out;
        for (const ReceivedBatch& batch : scan.batches) {
            for (const auto& [device, sequence] : batch.files) {
                out.push_back(sequence);
            }
        }
        return out;
    }
};

TEST_F(SyncFolderScan, AMissingOrEmptyFolderIsAnEmptyScan) {
    const FolderScan missing = scan();
    EXPECT_TRUE(missing.batches.empty());
    EXPECT_EQ(missing.skipped, 0U);
    fs::create_directories(paths.devices());
    EXPECT_TRUE(scan().batches.empty());
    // A folder with no header yields a result that, once dereferenced, holds nothing.
    EXPECT_FALSE(*read_header_file(paths));
}

// Every kind of file a sync tool or a crash leaves beside the real ones: none is taken, each is
// counted, and a file fixed later is read at the next scan.
TEST_F(SyncFolderScan, SkipsCountsAndRetriesWhatIsNotAWholeFileOfItsPlace) {
    const ChangeBatch batch = sample_batch();
    for (std::uint64_t n = 1; n <= 3; ++n) {
        put(other, change_file_name(n), change_file(other, n, batch));
    }
    const auto four = change_file(other, 4, batch);
    auto garbled = change_file(other, 5, batch);
    // Flipping one byte mid-file keeps its size but makes it fail to open.
    garbled[garbled.size() / 2] ^= 0xFF;
    put(other, "2 (1).lvsync", change_file(other, 2, batch));
    put(other, "3.sync-conflict-20261215-101010-ABCDEFG.lvsync", change_file(other, 3, batch));
    put(other, ".4.lvsync.tmp", four);
    // The first 60 bytes of file 4 play a file still being copied in, under its real name.
    put(other, "4.lvsync", std::vector<std::uint8_t>(four.begin(), four.begin() + 60));
    put(other, "5.lvsync", garbled);
    // File 6 is sealed as device 9's, so it is refused in device 2's folder.
    put(other, "6.lvsync", change_file(device(9), 6, batch));  // copied from another device
    put(other, "7.lvsync", *write_change_file(key(4), ChangeFileOrigin{set, other, 7}, batch));
    // A copy of the device folder named "<hex> (1)" must not be read as a device.
    lumenvine::test::write_file(paths.devices() / (other.hex() + " (1)") / "1.lvsync", "x");
    put(self, "1.lvsync", change_file(self, 1, batch));
    put(self, "2.lvsync", change_file(self, 2, batch));

    const FolderScan first = scan();
    EXPECT_EQ(sequences(first), (std::vector<std::uint64_t>{1, 2, 3}));
    // The eight skipped are: the two copies, the conflict file, the temporary file, the truncated
    // 4, the garbled 5, 6 from device 9, and 7 under another key. Our own files 1 and 2 are not
    // counted as skipped; they only set own_highest.
    EXPECT_EQ(first.skipped, 8U);
    EXPECT_EQ(first.devices, (std::set<DeviceId>{self, other}));
    EXPECT_EQ(first.own_highest(), 2U);
    for (const ReceivedBatch& received : first.batches) {
        EXPECT_EQ(received.batch, batch);
        EXPECT_EQ(received.device, other);
    }

    // The partial file is finished by the sync tool; the next scan reads it and nothing applied.
    fs::remove(paths.device(other) / "4.lvsync");
    put(other, "4.lvsync", four);
    ReadProgress progress;
    progress[other].add(1);
    progress[other].add(3);
    progress[other].add(2);
    // Sequences added out of order still form a contiguous run: 1, 3, then 2 gives 3.
    EXPECT_EQ(progress[other].contiguous, 3U);
    const FolderScan second = scan(progress);
    EXPECT_EQ(sequences(second), (std::vector<std::uint64_t>{4}));
    // With 1 to 3 already applied, only the now-whole file 4 is returned. Fixing file 4 takes it
    // off the list of skipped files, so that count drops from 8 to 7.
    EXPECT_EQ(second.skipped, 7U);
}

// A file that did not open is not read again until its size or time changes; one over 64 MiB
// is never read; neither makes its folder a device.
TEST_F(SyncFolderScan, WhatFailedIsReadAgainOnlyOnceItChanges) {
    const auto good = change_file(other, 1, sample_batch());
    auto garbled = good;
    garbled[garbled.size() / 2] ^= 0xFF;
    put(other, "1.lvsync", garbled);
    const fs::path planted = paths.device(device(3)) / "1.lvsync";
    fs::create_directories(planted.parent_path());
    { std::ofstream out(planted, std::ios::binary); }
    // One byte over the limit is enough to refuse the file by its size alone.
    fs::resize_file(planted, max_sync_file_size + 1);  // sparse: nothing to write

    ScanRequest request{set, self};
    const FolderScan first = scan_folder(paths, files_key, request, {});
    EXPECT_EQ(first.skipped, 2U);
    EXPECT_EQ(first.failed.size(), 2U);
    EXPECT_EQ(first.devices, (std::set<DeviceId>{})) << "no file of either opened";

    // The same size and time: not read, though it would open now.
    const fs::path file = paths.device(other) / "1.lvsync";
    const auto time = fs::last_write_time(file);
    // The good file differs only in the flipped byte, so its size matches the garbled one's.
    lumenvine::test::write_file(file, std::string(good.begin(), good.end()));
    // Restoring the old write time leaves size and time equal to the recorded failure, so the scan
    // passes the file by.
    fs::last_write_time(file, time);
    request.failed = &first.failed;
    const FolderScan second = scan_folder(paths, files_key, request, {});
    EXPECT_TRUE(second.batches.empty());
    EXPECT_EQ(second.skipped, 2U);
    EXPECT_EQ(second.failed, first.failed);

    // One second later is a change, so the file is opened again and then dropped from the failed
    // list; the oversized file stays in it.
    fs::last_write_time(file, time + std::chrono::seconds(1));
    const FolderScan third = scan_folder(paths, files_key, request, {});
    EXPECT_EQ(sequences(third), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(third.skipped, 1U);
    EXPECT_EQ(third.failed.size(), 1U) << "what opened is forgotten";
    EXPECT_EQ(third.devices, (std::set<DeviceId>{other}));
}

TEST_F(SyncFolderScan, ASnapshotStandsInForTheFilesItCovers) {
    for (std::uint64_t n = 1; n <= 5; ++n) {
        put(other, change_file_name(n), change_file(other, n, sample_batch()));
    }
    // The snapshot covers the other device through 4 and records that its writer had applied our
    // files through 9.
    const Snapshot snapshot{{{other, 4}, {self, 9}}, sample_batch()};
    put(other, snapshot_file_name(4),
        *write_snapshot_file(files_key, ChangeFileOrigin{set, other, 4}, snapshot));

    // With nothing applied, the snapshot stands in for files 1 to 4, more than the threshold of 2.
    // The scan returns the snapshot first, then file 5 on its own.
    const FolderScan fresh = scan({}, 2);
    ASSERT_EQ(fresh.batches.size(), 2U);
    ASSERT_TRUE(fresh.batches[0].covers);
    EXPECT_EQ(*fresh.batches[0].covers, (Coverage{{other, 4}})) << "our own files are not taken";
    EXPECT_EQ(sequences(fresh), (std::vector<std::uint64_t>{5}));

    // Once most of it is applied, the few files left are read instead.
    ReadProgress progress;
    // With 1 to 3 applied, only file 4 of those covered is left, fewer than the threshold, so the
    // files themselves are read.
    progress[other].add_through(3);
    EXPECT_EQ(sequences(scan(progress, 2)), (std::vector<std::uint64_t>{4, 5}));
}

// Files its writer pruned leave only the snapshot to hold them: it is read however few they are,
// and tells how far its writer had applied our own files.
TEST_F(SyncFolderScan, ASnapshotIsReadWhenFilesItCoversAreGone) {
    for (std::uint64_t n = 4; n <= 5; ++n) {
        put(other, change_file_name(n), change_file(other, n, sample_batch()));
    }
    const Snapshot snapshot{{{other, 4}, {self, 9}}, sample_batch()};
    put(other, snapshot_file_name(4),
        *write_snapshot_file(files_key, ChangeFileOrigin{set, other, 4}, snapshot));
    ReadProgress progress;
    // Files 1 and 2 are applied and file 3 exists nowhere but in the snapshot.
    progress[other].add_through(2);

    const FolderScan gone = scan(progress, 32);
    ASSERT_EQ(gone.batches.size(), 2U);
    EXPECT_TRUE(gone.batches[0].covers) << "file 3 is only in the snapshot";
    EXPECT_EQ(sequences(gone), (std::vector<std::uint64_t>{5}));
    // Only the snapshot tells how far its writer had applied our files: through 9.
    EXPECT_EQ(gone.ours_applied_by, (std::map<DeviceId, std::uint64_t>{{other, 9}}));

    progress[other].add(3);
    EXPECT_EQ(sequences(scan(progress, 32)), (std::vector<std::uint64_t>{4, 5}))
        << "nothing it covers is missing: the files are read";
}

}  // namespace
}  // namespace lumenvine::sync
