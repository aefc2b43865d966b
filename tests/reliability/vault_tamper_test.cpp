// The vault row tampered with, column by column, behind the application's back: every unlock
// fails with its own exact text and leaves the session as it was (a locked session stays locked
// with its key slot zeroed; an unlocked one keeps its key). The intact row still unlocks.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/session.hpp"
#include "commands/startup.hpp"
#include "crypto/base64.hpp"
#include "crypto/data_key.hpp"
#include "crypto/password.hpp"
#include "support.hpp"

namespace lumenvine::reliability {
namespace {

// One tampering case. The test saves `row` through the database when it has a value, and otherwise
// runs `sql` on a raw connection to the database file.
struct Tamper {
    std::string what;
    // Either a new text for one column, or raw SQL run on the table.
    std::optional<MasterKeyRow> row;
    std::string sql;
    // With a prefix, the test also requires the reply to be longer than the prefix, so some
    // description must follow it.
    std::string expected;  // the whole text, or a prefix when it ends in ": "
};

// Decodes, toggles the lowest bit of one byte and re-encodes, so the result is still Base64 of the
// same length but holds different bytes. `.value()` and `.at()` throw on undecodable text or a
// byte index past the end.
std::string flip_decoded_bit(const std::string& base64, std::size_t byte) {
    auto bytes = base64_decode(base64).value();
    bytes.at(byte) ^= 0x01U;
    return base64_encode(bytes);
}

// A PHC string begins with '$', so the first field is empty and the hash lands at index 5. For
// example, "$a$b" gives "", "a", "b", and two adjacent '$' give an empty field.
std::vector<std::string> split_fields(const std::string& verifier) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Each pass takes the text up to the next '$' and restarts just past it; the tail after the
    // last '$' is added after the loop.
    for (std::size_t at; (at = verifier.find('$', start)) != std::string::npos; start = at + 1) {
        fields.push_back(verifier.substr(start, at - start));
    }
    fields.push_back(verifier.substr(start));
    return fields;  // "", algorithm, version, parameters, salt, hash
}

// Puts '$' only between fields, so joining what split_fields produced gives back the same text,
// leading '$' included.
std::string join_fields(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out += (i > 0 ? "$" : "") + fields[i];
    }
    return out;
}

// Replaces one field by index; `.at` throws when the verifier has fewer fields than the index
// needs.
std::string with_field(const std::string& verifier, std::size_t index, std::string value) {
    auto fields = split_fields(verifier);
    fields.at(index) = std::move(value);
    return join_fields(fields);
}

// Another B64 character in the middle of a field keeps the field readable.
std::string other_char(std::string text, std::size_t at) {
    // Toggling between 'A' and 'B' changes the character while keeping it in the Base64 alphabet;
    // any character other than 'A' becomes 'A'.
    text.at(at) = text.at(at) == 'A' ? 'B' : 'A';
    return text;
}

