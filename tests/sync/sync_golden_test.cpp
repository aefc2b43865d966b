// Files written by an earlier build, kept byte for byte: each must still read, and what it reads
// must write back to the same bytes. A sealed part draws a new nonce at every write, so it is
// compared opened, beside the clear header compared as it stands.

#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

#include "crypto/aead.hpp"
#include "support/hex_bytes.hpp"
#include "sync/batch_body.hpp"
#include "sync/change_file.hpp"
#include "sync/device_name_file.hpp"
#include "sync/key_change_note.hpp"
#include "sync/set_header.hpp"
#include "sync/snapshot_file.hpp"
#include "sync/sync_state_file.hpp"
#include "sync_fixtures.hpp"

namespace lumenvine::sync {
namespace {

using Bytes = std::vector<std::uint8_t>;
using lumenvine::test::hex_bytes;
using test::device;
using test::key;

// test::sample_batch() as a batch body.
constexpr std::string_view golden_body =
    "02000000010200000063310200040000006e616d65020c000000e7bc96e7a88b4d41524b4552e80300000000"
    "000000000000010101010101010101010101010101010a000000736f72745f6f726465720103000000000000"
    "00e80300000000000000000000010101010101010101010101010101010202000000733103000b0000006361"
    "7465676f72795f696402020000006331e9030000000000000200000001010101010101010101010101010101"
    "040000006e616d65020400000052757374e90300000000000002000000010101010101010101010101010101"
    "01050000006c6576656c01fcffffffffffffffea030000000000000000000001010101010101010101010101"
    "0101010100000002020000007330e70300000000000007000000020202020202020202020202020202020100"
    "000002000000733102000000000000001e00000000000000050000000000000014000000323032362d30312d"
    "30315430303a30303a30305a";

// The body above in a change file of device 1 in set 090909.., sequence 5, under key(3).
constexpr std::string_view golden_change =
    "4c56534301090909000000000000000000000000000101010101010101010101010101010105000000000000"
    "007fc858b92d02f15cd95210f8afe355263333f4e64bd89f05438b69812700797b71c7b1d7aef52669e5fac0"
    "af3ddaf4f45da52a62fb72bfa72f90ec05f9871b8f702a25e3094ce7aa421e6a686a41725f05d6378981ce68"
    "56ca49abbb295d4efe0cf24b85ba1c9a95e9f8a880f9faf877c87baae8ac4042d3912d7ff98deb2c2111a671"
    "243fa615ec616657831c15bec1a2837369d3bd284afedf6783857d7d7c2893e0ac3a0e8e279afa665753781e"
    "9aa1f122e91e1a688edc57e1628e624d4a1b54b51ce1da4d4c5505f206cda4ff10b12e0212c9a0ac77bbaac8"
    "fd24c1e286b09c40cdebe0792c84d94a72b4c0848863100f3d0868ff4c02b98a95acf8edf4c68aca48cad321"
    "d1ff57129f154ed0599593865c14173b421dfa2046e2f906d57764953cb7ba8e31757150796b933e68ca2659"
    "6d6352c28422731529de17162dbf2109b9d412806acf1a935a008f7788d0bf4fe8273cac3fa1b4c07e6b0086"
    "d0c7c01a768c11c88fa133ac92d0e7aef2de78887493ac832b3e2ea7b3583efc698774980ac1879707";

// The same batch as device 1's snapshot at sequence 6, covering device 2 to 4 and device 3 to 7.
constexpr std::string_view golden_snapshot =
    "4c56534e01090909000000000000000000000000000101010101010101010101010101010106000000000000"
    "0002000000020202020202020202020202020202020400000000000000030303030303030303030303030303"
    "0307000000000000009f4ccf4a830f04f8eb0a78e31d16e430a1df025cc4f20818c49e4d8bb821da763c5b92"
    "92d993a2d23953978b9a6260dc0a5973483c0efb49e18eefd7691db0c300ff3b1cc788cbff43370f5cc125de"
    "ff4241d0312e0ccdf13b755c246cca6752f9dd31342c82938940ff6b3f49c0c65a9a9f2422ca2b16f1a43e59"
    "85d557d6619782b196f3c0cfdd66df21f73a21534baa313b288c59a774887b98403b93e3d243f996b1a5801c"
    "78819cb66f49c7f08d7cc89e363268b3949f73e49814bd398fe7d4ac3a61f12da3b968a9cf659b91ac8776b8"
    "5be36a1a9cb7a33a3d02280fadf9dda01fad0a0e81fe766729a4059fc8d2b92e312ff003cb53df0944c0bce7"
    "12cc056c43372f844db2d72215696f9d56c1adae3a76ed6ca8d5436480f12f00b51012c3b863ad22e379e14c"
    "b7a288cb2b79cf3ca9d4846908733bef5c697a9d95960906ddf34bc1c72ea038fafd5c4299cbb47bd232c8aa"
    "c70f0e0206946041d847c3a1ab564f9ba6f67c13681fa68e82a094d7bde9e4409f60e47d81d359b3182b7a73"
    "de91ae3fe6";

// Device 1's name "书房 Laptop" in set 090909.., under key(3).
constexpr std::string_view golden_name =
    "4c56444e010909090000000000000000000000000001010101010101010101010101010101f32890ca67ddc8"
    "8644d5943d7faf9fbbf7d180378d4e4415095859bddc9a14d8821073c7c12a3c51b3";

// Set 040506.. with key(7), under the password "correct horse".
constexpr std::string_view golden_set =
    "4c565353010405060000000000000000000000000058fdb4b9c8553b3c54d98347e11f10fa004c0000020000"
    "000100000023469f84dda6dfeccfe4c20698996954414ad62698c0efc5b77377ae675859d1d683f904d49edd"
    "471f2d5d1148a823541336c50169d04ddbeaff2ead";

// A device's state (version 3) under key(8): a folder, progress, a pending batch, a replica with
// a text base, names, a remembered failed file.
constexpr std::string_view golden_state =
    "4c565354038b4c55e15ce637763d2489cd681753cc8654b2d269e6af4deeb4210bb44c1b73700d8b693be847"
    "220ac43a0379454d812d20ddd4729ca49062093b33245fd816c38ae3199259db0c868c9d93a9dd9f6d930169"
    "cfa9a413771b23dc1cf5ecf6827cd0c9e5503f51f68bd9734a2caf90fc2bd4fc05ae8a5ccd4d7ffce410ad05"
    "16dea60d6b0b8fc04b58bd522057da6c2bdee0cea02ee517638996e75c84af473680b15d7f75aa0cad665318"
    "3d4562b1b65ea0ae7703707ccb2e41c5430669d828dab76430422bb41b7bdf2e895023b7cb5b73d8af662766"
    "e28f29499e0f008c317706d6dadc3536b620fb1219cbd306097216a6d6686616ec77d0e0db5c34619850f5e1"
    "3c1705292ce174895a98e8a22defbbfc35550d46370d87d00bb65e3608acaff30ed5a179edd1170372b46277"
    "0836e2229aa810ae5136a1d2aa5cd4deccf867c6c4f8001eea157e1a825b9c849a867c0c4a2c958663be08fa"
    "6a1300e02e949e65031a86d1f2d7fc0239f2d1a9816f74cc78224da1b7514baa9a9f189a478b50a89f03a9ad"
    "ec4555f6ceb798069675ed2b89c9af4e7e44095a6b60b705cb18cccbaffe1e46b003bafda7fde9e3b32336c9"
    "03f00f4d07def8f8024a34af636dba6e7aa7dafc3ae620367434f12888fed8da70c7ebdc1ab75a6390ddac08"
    "4fb69413e9c77dd078827eb4e93cf48d59f8e729f1cc472efd08f22ee8ca21c809940c91459598e46ef34237"
    "fc6c1d702382b5e024b0fd7255112926764f9d88e7da9ffd51b70cac8962e82949a5eb0a8b88a0ae5126e5f8"
    "4c8c2d87451d271968ab6a8c5e352dcfdc80dd90c7932c9c9b3afdc967f444638a77aa96bb294458704363df"
    "3ef55d38c01073a625ad5a5af9d079bfcaf6fac20333159cf78e5ebf1d5cb66fa1980b3c2fb067f963692e80"
    "4564e6605300b875d3c0f31970db4c1f6fa883e0cbcc75a65c55365afc46f070fa169068b154c6033305cb83"
    "29403d87c0ccab9ec154c91d5dab48029f3da7e82e8f40788737c653e2a98688a8879366a00b571827860c6f"
    "9c38fbc1141c23672da092c67df4157a028cf053a7aa171eddb78ed3576c113042fc701e7f5c6828a19ac96c"
    "370f03d63300a9843dcf8bb3242208cbe3b4bfc711167299d0548a0c54e95c9cb70a55b53992d3bb88cd1cdc"
    "ec9dd18770b7e995b57bedb0854db2f00377ca8abe421dc92e67ffd386fe41859b753c5157ed747d6306e17b"
    "0b932ecb73f114fe6d8a4d65cb96d692b4844b7a451dfa79a1675701d4c9a84976b4abda1b578b62cdefac47"
    "cf1ee68f18382c129d96c6c73c16f602c2d9bc90752e57e1f30c89b1b5d3f6ef8f45267aa172b143033c91aa"
    "e94cc2099c94271b5a1be503c0e4bbac3393ba7f52688eeec7908e64df11fedd084b2ac7da063f619ca06965"
    "cde2e4678a99b441bf37696deaf7c970b5e2af8fef55e9a5d0d3804bac037f3d547ab60c344a824005917c02"
    "385a36d6cda1bada139a8f4ffd7f97aedb2f85071ca23ce214560a3d1dd945339c9adf0f3e977931ca8598c9"
    "8c5f9ed2ea56eb7b115d573093ca";

// Device 1's note in set 090909.. that the set's key changed, sealed under the old key(3).
constexpr std::string_view golden_key_note =
    "4c56534b010909090000000000000000000000000001010101010101010101010101010101b247a1a3173a07"
    "b0a5ab90e5f86468c59205827b3684d7c73b82e08e";

// The set id that the change, snapshot, name and note files were written in. Each reader below
// must be given it, or the file is refused as belonging elsewhere.
const SetId set9{{9, 9, 9}};

// Opens the sealed part after the first `clear` bytes with files_key, passing those clear bytes as
// the associated data. A failure is recorded as a test failure and gives an empty vector, so the
// caller's comparison still runs and reports.
Bytes opened(const Key32& files_key, std::span<const std::uint8_t> file, std::size_t clear) {
    const auto plain = aead_open(files_key, file.subspan(clear), file.first(clear));
    EXPECT_TRUE(plain) << plain.error().debug();
    return plain ? Bytes(plain->begin(), plain->end()) : Bytes{};
}

TEST(SyncFilesGolden, BatchBodyReadsAndWritesBackTheSameBytes) {
    // The body is not sealed, so write_batch_body on what was read must give the golden bytes
    // exactly. Any change in what the writer puts out for the same batch shows up here as a
    // changed byte.
    const Bytes golden = hex_bytes(golden_body);
    const auto batch = read_batch_body(golden);
    ASSERT_TRUE(batch) << batch.error().debug();
    // The golden bytes must also read as today's fixture batch, so the fixture and the stored
    // format cannot drift apart unnoticed.
    EXPECT_EQ(*batch, test::sample_batch());
    SecretBytes written;
    write_batch_body(*batch, written);
    EXPECT_EQ(Bytes(written.begin(), written.end()), golden);
}

// Each sealed file: read it, write what it read, and compare.
TEST(SyncFilesGolden, SealedFilesReadAndWriteBackTheSameBytes) {
    // clear is how many leading bytes stay unsealed and are compared as they stand. read_and_write
    // reads the golden file, checks what it holds, and returns a freshly written file from the
    // same content, key and place.
    struct Case {
        const char* file;
        std::string_view golden;
        Key32 key;
        std::size_t clear;  // the clear header's size
        std::function<Bytes(const Bytes&)> read_and_write;
    };
    const std::vector<Case> cases = {
        {"change file", golden_change, key(3), 45,
         [](const Bytes& file) {
             // Sequence 5 must match the one the golden change file was written at; with any other
             // sequence the read is refused.
             const ChangeFileOrigin fifth{set9, device(1), 5};
             const auto batch = read_change_file(key(3), fifth, file);
             EXPECT_TRUE(batch && *batch == test::sample_batch());
             // Rewriting under the same key and origin must give the same clear header; only the
             // sealed part may differ.
             return write_change_file(key(3), fifth, batch.value()).value();
         }},
        {"snapshot file", golden_snapshot, key(3), 45 + 4 + 2 * 24,
         [](const Bytes& file) {
             // The snapshot's clear part is 45 bytes, 4 more, then 24 for each of its two coverage
             // entries: 45 + 4 + 48 = 97 bytes compared as they stand.
             const ChangeFileOrigin sixth{set9, device(1), 6};
             const auto snapshot = read_snapshot_file(key(3), sixth, file);
             EXPECT_TRUE(snapshot && snapshot->state == test::sample_batch() &&
                         snapshot->covers == (Coverage{{device(2), 4}, {device(3), 7}}));
             return write_snapshot_file(key(3), sixth, snapshot.value()).value();
         }},
        {"device name file", golden_name, key(3), 37,
         [](const Bytes& file) {
             // The name file keeps 37 bytes in the clear; the name itself is compared only once
             // opened.
             const auto name = read_device_name_file(key(3), set9, device(1), file);
             EXPECT_EQ(name.value(), "书房 Laptop");
             return write_device_name_file(key(3), set9, device(1), name.value()).value();
         }},
        {"key-change note", golden_key_note, key(3), 37,
         [](const Bytes& file) {
             // key_change_note_opens reports only whether the note opens, so the test writes a
             // fresh note for the same key, set and device and relies on the opened comparison
             // below.
             EXPECT_TRUE(key_change_note_opens(key(3), set9, device(1), file));
             return write_key_change_note(key(3), set9, device(1)).value();
         }},
        {"sync state file", golden_state, key(8), 5,
         [](const Bytes& file) {
             // The state file is sealed with key(8) and keeps 5 bytes in the clear. Each check
             // below covers one part the golden state holds, so a part lost on reading fails here,
             // before the rewrite hides it.
             const auto stored = read_sync_state(key(8), file);
             EXPECT_TRUE(stored) << stored.error().debug();
             EXPECT_EQ(stored->folder, "/home/someone/同步");
             EXPECT_EQ(stored->state.name, "书房");
             EXPECT_EQ(stored->state.names.at(device(5)), "Laptop");
             EXPECT_EQ(stored->state.pending, test::sample_batch());
             EXPECT_EQ(stored->state.replica.bases().size(), 1U);
             // The remembered failed file is keyed by its path within the folder and maps to
             // FileSeen{12, 34}.
             EXPECT_EQ(stored->state.failed.at("0202/3.lvsync"), (FileSeen{12, 34}));
             return write_sync_state(key(8), stored.value()).value();
         }},
    };
    // SCOPED_TRACE names the file in any failure, including those raised inside read_and_write.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes golden = hex_bytes(c.golden);
        const Bytes written = c.read_and_write(golden);
        // Guards the slicing below, which would read past the end of a written file shorter than
        // its clear header.
        ASSERT_GE(written.size(), c.clear);
        // Compares the first c.clear bytes of both files byte for byte, then the opened plaintexts
        // of both under the same key.
        EXPECT_EQ(Bytes(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(c.clear)),
                  Bytes(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(c.clear)));
        EXPECT_EQ(opened(c.key, written, c.clear), opened(c.key, golden, c.clear));
    }
}

// The set header's salt is drawn anew at each write, so it is read, not written back.
TEST(SyncFilesGolden, SetHeaderOpensWithItsPassword) {
    const Bytes golden = hex_bytes(golden_set);
    // The id is read from the header without the password.
    EXPECT_EQ(read_set_id(golden).value(), (SetId{{4, 5, 6}}));
    const auto set = open_set_header(golden, "correct horse");
    ASSERT_TRUE(set) << set.error().debug();
    // The password must unwrap exactly key(7); a header that opened to any other key fails here.
    EXPECT_TRUE(set->key == key(7));
}

}  // namespace
}  // namespace lumenvine::sync
