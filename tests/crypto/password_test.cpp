/*
 * Tests the password functions. derive_key turns a password and salt into a 32-byte key using
 * fixed Argon2id settings. create_password_hash writes a verifier in the standard Argon2 encoded
 * form. verify_password reads any such verifier and takes algorithm, version, costs, salt and hash
 * length from the text. libargon2 is called directly, both to check the verifiers this module
 * writes and to write foreign ones for it to read. verify_password has three outcomes: true or
 * false for a usable verifier, false for one whose settings cannot verify anything, and one parse
 * error for text it cannot read.
 */
#include "crypto/password.hpp"

#include <argon2.h>
#include <gtest/gtest.h>

#include <set>

#include "crypto/base64.hpp"
#include "crypto/random.hpp"
#include "test_support.hpp"

namespace lumenvine {
namespace {

using test::crypto_message;

// Every verifier written here begins with these 31 characters: Argon2id, version 19, 19456 KiB of
// memory, 2 passes and 1 lane.
constexpr std::string_view fixed_prefix = "$argon2id$v=19$m=19456,t=2,p=1$";

// Known answers for the fixed parameter set, computed independently with
// libsodium and with Python's cryptography package (salt = bytes 0..15).
struct KnownKey {
    std::string_view password;
    std::string_view key_hex;
};
// The set includes the empty password and a non-ASCII one, pinning derivation for zero-length and
// multibyte UTF-8 input.
constexpr KnownKey known_keys[] = {
    {"correct horse battery staple",
     "818259b6310026a8e0dbac5d2e6927abcfdb07b32258fac4f61b18b80f929085"},
    {"", "31548c3f7ac123313b17ce8558728d7a646713a864818d8ed9bb99771b7b1a4c"},
    {"星枝录", "3aa01889db24b2406df157ef228bee3301045288c2f036bb09c83e597364e170"},
};

std::vector<std::uint8_t> counting_salt() {
    std::vector<std::uint8_t> salt(16);
    for (std::size_t i = 0; i < salt.size(); ++i) {
        salt[i] = static_cast<std::uint8_t>(i);
    }
    return salt;
}

TEST(DeriveKey, MatchesKnownAnswers) {
    for (const auto& known : known_keys) {
        const auto key = derive_key(known.password, counting_salt());
        ASSERT_TRUE(key) << crypto_message(key);
        EXPECT_TRUE(*key == test::key_of(test::from_hex(known.key_hex))) << known.password;
    }
}

TEST(DeriveKey, SaltShorterThanEightBytesFails) {
    const auto salt = counting_salt();
    // 7 bytes is one below libargon2's minimum salt length of 8. The library's error text is
    // passed through after the module's own prefix.
    const auto short_salt = derive_key("pw", std::span(salt).first(7));
    EXPECT_EQ(crypto_message(short_salt), "密钥派生失败: Salt is too short");
    EXPECT_EQ(short_salt.error().display(), "加密错误: 密钥派生失败: Salt is too short");
    // An empty salt fails the same way.
    EXPECT_EQ(crypto_message(derive_key("pw", {})), "密钥派生失败: Salt is too short");
    EXPECT_TRUE(derive_key("pw", std::span(salt).first(8)));
}

TEST(CreatePasswordHash, GivesTheStoredVerifierForm) {
    std::set<std::string> verifiers;
    for (int i = 0; i < 2; ++i) {
        const auto verifier = create_password_hash("correct horse battery staple");
        ASSERT_TRUE(verifier) << crypto_message(verifier);
        // 31 prefix characters + 22 salt + '$' + 43 hash = 97. 22 unpadded Base64 characters hold
        // 16 bytes, and 43 hold 32.
        EXPECT_EQ(verifier->size(), verifier_length);
        EXPECT_TRUE(verifier->starts_with(fixed_prefix)) << *verifier;
        const std::string_view rest = std::string_view(*verifier).substr(fixed_prefix.size());
        ASSERT_EQ(rest.size(), 22U + 1 + 43);
        EXPECT_EQ(rest[22], '$');
        // The text uses only the standard Base64 alphabet and '$'. It is unpadded, so no '='
        // appears.
        EXPECT_EQ(rest.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/$"),
                  std::string_view::npos);
        // The reference implementation reads it and agrees on the hash.
        EXPECT_EQ(argon2_verify(verifier->c_str(), "correct horse battery staple", 28, Argon2_id),
                  ARGON2_OK);
        verifiers.insert(*verifier);
    }
    // Two verifiers of one password can differ only through their salts.
    EXPECT_EQ(verifiers.size(), 2U) << "fresh salt per verifier";
}

TEST(VerifyPassword, OwnVerifierTakesTheRightPasswordOnly) {
    const auto verifier = create_password_hash("correct horse battery staple");
    ASSERT_TRUE(verifier);
    // Each wrong password differs from the right one by a single change: a dropped letter, a
    // capital, or a trailing space.
    for (const std::string_view wrong :
         {"correct horse battery stapl", "Correct horse battery staple",
          "correct horse battery staple "}) {
        const auto answer = verify_password(wrong, *verifier);
        // A wrong password is a successful false, not an error.
        ASSERT_TRUE(answer) << crypto_message(answer);
        EXPECT_FALSE(*answer) << wrong;
    }
    const auto right = verify_password("correct horse battery staple", *verifier);
    ASSERT_TRUE(right);
    EXPECT_TRUE(*right);
}

TEST(VerifyPassword, EmptyPasswordVerifiesItselfAndNothingElse) {
    const auto verifier = create_password_hash("");
    ASSERT_TRUE(verifier);
    EXPECT_EQ(verifier->size(), verifier_length);
    EXPECT_EQ(verify_password("", *verifier), Result<bool>(true));
    EXPECT_EQ(verify_password(" ", *verifier), Result<bool>(false));
    // A one-byte NUL password must not match the empty one, so the length counts and not just the
    // content.
    EXPECT_EQ(verify_password(std::string_view("\0", 1), *verifier), Result<bool>(false));
}

// A verifier written by libargon2's own encoder with cheap settings.
struct Foreign {
    argon2_type type;
    std::uint32_t version;
    std::uint32_t t;
    std::uint32_t m;
    std::uint32_t p;
    std::size_t salt_size;
    std::size_t hash_size;
};

std::string encode_foreign(const Foreign& f, std::string_view password) {
    std::vector<std::uint8_t> salt(f.salt_size);
    for (std::size_t i = 0; i < salt.size(); ++i) {
        salt[i] = static_cast<std::uint8_t>(0xa0 + i);
    }
    // argon2_encodedlen sizes the buffer for the whole encoded text plus its terminator.
    std::string encoded(argon2_encodedlen(f.t, f.m, f.p, static_cast<std::uint32_t>(f.salt_size),
                                          static_cast<std::uint32_t>(f.hash_size), f.type),
                        '\0');
    const int code =
        argon2_hash(f.t, f.m, f.p, password.data(), password.size(), salt.data(), salt.size(),
                    nullptr, f.hash_size, encoded.data(), encoded.size(), f.type, f.version);
    EXPECT_EQ(code, ARGON2_OK) << argon2_error_message(code);
    // argon2_hash writes a NUL-terminated string; cutting at that NUL drops the rest of the
    // zero-filled buffer.
    encoded.resize(encoded.find('\0'));
    return encoded;
}

// The fields, in order, are type, version, t (passes), m (KiB), p (lanes), salt bytes and hash
// bytes. Each row gives at least 8 KiB per lane, for example 128 for 2 lanes and 256 for 4. Salts
// run from 8 to 32 bytes and hashes from 4 to 64.
constexpr Foreign foreign_settings[] = {
    {Argon2_i, ARGON2_VERSION_10, 3, 64, 1, 16, 32},
    {Argon2_i, ARGON2_VERSION_13, 2, 32, 1, 8, 4},
    {Argon2_d, ARGON2_VERSION_13, 1, 128, 2, 16, 16},
    {Argon2_d, ARGON2_VERSION_10, 4, 16, 1, 12, 64},
    {Argon2_id, ARGON2_VERSION_10, 1, 64, 1, 16, 32},
    {Argon2_id, ARGON2_VERSION_13, 3, 256, 4, 32, 48},
};

TEST(VerifyPassword, TakesItsSettingsFromTheVerifier) {
    for (const auto& f : foreign_settings) {
        const std::string verifier = encode_foreign(f, "opal-7");
        SCOPED_TRACE(verifier);
        EXPECT_EQ(verify_password("opal-7", verifier), Result<bool>(true));
        EXPECT_EQ(verify_password("opal-8", verifier), Result<bool>(false));
        EXPECT_EQ(verify_password("", verifier), Result<bool>(false));
    }
}

TEST(VerifyPassword, AbsentVersionMeansNineteen) {
    const std::string v19 = encode_foreign({Argon2_id, ARGON2_VERSION_13, 1, 64, 1, 16, 32}, "pw");
    const std::string v16 = encode_foreign({Argon2_id, ARGON2_VERSION_10, 1, 64, 1, 16, 32}, "pw");
    // Erases from "$v=" up to the next '$', turning "$argon2id$v=19$m=..." into "$argon2id$m=...".
    auto drop_version = [](std::string text) {
        const auto at = text.find("$v=");
        return text.erase(at, text.find('$', at + 1) - at);
    };
    EXPECT_EQ(verify_password("pw", drop_version(v19)), Result<bool>(true));
    // Read as version 19, a version-16 hash no longer matches.
    EXPECT_EQ(verify_password("pw", drop_version(v16)), Result<bool>(false));
}

// Verifiers that parse but cannot verify anything: the answer is false.
TEST(VerifyPassword, UnusableSettingsAnswerFalse) {
    const std::string good = encode_foreign({Argon2_id, ARGON2_VERSION_13, 1, 64, 1, 16, 32}, "pw");
    ASSERT_EQ(verify_password("pw", good), Result<bool>(true));
    // The search starts after the 16 characters of "$argon2id$v=19$m", so the first '$' found ends
    // the parameters and the result is "$salt$hash".
    const std::string salt_and_hash =
        good.substr(good.find("$", std::string("$argon2id$v=19$m").size()));

    // Each case changes one thing in otherwise readable text, so the answer is false, not the
    // parse error. Some checks worked through: p=9 needs 72 KiB, more than m=64 gives. "AAAAAAA"
    // is 7 characters, or 5 bytes, below the salt minimum of 8. "AAAAAAAAAAB" is 8 bytes with
    // non-zero unused low bits in its last character. "AAAA" is 3 bytes, under Argon2's 4-byte
    // hash minimum.
    const std::string cases[] = {
        "$argon2x$v=19$m=64,t=1,p=1" + salt_and_hash,       // unknown algorithm
        "$scrypt$ln=4,r=8,p=1" + salt_and_hash,             // another scheme
        "$argon2id$v=17$m=64,t=1,p=1" + salt_and_hash,      // unknown version
        "$argon2id$v=019$m=64,t=1,p=1" + salt_and_hash,     // leading zero
        "$argon2id$v=19$m=64,t=1" + salt_and_hash,          // lanes missing
        "$argon2id$v=19$m=64,t=1,p=1,x=2" + salt_and_hash,  // unknown parameter
        "$argon2id$v=19$m=64,t=1,p=1,keyid=abcd" + salt_and_hash,
        "$argon2id$v=19$m=064,t=1,p=1" + salt_and_hash,  // leading zero
        "$argon2id$v=19$m=6.4,t=1,p=1" + salt_and_hash,  // not a number
        "$argon2id$v=19$m=7,t=1,p=1" + salt_and_hash,    // memory below Argon2's minimum
        "$argon2id$v=19$m=64,t=0,p=1" + salt_and_hash,
        "$argon2id$v=19$m=64,t=1,p=0" + salt_and_hash,
        "$argon2id$v=19$m=64,t=1,p=9" + salt_and_hash,  // fewer than 8 KiB per lane
        "$argon2id$v=19$m=64,t=1,p=1$AAAAAAA$" + good.substr(good.rfind('$') + 1),  // 5-byte salt
        "$argon2id$v=19$m=64,t=1,p=1$AAAAAAAAAA.$" + good.substr(good.rfind('$') + 1),  // not B64
        "$argon2id$v=19$m=64,t=1,p=1$AAAAAAAAAAB$" +
            good.substr(good.rfind('$') + 1),                       // loose bits
        "$argon2id$v=19$m=64,t=1,p=1$AAAAAAAAAAAAAAAAAAAAAA$AAAA",  // 3-byte hash, below the
                                                                    // minimum
        "$argon2id$v=19$m=64,t=1,p=1$AAAAAAAAAAAAAAAAAAAAAA",       // no hash
        "$argon2id$v=19$m=64,t=1,p=1",                              // no salt
        "$argon2id",
    };
    for (const auto& verifier : cases) {
        const auto answer = verify_password("pw", verifier);
        // An error here means a usable-looking verifier was treated as unreadable instead of
        // simply answering false.
        ASSERT_TRUE(answer) << verifier << ": " << crypto_message(answer);
        EXPECT_FALSE(*answer) << verifier;
    }
}

TEST(VerifyPassword, UnreadableVerifierIsTheOneError) {
    const std::string good = encode_foreign({Argon2_id, ARGON2_VERSION_13, 1, 64, 1, 16, 32}, "pw");
    const std::string hash = good.substr(good.rfind('$') + 1);
    struct Case {
        std::string verifier;
        std::string_view description;
    };
    // Each description is a fragment the message must contain. "AAAAAAAAAAA" is an 11-character,
    // 8-byte salt, so each case breaks only the part it names. The cost cases are well formed, but
    // they are refused as unreadable instead of being run through Argon2. 4294967296 does not fit
    // in 32 bits. The last case also shows that a missing version still parses.
    const Case cases[] = {
        {"", "empty string"},
        {"hunter2", "does not begin with '$'"},
        {good.substr(1), "does not begin with '$'"},
        {"$", "field 1 is empty"},
        {"$argon2id$$m=64,t=1,p=1", "field 2 is empty"},
        {good + "$", "field 6 is empty"},
        {"$ARGON2ID$v=19$m=64,t=1,p=1$AAAAAAAAAAA$" + hash, "invalid algorithm identifier"},
        {"$argon2id$v=nineteen$m=64,t=1,p=1$AAAAAAAAAAA$" + hash, "version is not a decimal"},
        {"$argon2id$v=$m=64,t=1,p=1$AAAAAAAAAAA$" + hash, "version is not a decimal"},
        {"$argon2id$v=19$m=64,,t=1$AAAAAAAAAAA$" + hash, "parameter without '='"},
        {"$argon2id$v=19$m=64,t=1,m=64$AAAAAAAAAAA$" + hash, "parameter m given twice"},
        {"$argon2id$v=19$M=64,t=1,p=1$AAAAAAAAAAA$" + hash, "invalid parameter name"},
        {"$argon2id$v=19$m=,t=1,p=1$AAAAAAAAAAA$" + hash, "invalid value for parameter m"},
        {"$argon2id$v=19$m=6 4,t=1,p=1$AAAAAAAAAAA$" + hash, "invalid value for parameter m"},
        {"$argon2id$v=19$m=64,t=1,p=1$AAAA=AAAAAA$" + hash, "invalid salt field"},
        {"$argon2id$v=19$m=64,t=1,p=1$AAAAAAAAAAA$" + hash + "=", "invalid hash field"},
        {"$argon2id$v=19$m=64,t=1,p=1$AAAAAAAAAAA$A", "invalid hash field: invalid length"},
        {"$argon2id$v=19$m=64,t=1,p=1$AAAAAAAAAAA$AB", "invalid hash field: non-zero unused bits"},
        {"$argon2id$v=19$m=64,t=1,p=1$AAAAAAAAAAA$AA-A", "invalid hash field: invalid character"},
        {"$argon2id$v=19$m=64,t=1,p=1$AAAAAAAAAAA$" + hash + "$AAAA", "too many fields"},
        {"$argon2id$v=19$m=64,t=1,p=1$" + std::string(1000, 'A') + "$" + hash, "longer than 1024"},
        // Costs far beyond any real verifier: refused rather than computed.
        {"$argon2id$v=19$m=4194304,t=1,p=1$AAAAAAAAAAA$" + hash, "beyond the accepted limits"},
        {"$argon2id$v=19$m=64,t=1000000000,p=1$AAAAAAAAAAA$" + hash, "beyond the accepted limits"},
        {"$argon2id$v=19$m=1048576,t=5,p=1$AAAAAAAAAAA$" + hash, "beyond the accepted limits"},
        {"$argon2i$v=16$m=99999999999999999999999,t=1,p=1$AAAAAAAAAAA$" + hash,
         "beyond the accepted limits"},
        {"$argon2d$m=64,t=1,p=4294967296$AAAAAAAAAAA$" + hash, "beyond the accepted limits"},
    };
    for (const auto& c : cases) {
        const auto answer = verify_password("pw", c.verifier);
        const std::string message = crypto_message(answer);
        // Every unreadable verifier shares one prefix, so callers can tell it apart from a wrong
        // password.
        EXPECT_TRUE(message.starts_with("哈希解析失败: ")) << c.verifier << " -> " << message;
        EXPECT_NE(message.find(c.description), std::string::npos)
            << c.verifier << " -> " << message;
    }
}

TEST(SaltColumn, StoredFormIsTwentyFourCharactersEndingInPadding) {
    const auto salt = random_bytes(kdf_salt_size);
    ASSERT_TRUE(salt);
    const std::string column = base64_encode(*salt);
    // 24 characters ending in "==" means 16 bytes: five full 3-byte groups and one leftover byte,
    // which Base64 pads with two '='.
    EXPECT_EQ(column.size(), 24U);
    EXPECT_TRUE(column.ends_with("==")) << column;
    EXPECT_EQ(base64_decode(column), *salt);
}

}  // namespace
}  // namespace lumenvine
