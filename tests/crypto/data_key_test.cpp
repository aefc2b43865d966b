/*
 * Tests the wrapping of a 32-byte data key under a key-encryption key. encrypt_data_key writes a
 * 96-character Base64 text of nonce, AES-256-GCM ciphertext and tag, and decrypt_data_key reverses
 * it. The local seal and open helpers rebuild that layout directly with OpenSSL. This lets the
 * tests look inside what the module wrote and also feed it records it would never produce. The
 * failure tests pin the message each stage reports, in order: outer Base64, record length, tag
 * check, then UTF-8, inner Base64 and key length of the authenticated plaintext.
 */
#include "crypto/data_key.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include "crypto/base64.hpp"
#include "crypto/password.hpp"
#include "crypto/random.hpp"
#include "test_support.hpp"

namespace lumenvine {
namespace {

using test::bytes_of;
using test::counting_key;
using test::crypto_message;

// Seals any plaintext the way a wrapped record is laid out (nonce,
// ciphertext, tag; outer Base64), straight through OpenSSL, so that records
// the module itself would never write can be fed to decrypt_data_key.
std::string seal(std::span<const std::uint8_t> plaintext, const Key32& kek,
                 std::uint8_t nonce_start = 100) {
    // The record is 12 nonce bytes, then ciphertext as long as the plaintext, then a 16-byte tag.
    // GCM adds no padding, so the size is fixed before encrypting.
    std::vector<std::uint8_t> record(12 + plaintext.size() + 16);
    for (std::size_t i = 0; i < 12; ++i) {
        // The nonce is the fixed run nonce_start, nonce_start+1, and so on, so sealed records are
        // reproducible.
        record[i] = static_cast<std::uint8_t>(nonce_start + i);
    }
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
    int len = 0;
    // These are EXPECT rather than ASSERT because gtest's ASSERT macros can only return from void
    // functions, and this helper returns a string. The first 12 record bytes serve as the IV,
    // which matches GCM's default IV length.
    EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, kek.data(), record.data()),
              1);
    EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), record.data() + 12, &len, plaintext.data(),
                                static_cast<int>(plaintext.size())),
              1);
    // GCM's final step emits no bytes, so the tag can be placed at 12 + plaintext.size() whatever
    // len holds.
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx.get(), record.data() + 12 + len, &len), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16,
                                  record.data() + 12 + plaintext.size()),
              1);
    return base64_encode(record);
}

std::string seal_text(std::string_view plaintext, const Key32& kek) {
    return seal(bytes_of(plaintext), kek);
}

// The inverse, to look inside a record the module wrote.
std::vector<std::uint8_t> open(const std::vector<std::uint8_t>& record, const Key32& kek) {
    // Precondition: the record holds at least 28 bytes, or this unsigned subtraction wraps. The
    // only caller first asserts a 72-byte record.
    const std::size_t size = record.size() - 12 - 16;
    std::vector<std::uint8_t> plaintext(size);
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
    int len = 0;
    EXPECT_EQ(EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, kek.data(), record.data()),
              1);
    EXPECT_EQ(EVP_DecryptUpdate(ctx.get(), plaintext.data(), &len, record.data() + 12,
                                static_cast<int>(size)),
              1);
    std::vector<std::uint8_t> tag(record.end() - 16, record.end());
    // The expected tag must be set before the final call, because that is where GCM compares it. A
    // mismatch makes the final call return 0.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()), 1);
    EXPECT_EQ(EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + len, &len), 1);
    return plaintext;
}

// Copies the key's bytes into a vector so they can be passed to base64_encode.
std::vector<std::uint8_t> bytes_of_key(const Key32& key) {
    return {key.bytes().begin(), key.bytes().end()};
}

TEST(WrapDataKey, StoredFormRoundTrips) {
    const Key32 kek = counting_key(0);
    const Key32 data_key = counting_key(200);
    const auto wrapped = encrypt_data_key(data_key, kek);
    ASSERT_TRUE(wrapped) << crypto_message(wrapped);
    // The record is 72 bytes, a multiple of 3, so the outer text is exactly 72 / 3 * 4 = 96
    // characters with no '=' padding.
    EXPECT_EQ(wrapped->size(), wrapped_key_length);
    EXPECT_EQ(wrapped->find('='), std::string::npos);

    // Inside: nonce, the AES-GCM sealed Base64 text of the key, tag.
    const auto record = base64_decode(*wrapped);
    ASSERT_TRUE(record);
    // 72 = 12 nonce bytes + 44 characters of the key's padded Base64 text (32 bytes round up to 11
    // groups of 4) + 16 tag bytes.
    ASSERT_EQ(record->size(), 72U);
    const auto plaintext = open(*record, kek);
    EXPECT_EQ(std::string(plaintext.begin(), plaintext.end()),
              "yMnKy8zNzs/Q0dLT1NXW19jZ2tvc3d7f4OHi4+Tl5uc=");

    const auto unwrapped = decrypt_data_key(*wrapped, kek);
    ASSERT_TRUE(unwrapped) << crypto_message(unwrapped);
    EXPECT_TRUE(*unwrapped == data_key);
}

