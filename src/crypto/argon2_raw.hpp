#pragma once

// One raw Argon2 computation, whichever library runs it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace lumenvine::argon2_raw {

enum class Variant { argon2d, argon2i, argon2id };

struct Params {
    Variant variant = Variant::argon2id;
    std::uint32_t version = 0x13;
    std::uint32_t memory_kib = 0;
    std::uint32_t iterations = 0;
    std::uint32_t lanes = 0;
};

// Fills out (its size is the output length). On failure the error is the
// library's description, e.g. "Salt is too short".
[[nodiscard]] tl::expected<void, std::string> compute(const Params& params,
                                                      std::string_view password,
                                                      std::span<const std::uint8_t> salt,
                                                      std::span<std::uint8_t> out);

}  // namespace lumenvine::argon2_raw
