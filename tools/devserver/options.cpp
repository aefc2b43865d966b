/*
 * Turns the argument list into Options and settles which token the server uses. parse_options
 * walks the arguments once, refusing unknown, repeated or valueless options, then refuses the
 * pairs that exclude each other and a run with no data directory. given_token runs later, after
 * the caller has read the environment variable: it takes --token, else the token file, else the
 * environment value, and passes whichever it found through check_token, naming its source in any
 * error. check_token and read_token_file hold the rules a token must meet: unreserved characters
 * only, a minimum length, and a file of bounded size that only its owner may access.
 */
#include "options.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace lumenvine::devserver {
namespace {

// The options that consume the next argument; the final else in parse_options relies on --assets
// being the only one left after the other four.
constexpr std::array<std::string_view, 5> valued_options = {"--data-dir", "--port", "--token",
                                                            "--token-file", "--assets"};

// A token file is one line; more than this is not a token.
constexpr std::size_t max_token_file_size = 4096;

tl::expected<std::uint16_t, std::string> parse_port(std::string_view text) {
    unsigned value = 0;
    const auto* const end = text.data() + text.size();
    // Parsing into an unsigned rejects a sign, and stop != end rejects trailing text: "80x" stops
    // at 'x'. 65536 fails the bound, while 0 passes and means any free port.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value > 65535) {
        return tl::unexpected("invalid port: " + std::string(text));
    }
    return static_cast<std::uint16_t>(value);
}

// The unreserved characters of RFC 3986, which need no escaping in a URL fragment or a header.
bool unreserved(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

tl::expected<std::string, std::string> read_token_file(const std::filesystem::path& file) {
    const auto failed = [&](std::string_view why) {
        return tl::unexpected("--token-file " + file.string() + ": " + std::string(why));
    };
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return failed(std::strerror(errno));
    }
    struct stat info {};
    // One byte more than the cap, so a read that fills the buffer shows the file is too large: a
    // 4097-byte file gives got = 4097, which is over 4096.
    std::string text(max_token_file_size + 1, '\0');
    ssize_t got = -1;
    // The checks run through fstat on the open descriptor, so they apply to the very file that is
    // read. Mode 0600 passes; 0640 fails, because a group bit is set.
    const bool private_file =
        fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    if (private_file) {
        got = read(fd, text.data(), text.size());
    }
    // Closed before either failure is returned, so no path leaves the descriptor open.
    close(fd);
    if (!private_file) {
        return failed("not a regular file that only its owner may access (chmod 600)");
    }
    if (got < 0 || static_cast<std::size_t>(got) > max_token_file_size) {
        return failed(got < 0 ? "cannot be read" : "too large for a token");
    }
    text.resize(static_cast<std::size_t>(got));
    // Only one line feed is dropped: "abc\n\n" keeps "abc\n", and a "\r\n" ending keeps '\r',
    // which check_token then refuses.
    if (text.ends_with('\n')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::string_view usage() noexcept {
    return "usage: lumenvine-devserver (--data-dir DIR | --app-data-dir) [--port PORT]\n"
           "                           [--token TOKEN | --token-file FILE] "
           "[--assets DIR | --embedded-page]\n"
           "  --app-data-dir   the desktop app's own data directory\n"
           "  --embedded-page  serve the page compiled into this program\n"
           "  without a token option, the token comes from $LUMENVINE_DEVSERVER_TOKEN, else a "
           "fresh one is drawn\n";
}

// Characters are checked before length, so a token with a bad character reports that even when it
// is also too short; an empty token fails on length.
tl::expected<void, std::string> check_token(std::string_view token) {
    for (const char c : token) {
        if (!unreserved(c)) {
            return tl::unexpected(
                std::string("invalid token: use letters, digits and - . _ ~ only"));
        }
    }
    if (token.size() < min_token_length) {
        return tl::unexpected("invalid token: at least " + std::to_string(min_token_length) +
                              " characters");
    }
    return {};
}

tl::expected<std::optional<std::string>, std::string> given_token(
    const Options& options, std::optional<std::string_view> environment_token) {
    // --token comes first; since parse_options refuses it together with --token-file, the file is
    // read only when --token is absent, and the environment is used only when neither option is
    // given.
    std::optional<std::string> token = options.token;
    std::string source = "--token";
    if (!token && options.token_file) {
        auto read = read_token_file(*options.token_file);
        if (!read) {
            return tl::unexpected(read.error());
        }
        token = std::move(*read);
        source = "--token-file";
    } else if (!token && environment_token) {
        token = std::string(*environment_token);
        source = token_variable;
    }
    if (!token) {
        return std::nullopt;
    }
    // A --token value was already checked in parse_options; here the added suffix names the
    // source, for example "(--token-file)".
    if (auto checked = check_token(*token); !checked) {
        return tl::unexpected(checked.error() + " (" + source + ")");
    }
    return token;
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
        if (option == "--app-data-dir" || option == "--embedded-page") {
            // These flags take no value, so a second occurrence is the only error they can have.
            bool& flag = option == "--app-data-dir" ? options.app_data_dir : options.embedded_page;
            if (flag) {
                return tl::unexpected("option given twice: " + std::string(option));
            }
            flag = true;
            continue;
        }
        if (std::find(valued_options.begin(), valued_options.end(), option) ==
            valued_options.end()) {
            return tl::unexpected("unknown option: " + std::string(option));
        }
        if (i + 1 == args.size()) {
            return tl::unexpected("missing value for " + std::string(option));
        }
        // Advancing i consumes the value, so it is never read as an option: in "--port --token",
        // "--token" is taken as the port and fails as an invalid port.
        const std::string_view value = args[++i];
        const auto repeated = [&] {
            return tl::unexpected("option given twice: " + std::string(option));
        };
        if (option == "--data-dir") {
            // An empty path stands for unset, which is why an empty value is refused: otherwise a
            // second --data-dir would not be seen as a repeat.
            if (!options.data_dir.empty()) {
                return repeated();
            }
            if (value.empty()) {
                return tl::unexpected(std::string("empty data directory"));
            }
            options.data_dir = value;
        } else if (option == "--port") {
            // A separate flag is needed because 0 is both the default and a valid given port.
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
            // Checked here too, so the complaint names the option before anything else runs.
            if (auto checked = check_token(value); !checked) {
                return tl::unexpected(checked.error());
            }
            options.token = std::string(value);
        } else if (option == "--token-file") {
            if (options.token_file) {
                return repeated();
            }
            options.token_file = std::filesystem::path(value);
        } else {
            if (options.assets) {
                return repeated();
            }
            options.assets = std::filesystem::path(value);
        }
    }
    if (options.token && options.token_file) {
        return tl::unexpected(std::string("give either --token or --token-file, not both"));
    }
    if (options.assets && options.embedded_page) {
        return tl::unexpected(std::string("give either --assets or --embedded-page, not both"));
    }
    if (!options.data_dir.empty() && options.app_data_dir) {
        return tl::unexpected(std::string("give either --data-dir or --app-data-dir, not both"));
    }
    // --help lifts only this requirement; the conflicting pairs above are still refused when
    // --help is given.
    if (!options.help && options.data_dir.empty() && !options.app_data_dir) {
        return tl::unexpected(std::string("--data-dir is required"));
    }
    return options;
}

}  // namespace lumenvine::devserver