// With the nonce and key fixed, this record must decrypt byte for byte. That shows the layout
// agrees with an independent AES-GCM, not only with this module's own writer.
TEST(WrapDataKey, ReadsARecordWrittenByAnotherImplementation) {
    // Written with Python's cryptography AESGCM: key bytes 0..31, nonce bytes
    // 100..111, data key bytes 200..231.
    const auto key = decrypt_data_key(
        "ZGVmZ2hpamtsbW5vMVawLQDRLNBEEXC56gEmqXOMXl26VZkolaXaK8jHki6gpgipeDnPaMiGGwLhTRjguXnW9wgiCj"
        "wccL2O",
        counting_key(0));
    ASSERT_TRUE(key) << crypto_message(key);
    EXPECT_TRUE(*key == counting_key(200));
}

TEST(WrapDataKey, WrappingTwiceGivesDifferentTexts) {
    const Key32 kek = counting_key(7);
    const Key32 data_key = counting_key(9);
    const auto first = encrypt_data_key(data_key, kek);
    const auto second = encrypt_data_key(data_key, kek);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // 12 nonce bytes map onto exactly the first 16 Base64 characters, so this compares the nonces
    // and nothing else.
    EXPECT_NE(first->substr(0, 16), second->substr(0, 16)) << "fresh nonce";
    EXPECT_TRUE(decrypt_data_key(*first, kek).value() == data_key);
    EXPECT_TRUE(decrypt_data_key(*second, kek).value() == data_key);
}

TEST(UnwrapDataKey, TextThatIsNotBase64) {
    const Key32 kek = counting_key(0);
    const auto wrapped = encrypt_data_key(counting_key(1), kek).value();
    // Each case keeps the real record's characters but breaks the outer text: a wrong length,
    // whitespace at either end or inside, padding mid-text, or the URL-safe alphabet. None of them
    // is tolerated.
    const std::string cases[] = {
        "not base64!",
        wrapped.substr(1),  // 95 characters
        wrapped + "\n",     // as read back with a line end
        " " + wrapped,
        wrapped.substr(0, 48) + "\r\n" + wrapped.substr(48),
        wrapped.substr(0, 47) + "=" + wrapped.substr(48),  // a padding character amid the data
        wrapped.substr(0, 94) + "-_",
    };
    for (const auto& text : cases) {
        const std::string message = crypto_message(decrypt_data_key(text, kek));
        EXPECT_TRUE(message.starts_with("Base64 解码失败: ")) << text << " -> " << message;
        // The message must carry a detail after the prefix, not the bare prefix.
        EXPECT_GT(message.size(), std::string_view("Base64 解码失败: ").size());
    }
}

TEST(UnwrapDataKey, ShortRecords) {
    const Key32 kek = counting_key(0);
    std::vector<std::uint8_t> bytes;
    // Tries record lengths 0 through 27, growing by one byte each pass, all below the 28 bytes of
    // nonce plus tag.
    for (std::uint8_t n = 0; n < 28; ++n) {
        const auto answer = decrypt_data_key(base64_encode(bytes), kek);
        // Under 12 bytes there is no full nonce, and the record is refused as malformed before any
        // decryption. From 12 to 27 bytes the nonce is present, but the tag check fails.
        if (n < 12) {
            EXPECT_EQ(crypto_message(answer), "加密数据格式错误") << int{n};
        } else {
            EXPECT_TRUE(crypto_message(answer).starts_with("解密失败: ")) << int{n};
        }
        bytes.push_back(n);
    }
    // An empty text decodes to an empty record, so it meets the format check. display() adds the
    // general crypto-error label in front.
    EXPECT_EQ(decrypt_data_key("", kek).error().display(), "加密错误: 加密数据格式错误");
}

