/*
 * Derives one 32-byte subkey per KeyPurpose from the data key with OpenSSL's HKDF over SHA-256. It
 * uses a fixed salt, and the purpose's label is the info input, so each purpose gets its own key.
 * The KDF and its context are fetched from the default library context on every call and freed by
 * their unique_ptr deleters.
 */
#include "crypto/subkeys.hpp"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <array>
#include <memory>
#include <string>

#include "errors/error_texts.hpp"

namespace lumenvine {
namespace {

struct KdfFree {
    void operator()(EVP_KDF* kdf) const noexcept { EVP_KDF_free(kdf); }
};
struct KdfContextFree {
    void operator()(EVP_KDF_CTX* context) const noexcept { EVP_KDF_CTX_free(context); }
};

// Fixed salt: the data key is already uniformly random, HKDF only separates the uses.
constexpr std::string_view hkdf_salt = "lumenvine subkeys";

}  // namespace

// Each label ends in "v1". Changing any label would derive different keys for data that is already
// stored.
std::string_view key_purpose_label(KeyPurpose purpose) noexcept {
    switch (purpose) {
        case KeyPurpose::field_values:
            return "lumenvine field values v1";
        case KeyPurpose::backup_files:
            return "lumenvine backup files v1";
        case KeyPurpose::deleted_items:
            return "lumenvine deleted items v1";
        case KeyPurpose::sync_files:
            return "lumenvine sync files v1";
        case KeyPurpose::sync_state:
            return "lumenvine sync state v1";
        case KeyPurpose::recovery_slot:
            return "lumenvine recovery slot v1";
    }
    // This is reached only for a value outside the enumerators; it gives an empty label.
    return {};
}

Result<Key32> derive_subkey(const Key32& data_key, KeyPurpose purpose) {
    // Clears anything already queued on this thread, so OpenSSL errors from earlier calls do not
    // linger past this call.
    ERR_clear_error();
    const std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    const std::unique_ptr<EVP_KDF_CTX, KdfContextFree> context(kdf ? EVP_KDF_CTX_new(kdf.get())
                                                                   : nullptr);
    if (!context) {
        return fail(AppError::crypto(error_text(ErrorText::derive_failed, {"HKDF unavailable"})));
    }
    // The parameters take non-const pointers, so the texts are copied into mutable strings. The
    // key is copied into a Key32, which also wipes itself. A size of 0 for the digest name makes
    // OpenSSL measure it as a C string.
    std::string digest = "SHA256";
    std::string salt(hkdf_salt);
    std::string info(key_purpose_label(purpose));
    Key32 input = data_key;
    const std::array<OSSL_PARAM, 5> params{
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest.data(), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, input.data(), Key32::size),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
        OSSL_PARAM_construct_end(),
    };
    Key32 derived;
    // The output length of 32 bytes is a single SHA-256 block, so HKDF expands it in one step.
    if (EVP_KDF_derive(context.get(), derived.data(), Key32::size, params.data()) != 1) {
        return fail(AppError::crypto(error_text(ErrorText::derive_failed, {"HKDF failed"})));
    }
    return derived;
}

}  // namespace lumenvine
