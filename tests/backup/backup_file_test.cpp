/*
 * Tests the backup file format through write_backup_file, read_backup_header and the two open
 * functions: a header that can be read without a key, followed by a sealed body. Two vaults, each
 * built once the way password setup builds it, supply the header's vault row and the data key the
 * body is sealed under. Each test writes a file from them, then alters bytes, keys or passwords.
 * It checks either the opened header and image or the exact error text. A kept version-2 file and
 * a freshly built version-1 file pin the older layouts.
 */
#include "backup/backup_file.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "crypto/base64.hpp"
#include "crypto/data_key.hpp"
#include "crypto/password.hpp"
#include "crypto/random.hpp"
#include "support/hex_bytes.hpp"
#include "support/version1_backup.hpp"

namespace lumenvine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A vault row made as setup_master_password makes it, and the data key it wraps.
struct Vault {
    // The stored vault fields: the base64 salt, the password verifier, and the data key wrapped
    // under the password-derived key.
    MasterKeyRow row;
    // The unwrapped key; passing it as the session's key lets a file open with no password.
    Key32 data_key;
};

// A random salt and a random data key. The data key is wrapped under a key derived from the
// password and that salt, so only the same password unwraps it. The verifier is a separate
// password hash.
Vault make_vault(std::string_view password) {
    std::array<std::uint8_t, kdf_salt_size> salt{};
    EXPECT_TRUE(fill_random(salt));
    Vault vault{{}, random_key().value()};
    vault.row.salt = base64_encode(salt);
    vault.row.verifier = create_password_hash(password).value();
    vault.row.encrypted_data_key =
        encrypt_data_key(vault.data_key, derive_key(password, salt).value()).value();
    return vault;
}

// Both vaults are shared by every test: Argon2 runs only where a test asks for it.
const Vault& home_vault() {
    static const Vault vault = make_vault("home password");
    return vault;
}
const Vault& other_vault() {
    // Its password and data key differ from home's, so its files test the other-key path.
    static const Vault vault = make_vault("other password");
    return vault;
}

Bytes image_bytes() {
    // 5000 bytes of i * 7 + 3 kept to the low byte: 0 gives 3, 1 gives 10, and 37 gives 262,
    // stored as 6. That is long enough for a flip at body offset 2000 to land inside the body.
    Bytes snapshot(5000);
    for (std::size_t i = 0; i < snapshot.size(); ++i) {
        snapshot[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return snapshot;
}

BackupHeader header_of(const Vault& vault) {
    // Fixed values: milliseconds since the epoch, 3 categories, 42 skills, the vault's row and the
    // before_import reason. EXPECT_EQ against this checks that every header field came back.
    return {1'765'800'000'123, 3, 42, vault.row, BackupReason::before_import};
}

Bytes backup_of(const Vault& vault) {
    // Sealed under the vault's own data key, so that key alone opens it.
    return write_backup_file(header_of(vault), vault.data_key, image_bytes()).value();
}

// The size of the header: where the sealed body starts.
std::size_t header_size(const Bytes& file) {
    // The header's length is a 4-byte little-endian number at offsets 10 to 13. For example, bytes
    // 0x20, 0x01, 0, 0 give 0x120 = 288. The last 32 bytes before that offset hold the header's
    // SHA-256, and the byte at that offset starts the body.
    std::size_t size = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        size |= static_cast<std::size_t>(file[10 + i]) << (8U * i);
    }
    return size;
}

std::string error_text(const Result<OpenedBackup>& opened) {
    // Success becomes a fixed marker, so one string comparison covers both outcomes.
    return opened ? "<opened>" : opened.error().display();
}

TEST(BackupFile, RoundTripWithTheSessionKey) {
    const Bytes file = backup_of(home_vault());
    // With a nullopt password the key alone must open the file, and the data_key handed back is
    // the one given.
    const auto opened = open_backup_file(file, home_vault().data_key, std::nullopt);
    ASSERT_TRUE(opened) << opened.error().debug();
    EXPECT_EQ(opened->header, header_of(home_vault()));
    EXPECT_EQ(Bytes(opened->image.begin(), opened->image.end()), image_bytes());
    EXPECT_TRUE(opened->data_key == home_vault().data_key);
}

TEST(BackupFile, HeaderIsReadFromTheFirstBytesWithoutAKey) {
    const Bytes file = backup_of(home_vault());
    // Only the first backup_header_read_size bytes are passed, with the full size given
    // separately, so the header parses without the body or any key.
    const std::span<const std::uint8_t> prefix(file.data(), backup_header_read_size);
    const auto header = read_backup_header(prefix, file.size());
    ASSERT_TRUE(header) << header.error().debug();
    EXPECT_EQ(*header, header_of(home_vault()));
}

TEST(BackupFile, NoSnapshotByteAppearsInTheFile) {
    const Bytes plain(64, 'Q');
    const Bytes file =
        write_backup_file(header_of(home_vault()), home_vault().data_key, plain).value();
    // None of the plaintext's first 16 bytes may appear anywhere in the file, so the body is not
    // stored in the clear.
    EXPECT_EQ(std::search(file.begin(), file.end(), plain.begin(), plain.begin() + 16), file.end());
}

struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
    std::string expected;
};

