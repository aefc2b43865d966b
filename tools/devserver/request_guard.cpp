#include "request_guard.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>

namespace lumenvine::devserver {
namespace {

std::optional<std::array<unsigned char, 32>> sha256(std::string_view text) {
    std::array<unsigned char, 32> digest{};
    unsigned size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

}  // namespace

RequestGuard::RequestGuard(std::uint16_t port, std::string_view token)
    : credential_digest_(sha256("Bearer " + std::string(token))) {
    const std::string suffix = ":" + std::to_string(port);
    hosts_ = {"127.0.0.1" + suffix, "localhost" + suffix};
    origins_ = {"http://" + hosts_[0], "http://" + hosts_[1]};
}

bool RequestGuard::host_allowed(std::string_view host) const {
    return std::ranges::find(hosts_, host) != hosts_.end();
}

bool RequestGuard::origin_allowed(std::optional<std::string_view> origin) const {
    return !origin || std::ranges::find(origins_, *origin) != origins_.end();
}

bool RequestGuard::authorized(std::string_view authorization) const {
    // Comparing digests keeps the time independent of where a guess first differs and of
    // its length.
    const auto digest = sha256(authorization);
    // Without a digest nothing can be checked, so everything is refused.
    return digest && credential_digest_ &&
           CRYPTO_memcmp(digest->data(), credential_digest_->data(), digest->size()) == 0;
}

}  // namespace lumenvine::devserver
