/*
 * Draws from getrandom until the span is full, accepting short reads and retrying interrupted
 * calls.
 */
#include "base/os_random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "base/wipe.hpp"

namespace lumenvine {

tl::expected<void, std::string> fill_os_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // errno is saved before any further call can change it. Only the bytes already drawn
            // need wiping.
            const int code = errno;
            secure_wipe(out.data(), done);
            return tl::unexpected("随机数生成失败: " +
                                  std::error_code(code, std::system_category()).message());
        }
        done += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace lumenvine