// SetUp opens a fresh state in a temporary directory and sets the master password "pw". It keeps
// the intact row and the data key, so every case can restore the row and compare the key.
class VaultTamper : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_app_state(dir_.path());
        ASSERT_TRUE(opened) << opened.error().debug();
        state_ = std::move(*opened);
        ASSERT_EQ(call(*state_, "setup_master_password", R"({"password":"pw"})"), "ok null");
        good_ = state_->db.get_master_key().value();
        // `.value()` throws unless setup left a data key in the slot.
        key_ = state_->data_key.copy().value();
    }

    // Builds every case from the intact row. The salt, verifier and wrapped helpers each replace
    // one column and keep the other two.
    std::vector<Tamper> cases() const {
        const MasterKeyRow& g = good_;
        const auto salt = [&](std::string value) {
            return MasterKeyRow{std::move(value), g.verifier, g.encrypted_data_key};
        };
        const auto verifier = [&](std::string value) {
            return MasterKeyRow{g.salt, std::move(value), g.encrypted_data_key};
        };
        const auto wrapped = [&](std::string value) {
            return MasterKeyRow{g.salt, g.verifier, std::move(value)};
        };
        // A salt that fails to decode is expected to give this prefix plus whatever base64_decode
        // itself reports, so the expectation follows the decoder's own message.
        const auto decoder = [](const std::string& text) {
            // Named, not a temporary: GCC 12 at -O3 takes the moved-from text of a temporary
            // for a free of a non-heap object (-Wfree-nonheap-object).
            const auto decoded = base64_decode(text);
            return "加密错误: " + decoded.error();
        };
        // The intact verifier's fields, used to build the altered salt and hash fields below.
        const auto fields = split_fields(g.verifier);
        std::string non_canonical = g.salt;
        // Sets bits that the padding says are unused.
        non_canonical.at(21) = non_canonical.at(21) == 'B' ? 'C' : 'B';
        // '!' in place of the first character puts a character outside the Base64 alphabet while
        // keeping the length.
        const std::string not_base64 = "!" + g.salt.substr(1);
        // A trailing newline must make decoding fail, not be trimmed away.
        const std::string trailing_space = g.salt + "\n";
        // Wraps the real data key under a key derived from another password and the same salt. The
        // result is well formed, but its tag check fails under "pw".
        const Key32 other_kek = derive_key("other", base64_decode(g.salt).value()).value();
        const std::string other_wrapping = encrypt_data_key(key_, other_kek).value();

        // `wrong` and `not_set` are compared whole; `unreadable` and `tag_check` end in ": " and
        // are matched as prefixes.
        const std::string wrong = "主密码错误";
        const std::string not_set = "主密码未设置";
        const std::string unreadable = "加密错误: 哈希解析失败: ";
        const std::string tag_check = "加密错误: 解密失败: ";
        // Every CAST ... AS BLOB case expects the same text as a deleted row. Twelve Base64
        // characters decode to nine bytes, which fails the format check; thirty-two decode to
        // twenty-four, which is long enough to reach the tag check.
        return {
            {"salt: another valid salt", salt(flip_decoded_bit(g.salt, 3)), "", tag_check},
            {"salt: non-canonical Base64", salt(non_canonical), "", decoder(non_canonical)},
            {"salt: not Base64", salt(not_base64), "", decoder(not_base64)},
            {"salt: trailing white space", salt(trailing_space), "", decoder(trailing_space)},
            {"salt: six bytes", salt("AAAAAAAA"), "", "加密错误: 密钥派生失败: "},
            {"salt: empty", salt(""), "", "加密错误: 密钥派生失败: "},
            {"salt: a blob", std::nullopt, "UPDATE master_key SET salt = CAST(salt AS BLOB)",
             not_set},
            {"verifier: hash changed",
             verifier(with_field(g.verifier, 5, other_char(fields[5], 10))), "", wrong},
            {"verifier: salt changed",
             verifier(with_field(g.verifier, 4, other_char(fields[4], 5))), "", wrong},
            {"verifier: argon2i", verifier(with_field(g.verifier, 1, "argon2i")), "", wrong},
            {"verifier: unknown algorithm", verifier(with_field(g.verifier, 1, "argon2x")), "",
             wrong},
            {"verifier: version 16", verifier(with_field(g.verifier, 2, "v=16")), "", wrong},
            {"verifier: other memory cost", verifier(with_field(g.verifier, 3, "m=19457,t=2,p=1")),
             "", wrong},
            {"verifier: shorter hash", verifier(with_field(g.verifier, 5, fields[5].substr(0, 40))),
             "", wrong},
            {"verifier: not a PHC string", verifier("not a verifier"), "", unreadable},
            {"verifier: absurd memory cost",
             verifier(with_field(g.verifier, 3, "m=4294967295,t=2,p=1")), "", unreadable},
            {"verifier: a blob", std::nullopt,
             "UPDATE master_key SET verifier = CAST(verifier AS BLOB)", not_set},
            {"wrapped key: nonce bit", wrapped(flip_decoded_bit(g.encrypted_data_key, 0)), "",
             tag_check},
            {"wrapped key: ciphertext bit", wrapped(flip_decoded_bit(g.encrypted_data_key, 30)), "",
             tag_check},
            {"wrapped key: tag bit", wrapped(flip_decoded_bit(g.encrypted_data_key, 71)), "",
             tag_check},
            {"wrapped key: nine bytes", wrapped(g.encrypted_data_key.substr(0, 12)), "",
             "加密错误: 加密数据格式错误"},
            {"wrapped key: twenty-four bytes", wrapped(g.encrypted_data_key.substr(0, 32)), "",
             tag_check},
            {"wrapped key: not Base64", wrapped("=" + g.encrypted_data_key.substr(1)), "",
             "加密错误: Base64 解码失败: "},
            {"wrapped key: under another password", wrapped(other_wrapping), "", tag_check},
            {"wrapped key: a blob", std::nullopt,
             "UPDATE master_key SET encrypted_data_key = CAST(encrypted_data_key AS BLOB)",
             not_set},
            {"row deleted", std::nullopt, "DELETE FROM master_key", not_set},
        };
    }

    // Writes the intact row back. Each run calls it first, so a case starts from the good row even
    // after a DELETE.
    void restore() {
        ASSERT_TRUE(
            state_->db.save_master_key(good_.salt, good_.verifier, good_.encrypted_data_key));
    }

    // Declared before state_, so the state is destroyed before the directory is removed.
    TempDir dir_;
    std::unique_ptr<AppState> state_;
    MasterKeyRow good_;
    Key32 key_;
};

