/*
 * Seals and opens byte strings with AES-256-GCM through OpenSSL. A sealed value is the random
 * nonce, then the ciphertext, as long as the plaintext, then the tag, so it is aead_overhead bytes
 * longer than its plaintext. Sealing appends such a value to a caller's buffer; opening reads that
 * layout back. Associated data is authenticated but not stored, so opening needs the same bytes
 * the seal used.
 */
#include "crypto/aead.hpp"

#include <array>
#include <climits>
#include <memory>
#include <string>

#include "crypto/openssl_context.hpp"
#include "crypto/random.hpp"
#include "errors/error_texts.hpp"

namespace lumenvine {

Status aead_seal_append(const Key32& key, std::span<const std::uint8_t> plaintext,
                        std::span<const std::uint8_t> associated_data,
                        std::vector<std::uint8_t>& out) {
    // OpenSSL takes int lengths; larger inputs are refused before out is touched.
    if (!fits_int(plaintext.size()) || !fits_int(associated_data.size())) {
        return fail(AppError::crypto(error_text(ErrorText::encrypt_failed, {"input too long"})));
    }
    // Clears the OpenSSL error queue so the message below reports this call's failures, not
    // leftovers.
    ERR_clear_error();
    // Earlier contents of out stay: with 10 bytes there and a 5-byte plaintext, out grows to 10 +
    // aead_overhead + 5, and a failure shrinks it back to 10.
    const std::size_t start = out.size();
    out.resize(start + aead_overhead + plaintext.size());
    std::uint8_t* nonce = out.data() + start;
    std::uint8_t* body = nonce + aead_nonce_size;
    std::uint8_t* tag = body + plaintext.size();
    // Wipes the appended region, which may already hold a nonce or partial ciphertext, before
    // cutting it off.
    auto undo = [&](AppError error) {
        secure_wipe(out.data() + start, out.size() - start);
        out.resize(start);
        return fail(std::move(error));
    };
    // A fresh nonce for each seal, drawn straight into its place in the output.
    if (auto drawn = fill_random({nonce, aead_nonce_size}); !drawn) {
        return undo(std::move(drawn.error()));
    }
    CipherContext context(EVP_CIPHER_CTX_new());
    int written = 0;
    int final_written = 0;
    int aad_written = 0;
    // Associated data goes in with a null output pointer, as GCM requires, and is skipped when
    // empty.
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        (!associated_data.empty() &&
         EVP_EncryptUpdate(context.get(), nullptr, &aad_written, associated_data.data(),
                           static_cast<int>(associated_data.size())) != 1) ||
        EVP_EncryptUpdate(context.get(), body, &written, plaintext.data(),
                          static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), body + written, &final_written) != 1 ||
        static_cast<std::size_t>(written + final_written) != plaintext.size() ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(aead_tag_size),
                            tag) != 1) {
        return undo(AppError::crypto(error_text(ErrorText::encrypt_failed,
                                                {openssl_error("AES-256-GCM encryption failed")})));
    }
    return {};
}

Result<SecretBytes> aead_open(const Key32& key, std::span<const std::uint8_t> sealed,
                              std::span<const std::uint8_t> associated_data) {
    // An empty plaintext gives the shortest valid input, exactly aead_overhead bytes.
    if (sealed.size() < aead_overhead) {
        return fail(AppError::crypto(
            error_text(ErrorText::decrypt_failed, {"shorter than nonce and tag"})));
    }
    const std::size_t body_size = sealed.size() - aead_overhead;
    if (!fits_int(body_size) || !fits_int(associated_data.size())) {
        return fail(AppError::crypto(error_text(ErrorText::decrypt_failed, {"input too long"})));
    }
    ERR_clear_error();
    const std::uint8_t* nonce = sealed.data();
    const std::uint8_t* body = nonce + aead_nonce_size;
    std::array<std::uint8_t, aead_tag_size> tag{};
    // The tag is the last aead_tag_size bytes, right after the body.
    std::copy_n(body + body_size, aead_tag_size, tag.begin());

    SecretBytes plaintext(body_size + 1);  // + 1: never a zero-sized output pointer
    CipherContext context(EVP_CIPHER_CTX_new());
    int written = 0;
    int final_written = 0;
    int aad_written = 0;
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        (!associated_data.empty() &&
         EVP_DecryptUpdate(context.get(), nullptr, &aad_written, associated_data.data(),
                           static_cast<int>(associated_data.size())) != 1) ||
        EVP_DecryptUpdate(context.get(), plaintext.data(), &written, body,
                          static_cast<int>(body_size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(aead_tag_size),
                            tag.data()) != 1) {
        return fail(AppError::crypto(error_text(ErrorText::decrypt_failed,
                                                {openssl_error("AES-256-GCM decryption failed")})));
    }
    // The tag is checked here: a wrong key, altered bytes or different associated data all fail at
    // this step.
    if (EVP_DecryptFinal_ex(context.get(), plaintext.data() + written, &final_written) != 1) {
        return fail(AppError::crypto(
            error_text(ErrorText::decrypt_failed, {openssl_error("authentication tag mismatch")})));
    }
    // Drops the extra byte, leaving exactly the decrypted length.
    plaintext.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(final_written));
    return plaintext;
}

}  // namespace lumenvine
