#include "crypto/data_key.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <climits>
#include <memory>

#include "base/utf8.hpp"
#include "crypto/base64.hpp"
#include "crypto/random.hpp"

namespace lumenvine {
namespace {

constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;
constexpr std::size_t key_text_size = 44;  // Base64 of 32 bytes, one '='
constexpr std::size_t record_size = nonce_size + key_text_size + tag_size;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// The oldest OpenSSL error of this thread, or the fallback when OpenSSL
// left none (a failed tag check, for one, queues nothing).
std::string openssl_error(std::string_view fallback) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return std::string(fallback);
    }
    std::array<char, 256> buf{};
    ERR_error_string_n(code, buf.data(), buf.size());
    return buf.data();
}

// A context set up for AES-256-GCM under the key, still without a nonce.
tl::expected<CipherContext, std::string> make_context(const Key32& kek, bool encrypt) {
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) {
        return tl::unexpected(openssl_error("cannot allocate a cipher context"));
    }
    const int ok =
        encrypt
            ? EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, kek.data(), nullptr)
            : EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, kek.data(), nullptr);
    if (ok != 1) {
        return tl::unexpected(openssl_error("cannot set up AES-256-GCM"));
    }
    return context;
}

// The key's Base64 text, the plaintext under the cipher; wiped however
// encryption ends.
struct KeyText {
    std::array<char, key_text_size> chars{};

    KeyText() = default;
    KeyText(const KeyText&) = delete;
    KeyText& operator=(const KeyText&) = delete;
    ~KeyText() { secure_wipe(chars.data(), chars.size()); }
};

}  // namespace

Result<std::string> encrypt_data_key(const Key32& data_key, const Key32& kek) {
    ERR_clear_error();
    KeyText plaintext;
    base64_encode_to(data_key.bytes(), true, plaintext.chars.data());

    auto context = make_context(kek, true);
    if (!context) {
        return fail(AppError::crypto("创建加密器失败: " + context.error()));
    }

    std::array<std::uint8_t, record_size> record{};
    const std::span<std::uint8_t> nonce(record.data(), nonce_size);
    if (auto drawn = fill_random(nonce); !drawn) {
        return fail(std::move(drawn.error()));
    }
    EVP_CIPHER_CTX* ctx = context->get();
    int written = 0;
    int final_written = 0;
    if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx, record.data() + nonce_size, &written,
                          reinterpret_cast<const unsigned char*>(plaintext.chars.data()),
                          static_cast<int>(plaintext.chars.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx, record.data() + nonce_size + written, &final_written) != 1 ||
        static_cast<std::size_t>(written) + static_cast<std::size_t>(final_written) !=
            key_text_size ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_size),
                            record.data() + nonce_size + key_text_size) != 1) {
        return fail(
            AppError::crypto("加密失败: " + openssl_error("AES-256-GCM encryption failed")));
    }
    return base64_encode(record);
}

Result<Key32> decrypt_data_key(std::string_view encrypted, const Key32& kek) {
    ERR_clear_error();
    auto record = base64_decode(encrypted);
    if (!record) {
        return fail(AppError::crypto("Base64 解码失败: " + record.error()));
    }
    if (record->size() < nonce_size) {
        return fail(AppError::crypto("加密数据格式错误"));
    }
    auto context = make_context(kek, false);
    if (!context) {
        return fail(AppError::crypto("创建解密器失败: " + context.error()));
    }

    const std::span<const std::uint8_t> body(record->data() + nonce_size,
                                             record->size() - nonce_size);
    if (body.size() < tag_size) {
        return fail(AppError::crypto("解密失败: record shorter than the " +
                                     std::to_string(tag_size) + "-byte authentication tag"));
    }
    const std::size_t ciphertext_size = body.size() - tag_size;
    if (ciphertext_size > INT_MAX) {
        return fail(AppError::crypto("解密失败: record too long"));
    }

    EVP_CIPHER_CTX* ctx = context->get();
    SecretBytes plaintext(ciphertext_size + 1);  // + 1: never a zero-sized output pointer
    int written = 0;
    int final_written = 0;
    // The tag buffer is only read; OpenSSL's prototype is not const.
    auto* tag = const_cast<std::uint8_t*>(body.data() + ciphertext_size);
    if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, record->data()) != 1 ||
        EVP_DecryptUpdate(ctx, plaintext.data(), &written, body.data(),
                          static_cast<int>(ciphertext_size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_size), tag) != 1) {
        return fail(
            AppError::crypto("解密失败: " + openssl_error("AES-256-GCM decryption failed")));
    }
    if (EVP_DecryptFinal_ex(ctx, plaintext.data() + written, &final_written) != 1) {
        // Nothing decrypted is looked at after a failed check; the buffer wipes itself.
        return fail(AppError::crypto("解密失败: " + openssl_error("authentication tag mismatch")));
    }
    plaintext.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(final_written));

    SecretBytes key_bytes;
    const std::string_view key_text(reinterpret_cast<const char*>(plaintext.data()),
                                    plaintext.size());
    if (const auto bad = first_invalid_utf8(key_text)) {
        return fail(AppError::crypto("UTF-8 解码失败: invalid UTF-8 sequence at byte " +
                                     std::to_string(*bad)));
    }
    if (auto decoded = base64_decode_to(key_text, true, key_bytes); !decoded) {
        return fail(AppError::crypto("数据密钥解码失败: " + decoded.error()));
    }
    if (key_bytes.size() != Key32::size) {
        return fail(AppError::crypto("数据密钥长度错误"));
    }
    return Key32(std::span<const std::uint8_t, Key32::size>(key_bytes.data(), Key32::size));
}

}  // namespace lumenvine
