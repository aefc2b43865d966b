/*
 * Key32's out-of-line members: copy-in, wipe on destruction, and a constant-time equality test.
 */
#include "crypto/secret.hpp"

#include <openssl/crypto.h>

namespace lumenvine {

Key32::Key32(std::span<const std::uint8_t, size> bytes) noexcept {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

Key32::~Key32() {
    secure_wipe(bytes_.data(), bytes_.size());
}

bool operator==(const Key32& a, const Key32& b) noexcept {
    return CRYPTO_memcmp(a.bytes_.data(), b.bytes_.data(), Key32::size) == 0;
}

}  // namespace lumenvine
