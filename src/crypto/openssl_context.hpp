#pragma once

// Internal to the crypto module: the cipher context handle and OpenSSL's error text.

#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <climits>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace lumenvine {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// OpenSSL takes lengths as int.
inline bool fits_int(std::size_t size) noexcept {
    return size <= static_cast<std::size_t>(INT_MAX);
}

// The oldest OpenSSL error of this thread, or the fallback when OpenSSL left none (a failed tag
// check, for one, queues nothing). Clears the queue.
inline std::string openssl_error(std::string_view fallback) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return std::string(fallback);
    }
    std::array<char, 256> buf{};
    ERR_error_string_n(code, buf.data(), buf.size());
    return buf.data();
}

}  // namespace lumenvine
