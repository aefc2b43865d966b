#include "crypto/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace lumenvine {

Status fill_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // Blocking mode: waits for the kernel pool at early boot rather than
        // returning weak bytes.
        const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int code = errno;
            secure_wipe(out.data(), done);
            return fail(AppError::crypto("随机数生成失败: " +
                                         std::error_code(code, std::system_category()).message()));
        }
        done += static_cast<std::size_t>(got);
    }
    return {};
}

Result<std::vector<std::uint8_t>> random_bytes(std::size_t count) {
    std::vector<std::uint8_t> out(count);
    if (auto status = fill_random(out); !status) {
        return fail(std::move(status.error()));
    }
    return out;
}

Result<Key32> random_key() {
    Key32 key;
    if (auto status = fill_random(key.bytes()); !status) {
        return fail(std::move(status.error()));
    }
    return key;
}

}  // namespace lumenvine
