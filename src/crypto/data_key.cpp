/*
 * Wraps a 32-byte data key under a key-encryption key. The key is first turned into its
 * 44-character Base64 text, that text is sealed with AES-256-GCM without associated data, and the
 * 72-byte record is Base64-encoded again into 96 characters. Unwrapping undoes the steps in
 * reverse and checks each one in turn: outer Base64, record length, authentication, UTF-8, strict
 * inner Base64, then key length.
 */
#include "crypto/data_key.hpp"

#include <array>
#include <vector>

#include "base/utf8.hpp"
#include "crypto/aead.hpp"
#include "crypto/base64.hpp"
#include "errors/error_texts.hpp"

namespace lumenvine {
namespace {

// (32 + 2) / 3 * 4 = 44 characters.
constexpr std::size_t key_text_size = 44;  // Base64 of 32 bytes, one '='

// The key's Base64 text, the plaintext under the cipher; wiped however
// encryption ends.
struct KeyText {
    std::array<char, key_text_size> chars{};

    KeyText() = default;
    KeyText(const KeyText&) = delete;
    KeyText& operator=(const KeyText&) = delete;
    // The destructor runs on every return path, including the early failure return after sealing.
    ~KeyText() { secure_wipe(chars.data(), chars.size()); }
};

}  // namespace

// The stored record is AES-256-GCM's nonce || ciphertext || tag of the key's Base64 text, in
// Base64: exactly what aead_seal_append writes, without associated data.
Result<std::string> encrypt_data_key(const Key32& data_key, const Key32& kek) {
    KeyText plaintext;
    base64_encode_to(data_key.bytes(), true, plaintext.chars.data());
    std::vector<std::uint8_t> record;
    // 12-byte nonce + 44 text bytes + 16-byte tag = 72 bytes, so the record is allocated only
    // once.
    record.reserve(aead_overhead + key_text_size);
    const std::span<const std::uint8_t> text(
        reinterpret_cast<const std::uint8_t*>(plaintext.chars.data()), plaintext.chars.size());
    if (auto sealed = aead_seal_append(kek, text, {}, record); !sealed) {
        return fail(std::move(sealed.error()));
    }
    return base64_encode(record);
}

Result<Key32> decrypt_data_key(std::string_view encrypted, const Key32& kek) {
    auto record = base64_decode(encrypted);
    if (!record) {
        return fail(AppError::crypto(error_text(ErrorText::base64_failed, {record.error()})));
    }
    // A record under 12 bytes (the empty record included) lacks even a nonce; one of 12 to 27
    // bytes is reported as a decryption failure that names the missing tag.
    if (record->size() < aead_nonce_size) {
        return fail(AppError::crypto(error_text(ErrorText::cipher_malformed)));
    }
    if (record->size() < aead_overhead) {
        return fail(AppError::crypto(error_text(
            ErrorText::decrypt_failed, {"record shorter than the " + std::to_string(aead_tag_size) +
                                        "-byte authentication tag"})));
    }
    auto plaintext = aead_open(kek, *record, {});
    if (!plaintext) {
        return fail(std::move(plaintext.error()));
    }

    SecretBytes key_bytes;
    const std::string_view key_text(reinterpret_cast<const char*>(plaintext->data()),
                                    plaintext->size());
    // The plaintext is authentic at this point, but it is still checked as UTF-8 before Base64 so
    // the error says which layer is wrong.
    if (const auto bad = first_invalid_utf8(key_text)) {
        return fail(AppError::crypto(error_text(
            ErrorText::utf8_failed, {"invalid UTF-8 sequence at byte " + std::to_string(*bad)})));
    }
    // The text is decoded straight into a wiping buffer, so the raw key bytes never sit in an
    // ordinary vector.
    if (auto decoded = base64_decode_to(key_text, true, key_bytes); !decoded) {
        return fail(
            AppError::crypto(error_text(ErrorText::data_key_unreadable, {decoded.error()})));
    }
    // A well-formed text of another length, such as the 32-character Base64 of a 24-byte key,
    // decodes cleanly and is refused only here.
    if (key_bytes.size() != Key32::size) {
        return fail(AppError::crypto(error_text(ErrorText::data_key_length)));
    }
    return Key32(std::span<const std::uint8_t, Key32::size>(key_bytes.data(), Key32::size));
}

}  // namespace lumenvine
