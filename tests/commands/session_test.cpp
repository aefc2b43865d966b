/*
 * Tests the session commands on a real data directory: setting up, locking, unlocking, changing
 * and wiping the master password, checked through the stored vault row and the session's data key.
 * Each fixture test opens an AppState on a fresh temporary directory. reopen stands for a restart,
 * and run_sql reaches the same SQLite file over a second connection to plant triggers that make
 * writes fail. Error texts are compared whole, or by prefix where a library's own description
 * follows. DataKeySlot is also tested alone, through a probe that reads its raw bytes, to show
 * that clearing and locking overwrite the key in place.
 */
#include "commands/session.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "commands/startup.hpp"
#include "crypto/base64.hpp"
#include "crypto/data_key.hpp"
#include "crypto/password.hpp"
#include "support/data_key_probe.hpp"
#include "support/files.hpp"
#include "support/session_cipher.hpp"

namespace lumenvine {
namespace {

// What the probe is expected to read from a slot that was never filled, or was cleared or locked.
constexpr std::array<std::uint8_t, Key32::size> zeros{};

// Copies the key into a plain array so it can be compared with the bytes the probe returns.
std::array<std::uint8_t, Key32::size> raw(const Key32& key) {
    std::array<std::uint8_t, Key32::size> out{};
    std::ranges::copy(key.bytes(), out.begin());
    return out;
}

// A success becomes a placeholder text, so EXPECT_EQ failures still print something readable and
// error() is never called on a success.
template <class T>
std::string error_text(const Result<T>& result) {
    return result ? std::string("<succeeded>") : result.error().display();
}

// dir_ is declared before state_, so state_ is destroyed first and the database is closed before
// the temporary directory goes away.
class Session : public ::testing::Test {
protected:
    void SetUp() override { reopen(); }

    // A new AppState on the same directory, as after a restart.
    void reopen() {
        // The old state is released before the new one opens, so two AppStates never hold the same
        // directory at once.
        state_.reset();
        auto opened = open_app_state(dir_.path() / "data");
        ASSERT_TRUE(opened) << opened.error().debug();
        state_ = std::move(*opened);
    }

    AppState& state() { return *state_; }

    // On failure this flags the test and returns an empty row, so the caller can still compare
    // fields instead of crashing.
    MasterKeyRow row() {
        auto stored = state().db.get_master_key();
        EXPECT_TRUE(stored);
        return stored ? *stored : MasterKeyRow{};
    }

    // require_unlocked hands back a copy of the session key. If the session is locked, the test is
    // flagged and an empty key is returned.
    Key32 key() {
        auto copy = require_unlocked(state());
        EXPECT_TRUE(copy) << copy.error().debug();
        return copy ? *copy : Key32{};
    }

