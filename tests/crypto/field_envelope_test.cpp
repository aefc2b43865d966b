/*
 * Tests field-level encryption, where each stored value is sealed with AEAD under a key and bound
 * to its FieldAddress of table, row id and column. A sealed value is one version byte followed by
 * the AEAD output, so it is 1 + aead_overhead bytes longer than its text. open_field must refuse
 * values opened under another address or key, and damaged, short or unknown-version input, each
 * with the decryption-failure message. Further tests cover a reusable FieldCipher, HKDF subkey
 * known answers and the lower-level aead helpers.
 */
#include "crypto/field_envelope.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/aead.hpp"
#include "crypto/subkeys.hpp"
#include "test_support.hpp"

namespace lumenvine {
namespace {

using test::counting_key;
using test::crypto_message;
using test::from_hex;

// One fixed address shared by most tests, so each refusal case differs from it in exactly one
// part.
const FieldAddress skill_name{"skills", "0b7c1f2e-0000-4000-8000-000000000001", "name"};

TEST(FieldEnvelope, RoundTripsTextsOfEveryShape) {
    const Key32 key = counting_key(1);
    // The texts are empty, short ASCII, multibyte UTF-8, one with an embedded NUL, and 70000
    // bytes, which is more than a 16-bit length can hold.
    for (const std::string& text : {std::string(), std::string("Go"), std::string("星枝录 📚"),
                                    std::string(1, '\0') + "nul inside", std::string(70000, 'x')}) {
        auto sealed = seal_field(key, skill_name, text);
        ASSERT_TRUE(sealed) << sealed.error().debug();
        // Nothing is padded, so "Go" seals to 1 + aead_overhead + 2 bytes.
        EXPECT_EQ(sealed->size(), 1 + aead_overhead + text.size());
        EXPECT_EQ(sealed->front(), field_envelope_version);
        auto opened = open_field(key, skill_name, *sealed);
        ASSERT_TRUE(opened) << opened.error().debug();
        EXPECT_EQ(*opened, text);
    }
}

TEST(FieldEnvelope, EachSealDrawsAFreshNonce) {
    const Key32 key = counting_key(1);
    auto first = seal_field(key, skill_name, "same");
    auto second = seal_field(key, skill_name, "same");
    ASSERT_TRUE(first && second);
    // Key, address and text are identical, so only the nonce can make the outputs differ.
    EXPECT_NE(*first, *second);
}

TEST(FieldEnvelope, EveryFlippedByteFailsItsCheck) {
    const Key32 key = counting_key(1);
    auto sealed = seal_field(key, skill_name, "Rust");
    ASSERT_TRUE(sealed);
    for (std::size_t i = 0; i < sealed->size(); ++i) {
        std::vector<std::uint8_t> damaged = *sealed;
        // Every byte is flipped in turn, including the version byte at index 0.
        damaged[i] ^= 0x01;
        EXPECT_FALSE(open_field(key, skill_name, damaged)) << "byte " << i;
    }
}

TEST(FieldEnvelope, RefusesOtherPlacesKeysAndShortInput) {
    const Key32 key = counting_key(1);
    auto sealed = seal_field(key, skill_name, "Rust");
    ASSERT_TRUE(sealed);
    struct Case {
        const char* what;
        Key32 key;
        FieldAddress address;
        std::vector<std::uint8_t> envelope;
    };
    // Drops the final byte, leaving the tag one byte short.
    const std::vector<std::uint8_t> truncated(sealed->begin(), sealed->end() - 1);
    const std::vector<Case> cases{
        {"another row", key, {"skills", "0b7c1f2e-0000-4000-8000-000000000002", "name"}, *sealed},
        {"another column", key, {"skills", skill_name.row_id, "notes"}, *sealed},
        {"another table", key, {"skill_categories", skill_name.row_id, "name"}, *sealed},
        // The separators keep "ab"+"c" apart from "a"+"bc".
        {"shifted parts", key, {"skills0b7c1f2e", "-0000-4000-8000-000000000001", "name"}, *sealed},
        {"another key", counting_key(2), skill_name, *sealed},
        {"empty", key, skill_name, {}},
        {"version only", key, skill_name, {field_envelope_version}},
        {"truncated tag", key, skill_name, truncated},
        {"unknown version", key, skill_name,
         [&] {
             auto v = *sealed;
             v[0] = 2;
             return v;
         }()},
    };
    for (const Case& c : cases) {
        const auto opened = open_field(c.key, c.address, c.envelope);
        // rfind at position 0 is a starts-with test. Address mismatches and malformed input must
        // all give this same message.
        EXPECT_EQ(crypto_message(opened).rfind("解密失败: ", 0), 0u)
            << c.what << ": " << crypto_message(opened);
    }
}

TEST(FieldEnvelope, OneCipherServesManyValuesAndSurvivesAFailedOpen) {
    auto cipher = FieldCipher::create(counting_key(3));
    ASSERT_TRUE(cipher);
    std::vector<std::vector<std::uint8_t>> sealed;
    for (int i = 0; i < 50; ++i) {
        const std::string id = std::to_string(i);
        // Each value gets its own row id, so each is bound to a different address.
        auto one = cipher->seal({"skills", id, "notes"}, "note " + id);
        ASSERT_TRUE(one);
        sealed.push_back(std::move(*one));
    }
    // A value under another row in between must not disturb the state used by the next open.
    EXPECT_FALSE(cipher->open({"skills", "x", "notes"}, sealed[0]));
    for (int i = 0; i < 50; ++i) {
        const std::string id = std::to_string(i);
        auto opened = cipher->open({"skills", id, "notes"}, sealed[static_cast<std::size_t>(i)]);
        ASSERT_TRUE(opened) << i;
        EXPECT_EQ(*opened, "note " + id);
    }
}

TEST(Subkeys, MatchHkdfSha256KnownAnswers) {
    // HKDF-SHA256 with salt "lumenvine subkeys" over the key 01 02 .. 20, computed independently.
    const Key32 data_key = counting_key(1);
    // Each purpose must give a distinct 32-byte subkey of the same data key. Changing the salt or
    // a purpose label would alter the matching value below.
    const struct {
        KeyPurpose purpose;
        const char* hex;
    } cases[] = {
        {KeyPurpose::field_values,
         "15cc9e1510a9abd90eb6325b1e401541fe98e6af20f7d887dc05bc4eda8a1408"},
        {KeyPurpose::backup_files,
         "c84f687cafbd82b6d081bd325d0bc08d95abee5286b79a7103773855d7841059"},
        {KeyPurpose::deleted_items,
         "ffc6f3b8fe52cc93484e36e33d07ac3c6cb61292051756b77c1460d6edbe031e"},
        {KeyPurpose::sync_files,
         "3897ba0870f474cac35a7d71ddd7e53eb5a231935402d2821a8ac7c6dfdd9696"},
        {KeyPurpose::sync_state,
         "c5c35b746443cd96d03e24c569362385cef5c15997518ede595fda664245de83"},
        {KeyPurpose::recovery_slot,
         "64c6acc695360f458725fa4854899ed64db5bff3e7b15e3136ab37f82412fc23"},
    };
    for (const auto& c : cases) {
        auto derived = derive_subkey(data_key, c.purpose);
        ASSERT_TRUE(derived);
        EXPECT_EQ(*derived, test::key_of(from_hex(c.hex))) << key_purpose_label(c.purpose);
    }
}

TEST(Aead, AppendsAfterAHeaderAndBindsTheAssociatedData) {
    const Key32 key = counting_key(7);
    std::vector<std::uint8_t> out{'H', 'D', 'R'};
    // The three header bytes stay in place and the sealed output is appended after them, growing
    // the vector by aead_overhead + 7.
    ASSERT_TRUE(aead_seal_append(key, text_bytes("payload"), text_bytes("header"), out));
    ASSERT_EQ(out.size(), 3 + aead_overhead + 7);
    const std::span<const std::uint8_t> sealed(out.data() + 3, out.size() - 3);
    auto opened = aead_open(key, sealed, text_bytes("header"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::string(opened->begin(), opened->end()), "payload");
    // Associated data must match exactly, letter case included.
    EXPECT_FALSE(aead_open(key, sealed, text_bytes("Header")));
    // Input one byte shorter than the overhead is refused, even with empty associated data.
    EXPECT_FALSE(aead_open(key, sealed.first(aead_overhead - 1), {}));
}

}  // namespace
}  // namespace lumenvine
