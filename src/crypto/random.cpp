/*
 * Wraps the operating system's random source, turning its failure into the Crypto error;
 * random_bytes and random_key fill their fresh buffers through fill_random.
 */
#include "crypto/random.hpp"

#include "base/os_random.hpp"

namespace lumenvine {

Status fill_random(std::span<std::uint8_t> out) {
    if (auto filled = fill_os_random(out); !filled) {
        return fail(AppError::crypto(std::move(filled.error())));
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
    // The key is only returned once it has been filled; on failure it wipes itself as it goes
    // away.
    Key32 key;
    if (auto status = fill_random(key.bytes()); !status) {
        return fail(std::move(status.error()));
    }
    return key;
}

}  // namespace lumenvine
