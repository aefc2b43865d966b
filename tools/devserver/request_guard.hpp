#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumenvine::devserver {

// Who may talk to the server: only pages served by this very server (Host and Origin, against
// DNS rebinding and other sites' pages) and, for commands, only holders of the token.
class RequestGuard {
public:
    RequestGuard(std::uint16_t port, std::string_view token);

    // Host must be 127.0.0.1:PORT or localhost:PORT.
    [[nodiscard]] bool host_allowed(std::string_view host) const;
    // An Origin header, when present, must be this server's own.
    [[nodiscard]] bool origin_allowed(std::optional<std::string_view> origin) const;
    // The Authorization header must be "Bearer TOKEN". Takes the same time whatever the guess.
    [[nodiscard]] bool authorized(std::string_view authorization) const;

private:
    std::array<std::string, 2> hosts_;
    std::array<std::string, 2> origins_;
    std::optional<std::array<unsigned char, 32>> credential_digest_;  // SHA-256 of "Bearer TOKEN"
};

}  // namespace lumenvine::devserver
