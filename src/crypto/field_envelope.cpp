/*
 * Seals and opens single field values with AES-256-GCM through two OpenSSL contexts, one for each
 * direction, both keyed once in create. Each call re-initialises only the nonce, feeds associated
 * data built from the version byte and the field's address, and then processes the text. The
 * associated data is built in a buffer that both directions share, so calls on one instance must
 * not overlap. An envelope is the version byte, a 12-byte nonce, ciphertext as long as the text,
 * and a 16-byte tag. seal_field and open_field build a new cipher for every call.
 */
#include "crypto/field_envelope.hpp"

#include <openssl/err.h>

#include <array>
#include <climits>

#include "crypto/aead.hpp"
#include "crypto/openssl_context.hpp"
#include "crypto/random.hpp"
#include "errors/error_texts.hpp"

namespace lumenvine {
namespace {

// 1 version byte + 12 nonce bytes = 13.
constexpr std::size_t header_size = 1 + aead_nonce_size;

// Built into a buffer reused by one cipher; never holds the text itself.
void write_associated_data(const FieldAddress& address, std::string& out) {
    out.clear();
    out.push_back(static_cast<char>(field_envelope_version));
    out.append(address.table).push_back('\0');
    out.append(address.row_id).push_back('\0');
    out.append(address.column);
}

}  // namespace

struct FieldCipher::Contexts {
    CipherContext seal;
    CipherContext open;
    // The field is mutable because the const seal and open methods rewrite it on every call.
    mutable std::string associated_data;
};

FieldCipher::FieldCipher(std::unique_ptr<Contexts> contexts) noexcept
    : contexts_(std::move(contexts)) {}
FieldCipher::FieldCipher(FieldCipher&&) noexcept = default;
FieldCipher& FieldCipher::operator=(FieldCipher&&) noexcept = default;
FieldCipher::~FieldCipher() = default;

Result<FieldCipher> FieldCipher::create(const Key32& field_key) {
    // Clearing the queue first leaves only errors from this setup in it.
    ERR_clear_error();
    auto contexts = std::make_unique<Contexts>();
    contexts->seal.reset(EVP_CIPHER_CTX_new());
    contexts->open.reset(EVP_CIPHER_CTX_new());
    // The contexts keep the expanded key, and free it wiped (OpenSSL cleanses cipher data).
    if (!contexts->seal || !contexts->open ||
        EVP_EncryptInit_ex(contexts->seal.get(), EVP_aes_256_gcm(), nullptr, field_key.data(),
                           nullptr) != 1 ||
        EVP_DecryptInit_ex(contexts->open.get(), EVP_aes_256_gcm(), nullptr, field_key.data(),
                           nullptr) != 1) {
        // The queue is emptied after a failure so stale errors do not show up in later OpenSSL
        // calls on this thread.
        ERR_clear_error();
        return fail(AppError::crypto(
            error_text(ErrorText::encrypter_failed, {"cannot set up AES-256-GCM"})));
    }
    return FieldCipher(std::move(contexts));
}

Result<std::vector<std::uint8_t>> FieldCipher::seal(const FieldAddress& address,
                                                    std::string_view text) const {
    // The length is passed to OpenSSL as an int below, so longer texts are refused up front.
    if (!fits_int(text.size())) {
        return fail(AppError::crypto(error_text(ErrorText::encrypt_failed, {"value too long"})));
    }
    std::string& aad = contexts_->associated_data;
    write_associated_data(address, aad);
    // GCM ciphertext is as long as the plaintext, so a 5-byte text gives 13 + 5 + 16 = 34 bytes.
    std::vector<std::uint8_t> envelope(header_size + text.size() + aead_tag_size);
    envelope[0] = field_envelope_version;
    std::uint8_t* nonce = envelope.data() + 1;
    std::uint8_t* body = nonce + aead_nonce_size;
    if (auto drawn = fill_random({nonce, aead_nonce_size}); !drawn) {
        return fail(std::move(drawn.error()));
    }
    EVP_CIPHER_CTX* ctx = contexts_->seal.get();
    int written = 0;
    int final_written = 0;
    int aad_written = 0;
    // The cipher and key were set in create, so passing null for both keeps them and changes only
    // the nonce. The first update, with a null output, takes the associated data. Final writes no
    // bytes for GCM, so the tag lands right after the ciphertext.
    if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce) != 1 ||
        EVP_EncryptUpdate(ctx, nullptr, &aad_written,
                          reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx, body, &written, reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx, body + written, &final_written) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(aead_tag_size),
                            body + text.size()) != 1) {
        ERR_clear_error();
        return fail(AppError::crypto(
            error_text(ErrorText::encrypt_failed, {"AES-256-GCM encryption failed"})));
    }
    return envelope;
}