    // Runs SQL on a second connection to the same file, behind the Database's back.
    void run_sql(const char* sql) {
        sqlite3* raw_db = nullptr;
        const auto file = (dir_.path() / "data" / "lumenvine.db").string();
        ASSERT_EQ(sqlite3_open(file.c_str(), &raw_db), SQLITE_OK);
        // The handle is owned right after opening, so the ASSERT below can return early and the
        // connection is still closed.
        const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> owned(raw_db, &sqlite3_close);
        ASSERT_EQ(sqlite3_exec(raw_db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(raw_db);
    }

    test::TempDir dir_;
    std::unique_ptr<AppState> state_;
};

// A fresh directory has no vault row. unlock then reports the password as unset, a text distinct
// from a wrong password.
TEST_F(Session, StartsLockedAndUnlockNeedsAStoredPassword) {
    EXPECT_FALSE(is_unlocked(state()));
    ASSERT_FALSE(check_has_master_password(state()).value());
    EXPECT_EQ(error_text(require_unlocked(state())), "应用已锁定");
    EXPECT_EQ(error_text(unlock(state(), "anything")), "主密码未设置");
    EXPECT_FALSE(is_unlocked(state()));
}

TEST_F(Session, SetupStoresTheVaultRowAndUnlocksAtOnce) {
    ASSERT_TRUE(setup_master_password(state(), "correct horse"));
    EXPECT_TRUE(is_unlocked(state()));
    EXPECT_TRUE(check_has_master_password(state()).value());

    const MasterKeyRow stored = row();
    // 24 Base64 characters, two of them padding, decode to 24/4*3 − 2 = 16 bytes, which the next
    // line checks against kdf_salt_size.
    EXPECT_EQ(stored.salt.size(), 24U);
    EXPECT_TRUE(stored.salt.ends_with("=="));
    EXPECT_EQ(base64_decode(stored.salt).value().size(), kdf_salt_size);
    EXPECT_EQ(stored.verifier.size(), verifier_length);
    EXPECT_TRUE(stored.verifier.starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));
    EXPECT_EQ(stored.encrypted_data_key.size(), wrapped_key_length);

    // The session's key is the one the row wraps.
    const auto kek = derive_key("correct horse", base64_decode(stored.salt).value());
    // The key is derived from the same password and the decoded salt, and used to unwrap the
    // stored key. This shows the session holds exactly the data key the row wraps.
    EXPECT_EQ(decrypt_data_key(stored.encrypted_data_key, kek.value()).value(), key());
}

TEST_F(Session, LockUnlockAndWrongPasswordsLeaveTheSessionAsItWas) {
    ASSERT_TRUE(setup_master_password(state(), "pw"));
    const Key32 data_key = key();

    lock(state());
    lock(state());  // locking a locked session changes nothing
    EXPECT_FALSE(is_unlocked(state()));
    EXPECT_EQ(error_text(require_unlocked(state())), "应用已锁定");

    // The case differs from the stored password, so the comparison is exact and case-sensitive.
    EXPECT_EQ(error_text(unlock(state(), "PW")), "主密码错误");
    EXPECT_FALSE(is_unlocked(state()));

    ASSERT_TRUE(unlock(state(), "pw"));
    EXPECT_EQ(key(), data_key);

    // A wrong password does not lock an unlocked session.
    EXPECT_EQ(error_text(unlock(state(), "nope")), "主密码错误");
    EXPECT_TRUE(is_unlocked(state()));
    EXPECT_EQ(key(), data_key);
}

TEST_F(Session, RestartStartsLockedAndUnlocksTheSameDataKey) {
    ASSERT_TRUE(setup_master_password(state(), "pw"));
    const Key32 data_key = key();

    reopen();
    EXPECT_FALSE(is_unlocked(state()));
    EXPECT_TRUE(check_has_master_password(state()).value());
    ASSERT_TRUE(unlock(state(), "pw"));
    EXPECT_EQ(key(), data_key);
}

TEST_F(Session, EmptyPasswordIsAPassword) {
    ASSERT_TRUE(setup_master_password(state(), ""));
    lock(state());
    // A single space is not the empty password.
    EXPECT_EQ(error_text(unlock(state(), " ")), "主密码错误");
    EXPECT_TRUE(unlock(state(), ""));
}

TEST_F(Session, ReplacingThePasswordNeedsAnUnlockedSession) {
    ASSERT_TRUE(setup_master_password(state(), "old"));
    const Key32 old_key = key();
    lock(state());

    const MasterKeyRow before = row();
    // While locked, a second setup is refused. The three row fields are then compared one by one
    // to prove nothing was written.
    EXPECT_EQ(error_text(setup_master_password(state(), "new")), "应用已锁定");
    EXPECT_FALSE(is_unlocked(state()));
    const MasterKeyRow after = row();
    EXPECT_EQ(after.salt, before.salt);
    EXPECT_EQ(after.verifier, before.verifier);
    EXPECT_EQ(after.encrypted_data_key, before.encrypted_data_key);

    ASSERT_TRUE(unlock(state(), "old"));
    ASSERT_TRUE(setup_master_password(state(), "new"));
    EXPECT_TRUE(is_unlocked(state()));
    const Key32 new_key = key();
    EXPECT_FALSE(new_key == old_key);

    lock(state());
    EXPECT_EQ(error_text(unlock(state(), "old")), "主密码错误");
    ASSERT_TRUE(unlock(state(), "new"));
    EXPECT_EQ(key(), new_key);
}

TEST_F(Session, ChangingThePasswordDrawsANewKeyUnderANewSalt) {
    ASSERT_TRUE(setup_master_password(state(), "old"));
    const Key32 data_key = key();
    const MasterKeyRow before = row();

    // Wrong current password, and a locked session: refused, nothing stored changes.
    EXPECT_EQ(error_text(change_master_password(state(), "Old", "new")), "主密码错误");
    EXPECT_TRUE(is_unlocked(state()));
    lock(state());
    EXPECT_EQ(error_text(change_master_password(state(), "old", "new")), "应用已锁定");
    const MasterKeyRow unchanged = row();
    EXPECT_EQ(unchanged.salt, before.salt);
    EXPECT_EQ(unchanged.verifier, before.verifier);
    EXPECT_EQ(unchanged.encrypted_data_key, before.encrypted_data_key);

    ASSERT_TRUE(unlock(state(), "old"));
    ASSERT_TRUE(change_master_password(state(), "old", "new"));
    EXPECT_TRUE(is_unlocked(state()));
    const Key32 new_key = key();
    EXPECT_FALSE(new_key == data_key);
    const MasterKeyRow after = row();
    // Salt, verifier and wrapped key all change, while their lengths stay the same as at setup.
    EXPECT_NE(after.salt, before.salt);
    EXPECT_NE(after.verifier, before.verifier);
    EXPECT_NE(after.encrypted_data_key, before.encrypted_data_key);
    EXPECT_EQ(after.salt.size(), 24U);
    EXPECT_EQ(after.verifier.size(), verifier_length);
    EXPECT_EQ(after.encrypted_data_key.size(), wrapped_key_length);

    // After a restart only the new password opens it, and gives back the new key.
    reopen();
    EXPECT_EQ(error_text(unlock(state(), "old")), "主密码错误");
    ASSERT_TRUE(unlock(state(), "new"));
    EXPECT_EQ(key(), new_key);
    // The empty text is a password like any other.
    ASSERT_TRUE(change_master_password(state(), "new", ""));
    const Key32 last_key = key();
    lock(state());
    ASSERT_TRUE(unlock(state(), ""));
    EXPECT_EQ(key(), last_key);
}

TEST_F(Session, APasswordChangeThatCannotBeStoredChangesNothing) {
    ASSERT_TRUE(setup_master_password(state(), "pw"));
    const Key32 data_key = key();
    const MasterKeyRow before = row();
    // The trigger aborts every UPDATE on master_key, so the change fails at its write. The SQLite
    // message follows the database error prefix.
    run_sql(
        "CREATE TRIGGER refuse_change BEFORE UPDATE ON master_key "
        "BEGIN SELECT RAISE(ABORT, 'change refused'); END;");
    EXPECT_EQ(error_text(change_master_password(state(), "pw", "new")),
              "数据库错误: change refused");
    EXPECT_EQ(row().verifier, before.verifier);
    // The session keeps the old key, because the new key would only be taken after the row is
    // saved.
    EXPECT_EQ(key(), data_key);

    // A row that changed after it was checked is not overwritten.
    run_sql("DROP TRIGGER refuse_change");
    // The row is replaced only when its verifier still matches the last argument. Here it does
    // not, so the call yields false and the row stays as it was.
    EXPECT_FALSE(state().db.replace_master_key("s", "v", "k", "not the stored verifier").value());
    EXPECT_EQ(row().verifier, before.verifier);
    lock(state());
    EXPECT_TRUE(unlock(state(), "pw"));
}

TEST_F(Session, DamagedVaultRowsFailWithTheirOwnTextAndNeverUnlock) {
    ASSERT_TRUE(setup_master_password(state(), "pw"));
    const MasterKeyRow good = row();
    lock(state());

    // Another valid salt: the row decodes, but the derived key opens nothing.
    const std::string other_salt = base64_encode(std::vector<std::uint8_t>(16, 0x42));
    // One bit of the authentication tag flipped.
    auto record = base64_decode(good.encrypted_data_key).value();
    // Decoding, flipping and re-encoding keeps the text valid Base64 of the right length, so the
    // failure reaches decryption rather than decoding.
    record.back() ^= 0x01U;
    const std::string flipped = base64_encode(record);

    struct Case {
        const char* what;
        MasterKeyRow row;
        std::string expected;  // full text, or a prefix when it ends with ": "
    };
    const std::vector<Case> cases = {
        {"verifier is not a PHC string",
         {good.salt, "not a verifier", good.encrypted_data_key},
         "加密错误: 哈希解析失败: "},
        {"salt is not Base64",
         {"!!!!", good.verifier, good.encrypted_data_key},
         "加密错误: " + base64_decode("!!!!").error()},
        {"salt too short for Argon2",
         {"AAAAAA==", good.verifier, good.encrypted_data_key},
         "加密错误: 密钥派生失败: "},
        {"another salt",
         {other_salt, good.verifier, good.encrypted_data_key},
         "加密错误: 解密失败: "},
        {"tag bit flipped", {good.salt, good.verifier, flipped}, "加密错误: 解密失败: "},
        {"wrapped key too short", {good.salt, good.verifier, "AAAA"}, "加密错误: 加密数据格式错误"},
        {"wrapped key not Base64",
         {good.salt, good.verifier, "####"},
         "加密错误: Base64 解码失败: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the row directly and then unlocks with the right password, so only
        // the damaged field can cause the failure.
        ASSERT_TRUE(
            state().db.save_master_key(c.row.salt, c.row.verifier, c.row.encrypted_data_key));
        const std::string text = error_text(unlock(state(), "pw"));
        // A trailing ": " marks a prefix, because a library's own description follows it. The size
        // check makes sure that description is not empty.
        if (c.expected.ends_with(": ")) {
            EXPECT_TRUE(text.starts_with(c.expected)) << text;
            EXPECT_GT(text.size(), c.expected.size()) << "the description is missing";
        } else {
            EXPECT_EQ(text, c.expected);
        }
        EXPECT_FALSE(is_unlocked(state()));
    }

    // Putting the good row back shows the cases left nothing behind that blocks a later unlock.
    ASSERT_TRUE(state().db.save_master_key(good.salt, good.verifier, good.encrypted_data_key));
    EXPECT_TRUE(unlock(state(), "pw"));
}

TEST_F(Session, WipeNeedsAnUnlockedSessionAndEndsLocked) {
    ASSERT_TRUE(setup_master_password(state(), "pw"));
    // The cipher is taken while unlocked and used after lock, so the category count can be checked
    // without unlocking.
    const FieldCipher cipher = test::session_cipher(state());
    ASSERT_TRUE(state().db.create_category(cipher, {"Languages", std::nullopt, std::nullopt}));
    lock(state());

    EXPECT_EQ(error_text(wipe_all_data(state())), "应用已锁定");
    EXPECT_TRUE(check_has_master_password(state()).value());
    EXPECT_EQ(state().db.get_categories(cipher).value().size(), 1U);

    ASSERT_TRUE(unlock(state(), "pw"));
    // A successful wipe removes the vault row and the categories, and ends locked. unlock then
    // answers as if no password had ever been set.
    ASSERT_TRUE(wipe_all_data(state()));
    EXPECT_FALSE(is_unlocked(state()));
    EXPECT_FALSE(check_has_master_password(state()).value());
    EXPECT_TRUE(state().db.get_categories(test::session_cipher(state())).value().empty());
    EXPECT_EQ(error_text(unlock(state(), "pw")), "主密码未设置");
}

// The session takes a key only once its row is saved, and drops it only once the wipe is done.
TEST_F(Session, StorageFailuresLeaveTheSessionAsItWas) {
    // The INSERT trigger makes setup fail at its save. The session must stay locked, with no row
    // stored.
    run_sql(
        "CREATE TRIGGER refuse_vault BEFORE INSERT ON master_key "
        "BEGIN SELECT RAISE(ABORT, 'vault write refused'); END;");
    EXPECT_EQ(error_text(setup_master_password(state(), "pw")), "数据库错误: vault write refused");
    EXPECT_FALSE(is_unlocked(state()));
    EXPECT_FALSE(check_has_master_password(state()).value());

    // Both SQL statements run in one exec call: the vault trigger is dropped so setup can succeed,
    // and a DELETE trigger is added so the wipe fails partway.
    run_sql(
        "DROP TRIGGER refuse_vault; CREATE TRIGGER refuse_wipe BEFORE DELETE ON master_key "
        "BEGIN SELECT RAISE(ABORT, 'wipe refused'); END;");
    ASSERT_TRUE(setup_master_password(state(), "pw"));
    const Key32 data_key = key();
    EXPECT_EQ(error_text(wipe_all_data(state())), "数据库错误: wipe refused");
    // The wipe failed, so the session must stay unlocked with the same key.
    EXPECT_TRUE(is_unlocked(state()));
    EXPECT_EQ(key(), data_key);
}

TEST(DataKeySlot, ForgettingTheKeyZeroesItsBytesInPlace) {
    std::array<std::uint8_t, Key32::size> bytes{};
    // A nonzero fill makes it visible in the raw bytes when the slot is cleared.
    bytes.fill(0xA5);
    const Key32 key(bytes);

    DataKeySlot slot;
    // A new slot reads as empty, and copy gives nothing rather than a key.
    EXPECT_EQ(DataKeySlotTestProbe::bytes(slot), zeros);
    EXPECT_FALSE(slot.copy());

    slot.store(key);
    EXPECT_TRUE(slot.present());
    EXPECT_EQ(DataKeySlotTestProbe::bytes(slot), bytes);
    EXPECT_EQ(raw(slot.copy().value()), bytes);

    slot.clear();
    EXPECT_FALSE(slot.present());
    EXPECT_FALSE(slot.copy());
    // After clear, the same storage is read back through the probe, which shows the bytes were
    // overwritten rather than just marked absent.
    EXPECT_EQ(DataKeySlotTestProbe::bytes(slot), zeros);
}

TEST_F(Session, LockWipesTheSessionKey) {
    ASSERT_TRUE(setup_master_password(state(), "pw"));
    // The slot's raw bytes must match the key require_unlocked returns, and must not already look
    // cleared, or the check after lock would prove nothing.
    EXPECT_EQ(DataKeySlotTestProbe::bytes(state().data_key), raw(key()));
    EXPECT_NE(DataKeySlotTestProbe::bytes(state().data_key), zeros);
    lock(state());
    EXPECT_EQ(DataKeySlotTestProbe::bytes(state().data_key), zeros);
}

}  // namespace
}  // namespace lumenvine