TEST(BackupFile, EachKindOfDamageIsReportedAndNothingIsOpened) {
    // Each case damages a fresh copy. Expected texts are matched as prefixes because the
    // incomplete-file error adds detail after its colon. Byte 8 holds the format version, and
    // setting byte 13, the top byte of the header length, to 0x10 makes that length at least
    // 0x10000000.
    const std::vector<Damage> cases = {
        {"empty file", [](Bytes& f) { f.clear(); }, "备份已损坏: 文件过短"},
        {"cut inside the header", [](Bytes& f) { f.resize(40); }, "备份已损坏: 文件过短"},
        {"cut inside the body", [](Bytes& f) { f.resize(f.size() - 100); },
         "备份已损坏: 文件不完整: "},
        {"last byte missing", [](Bytes& f) { f.pop_back(); }, "备份已损坏: 文件不完整: "},
        {"bytes appended", [](Bytes& f) { f.push_back(0); }, "备份已损坏: 文件末尾有多余的数据"},
        {"another magic", [](Bytes& f) { f[0] = 'X'; }, "备份已损坏: 不是备份文件"},
        {"a text file",
         [](Bytes& f) {
             f.assign({'{', '"', 'a', '"', '}'});
         },
         "备份已损坏: 不是备份文件"},
        {"a later format version", [](Bytes& f) { f[8] = 3; }, "备份已损坏: 不支持的格式版本 3"},
        {"format version 0", [](Bytes& f) { f[8] = 0; }, "备份已损坏: 不支持的格式版本 0"},
        {"header size out of range", [](Bytes& f) { f[13] = 0x10; }, "备份已损坏: 文件头长度错误"},
        {"a count changed", [](Bytes& f) { f[30] ^= 1U; }, "备份已损坏: 文件头校验失败"},
        {"the checksum changed", [](Bytes& f) { f[header_size(f) - 1] ^= 0x80U; },
         "备份已损坏: 文件头校验失败"},
        {"nonce byte flipped", [](Bytes& f) { f[header_size(f)] ^= 1U; },
         "备份已损坏: 内容校验失败"},
        {"ciphertext byte flipped", [](Bytes& f) { f[header_size(f) + 2000] ^= 0x40U; },
         "备份已损坏: 内容校验失败"},
        {"tag byte flipped", [](Bytes& f) { f.back() ^= 1U; }, "备份已损坏: 内容校验失败"},
    };
    for (const Damage& c : cases) {
        Bytes file = backup_of(home_vault());
        c.apply(file);
        const auto opened = open_backup_file(file, home_vault().data_key, std::nullopt);
        EXPECT_TRUE(error_text(opened).starts_with(c.expected))
            << c.what << ": " << error_text(opened);
    }
}

