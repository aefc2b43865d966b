#include "options.hpp"

#include <charconv>

namespace lumenvine::devserver {
namespace {

tl::expected<std::uint16_t, std::string> parse_port(std::string_view text) {
    unsigned value = 0;
    const auto* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value > 65535) {
        return tl::unexpected("invalid port: " + std::string(text));
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string_view usage() noexcept {
    return "usage: lumenvine-devserver --data-dir DIR [--port PORT] [--token TOKEN] "
           "[--assets DIR]\n";
}

bool valid_token(std::string_view token) noexcept {
    if (token.empty()) {
        return false;
    }
    for (const char c : token) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (!unreserved) {
            return false;
        }
    }
    return true;
}

tl::expected<Options, std::string> parse_options(std::span<const std::string_view> args) {
    Options options;
    bool port_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view option = args[i];
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
        if (option != "--data-dir" && option != "--port" && option != "--token" &&
            option != "--assets") {
            return tl::unexpected("unknown option: " + std::string(option));
        }
        if (i + 1 == args.size()) {
            return tl::unexpected("missing value for " + std::string(option));
        }
        const std::string_view value = args[++i];
        const auto repeated = [&] {
            return tl::unexpected("option given twice: " + std::string(option));
        };
        if (option == "--data-dir") {
            if (!options.data_dir.empty()) {
                return repeated();
            }
            if (value.empty()) {
                return tl::unexpected(std::string("empty data directory"));
            }
            options.data_dir = value;
        } else if (option == "--port") {
            if (port_given) {
                return repeated();
            }
            auto port = parse_port(value);
            if (!port) {
                return tl::unexpected(port.error());
            }
            options.port = *port;
            port_given = true;
        } else if (option == "--token") {
            if (options.token) {
                return repeated();
            }
            if (!valid_token(value)) {
                return tl::unexpected(std::string(
                    "invalid token: use letters, digits and - . _ ~ only, at least one"));
            }
            options.token = std::string(value);
        } else {
            if (options.assets) {
                return repeated();
            }
            options.assets = std::filesystem::path(value);
        }
    }
    if (!options.help && options.data_dir.empty()) {
        return tl::unexpected(std::string("--data-dir is required"));
    }
    return options;
}

}  // namespace lumenvine::devserver