TEST(UnwrapDataKey, AnyFlippedBitFailsTheTagCheck) {
    const Key32 kek = counting_key(0);
    const auto record = base64_decode(encrypt_data_key(counting_key(1), kek).value()).value();
    // 72 bytes give 576 single-bit flips, covering nonce, ciphertext and tag alike.
    for (std::size_t bit = 0; bit < record.size() * 8; ++bit) {
        auto damaged = record;
        damaged[bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
        const std::string message = crypto_message(decrypt_data_key(base64_encode(damaged), kek));
        ASSERT_TRUE(message.starts_with("解密失败: ")) << "bit " << bit << " -> " << message;
    }
    // Cut or grown records fail the same check.
    for (const std::size_t size : {28UL, 55UL, 71UL}) {
        const std::vector<std::uint8_t> cut(record.begin(),
                                            record.begin() + static_cast<long>(size));
        EXPECT_TRUE(
            crypto_message(decrypt_data_key(base64_encode(cut), kek)).starts_with("解密失败: "));
    }
    auto grown = record;
    // A 73-byte record moves where the tag is read from.
    grown.push_back(0);
    EXPECT_TRUE(
        crypto_message(decrypt_data_key(base64_encode(grown), kek)).starts_with("解密失败: "));
}

TEST(UnwrapDataKey, KeyFromAnotherPasswordOrSaltFails) {
    // Same password with another salt, and another password with the same salt, must each give a
    // KEK that fails.
    const std::vector<std::uint8_t> salt(16, 0x11);
    const std::vector<std::uint8_t> other_salt(16, 0x12);
    const auto kek = derive_key("opal-7", salt);
    const auto other_password = derive_key("opal-8", salt);
    const auto other_salt_key = derive_key("opal-7", other_salt);
    ASSERT_TRUE(kek && other_password && other_salt_key);

    const Key32 data_key = random_key().value();
    const auto wrapped = encrypt_data_key(data_key, *kek).value();
    EXPECT_TRUE(
        crypto_message(decrypt_data_key(wrapped, *other_password)).starts_with("解密失败: "));
    EXPECT_TRUE(
        crypto_message(decrypt_data_key(wrapped, *other_salt_key)).starts_with("解密失败: "));
    // The right KEK still unwraps after the failed attempts.
    EXPECT_TRUE(decrypt_data_key(wrapped, *kek).value() == data_key);
}

// Records that pass the tag check but do not hold a key's Base64 text.
TEST(UnwrapDataKey, AuthenticatedPlaintextThatIsNotAKey) {
    const Key32 kek = counting_key(0);
    // 31 and 33 bytes sit one on each side of the 32-byte key length.
    std::vector<std::uint8_t> bytes31(31, 0xab);
    std::vector<std::uint8_t> bytes33(33, 0xab);
    struct Case {
        std::string plaintext;
        std::string_view expected;  // whole payload, or a prefix when it ends in ": "
    };
    std::string non_utf8_key_text = base64_encode(bytes_of_key(counting_key(1)));
    // The byte 0xff never occurs in UTF-8, so this otherwise genuine key text fails the UTF-8
    // check. Because it also fails Base64, getting the UTF-8 message shows UTF-8 is checked first.
    non_utf8_key_text[0] = '\xff';
    const Case cases[] = {
        {base64_encode(bytes31), "数据密钥长度错误"},
        {base64_encode(bytes33), "数据密钥长度错误"},
        {"", "数据密钥长度错误"},
        {non_utf8_key_text, "UTF-8 解码失败: "},
        {"\xc0\xaf", "UTF-8 解码失败: "},            // overlong
        {"\xed\xa0\x80", "UTF-8 解码失败: "},        // surrogate
        {"\xf4\x90\x80\x80", "UTF-8 解码失败: "},    // past U+10FFFF
        {"\xe6\x98\x9f", "数据密钥解码失败: "},      // valid UTF-8, not Base64
        {"\xf0\x9f\x94\x91", "数据密钥解码失败: "},  // a 4-byte character
        {"yMnKy8zNzs/Q0dLT1NXW19jZ2tvc3d7f4OHi4+Tl5uc", "数据密钥解码失败: "},   // padding dropped
        {"yMnKy8zNzs/Q0dLT1NXW19jZ2tvc3d7f4OHi4+Tl5ud=", "数据密钥解码失败: "},  // loose bits
        {"yMnKy8zNzs/Q0dLT1NXW19jZ2tvc3d7f4OHi4+Tl5uc=\n", "数据密钥解码失败: "},
        {"yMnKy8zNzs_Q0dLT1NXW19jZ2tvc3d7f4OHi4-Tl5uc=", "数据密钥解码失败: "},  // URL alphabet
    };
    for (const auto& c : cases) {
        const std::string message =
            crypto_message(decrypt_data_key(seal_text(c.plaintext, kek), kek));
        // For prefix cases the message must also carry a detail after the ": ".
        if (c.expected.ends_with(": ")) {
            EXPECT_TRUE(message.starts_with(c.expected)) << c.plaintext << " -> " << message;
            EXPECT_GT(message.size(), c.expected.size());
        } else {
            EXPECT_EQ(message, c.expected) << c.plaintext;
        }
    }
    // The same helper with a real key's text is accepted, so the failures
    // above come from the plaintext alone.
    const auto accepted =
        decrypt_data_key(seal_text("yMnKy8zNzs/Q0dLT1NXW19jZ2tvc3d7f4OHi4+Tl5uc=", kek), kek);
    ASSERT_TRUE(accepted) << crypto_message(accepted);
    EXPECT_TRUE(*accepted == counting_key(200));
}

}  // namespace
}  // namespace lumenvine