// Each reason is stored with the backup and read back from the header alone; a code this version
// does not know (a newer program's) reads as none and the file still opens.
TEST(BackupFile, TheReasonTravelsInTheHeader) {
    // Every named reason must survive a write followed by a header-only read.
    for (const BackupReasonName& named : backup_reason_names) {
        BackupHeader header = header_of(home_vault());
        header.reason = named.reason;
        const Bytes file = write_backup_file(header, home_vault().data_key, image_bytes()).value();
        const auto read = read_backup_header(file, file.size());
        ASSERT_TRUE(read) << named.name;
        EXPECT_EQ(read->reason, named.reason) << named.name;
    }
    // 0 and codes past the known ones. The checksum is recomputed after each change so the header
    // is not reported as damaged and only the unknown code is tested.
    for (const std::uint8_t code : {std::uint8_t{0}, std::uint8_t{9}, std::uint8_t{255}}) {
        Bytes file = backup_of(home_vault());
        const std::size_t size = header_size(file);
        file[size - SHA256_DIGEST_LENGTH - 1] = code;  // the reason, just before the checksum
        SHA256(file.data(), size - SHA256_DIGEST_LENGTH, file.data() + size - SHA256_DIGEST_LENGTH);
        const auto read = read_backup_header(file, file.size());
        ASSERT_TRUE(read) << int{code};
        EXPECT_EQ(read->reason, std::nullopt) << int{code};
    }
}

// A file written by an earlier version: no reason, and it opens with the session's key or with
// its password as before.
TEST(BackupFile, AVersion1FileStillReadsAndOpens) {
    const Vault& vault = other_vault();
    const Bytes file =
        test::version1_backup(1'700'000'000'000, 2, 7, vault.row, vault.data_key, image_bytes());
    const auto header = read_backup_header(file, file.size());
    ASSERT_TRUE(header) << header.error().debug();
    // A version-1 header carries no reason, so reason is nullopt while every other field matches.
    EXPECT_EQ(*header, (BackupHeader{1'700'000'000'000, 2, 7, vault.row, std::nullopt}));

    const auto with_key = open_backup_file(file, vault.data_key, std::nullopt);
    ASSERT_TRUE(with_key) << with_key.error().debug();
    EXPECT_EQ(Bytes(with_key->image.begin(), with_key->image.end()), image_bytes());
    // The other vault made this file, so the home password fails its row, while the other password
    // unwraps the same data key.
    EXPECT_EQ(error_text(open_backup_file_with_password(file, "home password")), "主密码错误");
    const auto with_password = open_backup_file_with_password(file, "other password");
    ASSERT_TRUE(with_password) << with_password.error().debug();
    EXPECT_TRUE(with_password->data_key == vault.data_key);
    Bytes cut = file;
    // A version-1 file missing its last byte must still be reported as incomplete.
    cut.pop_back();
    EXPECT_TRUE(error_text(open_backup_file(cut, vault.data_key, std::nullopt))
                    .starts_with("备份已损坏: 文件不完整: "));
}

TEST(BackupFile, EveryFlippedHeaderByteIsDamageNeverAnotherKey) {
    // Each header byte is flipped in turn, with a password supplied. Every flip, even inside the
    // vault row, must come back as BackupDamaged rather than as a file of another key that the
    // password then tries.
    const Bytes original = backup_of(home_vault());
    for (std::size_t i = 0; i < header_size(original); ++i) {
        Bytes file = original;
        file[i] ^= 0x01U;
        const auto opened = open_backup_file(file, home_vault().data_key, "home password");
        ASSERT_FALSE(opened) << "byte " << i;
        EXPECT_TRUE(opened.error().is<error::BackupDamaged>())
            << "byte " << i << ": " << opened.error().debug();
    }
}

// Someone who changes the header must also mend its checksum; the body's tag still refuses it.
TEST(BackupFile, AHeaderChangedWithItsChecksumMendedFailsTheBodyCheck) {
    Bytes file = backup_of(home_vault());
    const std::size_t size = header_size(file);
    file[22] ^= 0x01U;  // the number of categories
    // The header checksum is recomputed so it passes; the body still fails, so the sealed body is
    // bound to the header's bytes.
    SHA256(file.data(), size - SHA256_DIGEST_LENGTH, file.data() + size - SHA256_DIGEST_LENGTH);
    EXPECT_EQ(error_text(open_backup_file(file, home_vault().data_key, std::nullopt)),
              "备份已损坏: 内容校验失败");
    // 3 with its low bit flipped reads as 2: the header alone still parses.
    EXPECT_EQ(read_backup_header(file, file.size())->categories, 2);  // listed, but never opened
}