TEST_F(VaultTamper, EveryColumnFailsWithItsOwnTextAndNeverUnlocks) {
    for (const Tamper& c : cases()) {
        SCOPED_TRACE(c.what);
        for (const bool unlocked : {false, true}) {
            SCOPED_TRACE(unlocked ? "session unlocked" : "session locked");
            // Restores before unlocking, since unlocking over a row tampered with by the previous
            // case would fail.
            restore();
            if (unlocked) {
                ASSERT_EQ(call(*state_, "unlock", R"({"password":"pw"})"), "ok null");
            } else {
                lock(*state_);
            }
            if (c.row) {
                ASSERT_TRUE(state_->db.save_master_key(c.row->salt, c.row->verifier,
                                                       c.row->encrypted_data_key));
            } else {
                // The raw connection's exec must return an empty text for the tampering to count
                // as applied.
                ASSERT_EQ(RawDb(dir_.path() / "lumenvine.db").exec(c.sql), "");
            }

            // dispatch instead of call, so the status and the raw JSON, a single string, can be
            // checked separately.
            const Reply reply = dispatch(*state_, "unlock", R"({"password":"pw"})");
            ASSERT_EQ(reply.status, Reply::Status::rejected) << reply.json;
            const auto text = nlohmann::json::parse(reply.json).get<std::string>();
            if (c.expected.ends_with(": ")) {
                EXPECT_TRUE(text.starts_with(c.expected)) << text;
                EXPECT_GT(text.size(), c.expected.size()) << "no description after the prefix";
            } else {
                EXPECT_EQ(text, c.expected);
            }

            // A failed unlock must leave the session unchanged. Unlocked keeps the same key, and
            // locked keeps its slot's bytes all zero.
            EXPECT_EQ(is_unlocked(*state_), unlocked);
            if (unlocked) {
                EXPECT_TRUE(state_->data_key.copy().value() == key_);
            } else {
                EXPECT_EQ(DataKeySlotTestProbe::bytes(state_->data_key), zero_key);
            }
        }
    }
    // After every case, the intact row must still unlock from a locked session and give back the
    // same data key.
    restore();
    lock(*state_);
    ASSERT_EQ(call(*state_, "unlock", R"({"password":"pw"})"), "ok null");
    EXPECT_TRUE(state_->data_key.copy().value() == key_);
}

}  // namespace
}  // namespace lumenvine::reliability