Status FieldCipher::open_into(const FieldAddress& address, std::span<const std::uint8_t> envelope,
                              std::string& out) const {
    // The shortest valid envelope is 29 bytes, which is exactly what an empty text seals to.
    if (envelope.size() < header_size + aead_tag_size) {
        return fail(AppError::crypto(
            error_text(ErrorText::decrypt_failed, {"value shorter than its header and tag"})));
    }
    if (envelope.front() != field_envelope_version) {
        return fail(AppError::crypto(
            error_text(ErrorText::decrypt_failed,
                       {"unknown value format " + std::to_string(envelope.front())})));
    }
    const std::size_t body_size = envelope.size() - header_size - aead_tag_size;
    if (!fits_int(body_size)) {
        return fail(AppError::crypto(error_text(ErrorText::decrypt_failed, {"value too long"})));
    }
    std::string& aad = contexts_->associated_data;
    write_associated_data(address, aad);
    const std::uint8_t* nonce = envelope.data() + 1;
    const std::uint8_t* body = nonce + aead_nonce_size;
    // The tag is copied into a local array because SET_TAG takes a non-const pointer.
    std::array<std::uint8_t, aead_tag_size> tag{};
    std::copy_n(body + body_size, aead_tag_size, tag.begin());

    // The plaintext is written into out before Final checks the tag, which is why out is cleared
    // when opening fails.
    out.resize(body_size);
    auto* plain = reinterpret_cast<unsigned char*>(out.data());
    EVP_CIPHER_CTX* ctx = contexts_->open.get();
    int written = 0;
    int final_written = 0;
    int aad_written = 0;
    const bool opened =
        EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce) == 1 &&
        EVP_DecryptUpdate(ctx, nullptr, &aad_written,
                          reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_DecryptUpdate(ctx, plain, &written, body, static_cast<int>(body_size)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(aead_tag_size),
                            tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx, plain + written, &final_written) == 1;
    if (!opened) {
        ERR_clear_error();
        out.clear();  // nothing of an unauthenticated value is kept
        return fail(AppError::crypto(
            error_text(ErrorText::decrypt_failed, {"authentication tag mismatch"})));
    }
    return {};
}

// Delegates to open_into with a new string; both share the same checks and errors.
Result<std::string> FieldCipher::open(const FieldAddress& address,
                                      std::span<const std::uint8_t> envelope) const {
    std::string text;
    if (auto opened = open_into(address, envelope, text); !opened) {
        return fail(std::move(opened.error()));
    }
    return text;
}

// Each call pays for a full key setup; repeated values go through one FieldCipher instead.
Result<std::vector<std::uint8_t>> seal_field(const Key32& key, const FieldAddress& address,
                                             std::string_view text) {
    auto cipher = FieldCipher::create(key);
    if (!cipher) {
        return fail(std::move(cipher.error()));
    }
    return cipher->seal(address, text);
}

Result<std::string> open_field(const Key32& key, const FieldAddress& address,
                               std::span<const std::uint8_t> envelope) {
    auto cipher = FieldCipher::create(key);
    if (!cipher) {
        return fail(std::move(cipher.error()));
    }
    return cipher->open(address, envelope);
}

}  // namespace lumenvine