TEST(BackupFile, AnotherKeyNeedsThePasswordInForceWhenItWasMade) {
    const Bytes file = backup_of(other_vault());
    const Key32& session = home_vault().data_key;
    struct Case {
        std::optional<std::string_view> password;
        std::string expected;
    };
    // The session holds home's key, not the one the body is sealed under, so only the other
    // vault's password opens the file. An empty password counts as wrong, not as missing.
    const std::vector<Case> cases = {
        {std::nullopt, "需要该备份的主密码"},
        {"home password", "主密码错误"},
        {"", "主密码错误"},
        {"other password", "<opened>"},
    };
    for (const Case& c : cases) {
        const auto opened = open_backup_file(file, session, c.password);
        EXPECT_EQ(error_text(opened), c.expected) << c.password.value_or("<none>");
        if (opened) {
            // The key handed back is the file's own, unwrapped from its row, not the session's.
            EXPECT_TRUE(opened->data_key == other_vault().data_key);
            EXPECT_EQ(Bytes(opened->image.begin(), opened->image.end()), image_bytes());
        }
    }
}

// A vault row that does not wrap the key the body is sealed under is refused even with the
// password that opens the row.
TEST(BackupFile, AVaultRowOfAnotherKeyIsRefused) {
    const Bytes file =
        write_backup_file(header_of(other_vault()), home_vault().data_key, image_bytes()).value();
    // A key in neither the row nor the body. The password unwraps other_vault's key, which is not
    // the key the body is sealed under, and this is reported as damage rather than as a wrong
    // password.
    const Key32 stranger = random_key().value();
    EXPECT_EQ(error_text(open_backup_file(file, stranger, "other password")),
              "备份已损坏: 数据密钥与文件头不符");
}

// A version-2 backup written by an earlier build, kept byte for byte: data key all 5s, the vault
// row of "golden password" wrapping it, made before a wipe, 2 categories and 3 skills, and a
// 40-byte image of i * 7 + 3.
constexpr std::string_view golden_backup =
    "4c564241434b555002003e0100007bbae1219b01000002000000000000000300000000000000ce5ec91c21de"
    "010856576321fe2146c61800426759474267594742675947426759474267594742673d3d6100246172676f6e"
    "32696424763d3139246d3d31393435362c743d322c703d3124474274626f3448412f6c56374b714530367559"
    "477967247159332b6d4e642b5a4752766849355464386b6a657256645a3979436a5847645a7a386a36654237"
    "504a3060006344764b45457875654959717467374268624452643635314d4230424c4f47674e6b704c50484d"
    "354b7577664771446d59432f7550314d6f524b496a4f7145596234496f5849612b5a326e36464f613244396d"
    "78453477504e59385834692b4f440000000000000008b284f80a9bb40a33e6c057024700b958e11ea4aa0075"
    "139c1ff7260b51253332cef01de98344d6c038012833d925d434d98d80e09b84885f943e505aff95db3430b5"
    "78a5d51cd237728ce4be9c72eb3628cbef1564045cf26fb5906e9d9c0cb9d6602911";

TEST(BackupFile, AKeptFileReadsAndWritesBackTheSameBytes) {
    const Bytes golden = test::hex_bytes(golden_backup);
    std::array<std::uint8_t, Key32::size> key_bytes{};
    key_bytes.fill(5);
    const Key32 data_key(key_bytes);
    // Opened with the key alone; then each header field and the 40-byte image are checked against
    // the kept values.
    const auto opened = open_backup_file(golden, data_key, std::nullopt);
    ASSERT_TRUE(opened) << opened.error().debug();
    const BackupHeader& header = opened->header;
    EXPECT_EQ(header.created_at_ms, 1'765'800'000'123);
    EXPECT_EQ(header.categories, 2);
    EXPECT_EQ(header.skills, 3);
    EXPECT_EQ(header.reason, BackupReason::before_wipe);
    Bytes image(40);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    EXPECT_EQ(Bytes(opened->image.begin(), opened->image.end()), image);
    // The kept vault row also opens the file by password.
    EXPECT_TRUE(open_backup_file_with_password(golden, "golden password"));

    // Written again from the opened header and image. The total size must match and the header
    // bytes must match exactly; the body is compared by size only.
    const Bytes written = write_backup_file(header, data_key, image).value();
    const std::size_t head = header_size(golden);
    ASSERT_EQ(written.size(), golden.size());
    EXPECT_EQ(Bytes(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(head)),
              Bytes(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(head)));
}

}  // namespace
}  // namespace lumenvine
