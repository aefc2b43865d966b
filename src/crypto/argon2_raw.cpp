#include "crypto/argon2_raw.hpp"

#include <argon2.h>

#include <limits>

namespace lumenvine::argon2_raw {
namespace {

argon2_type to_library(Variant variant) {
    switch (variant) {
        case Variant::argon2d:
            return Argon2_d;
        case Variant::argon2i:
            return Argon2_i;
        case Variant::argon2id:
            return Argon2_id;
    }
    return Argon2_id;
}

}  // namespace

// libargon2 rather than libsodium: it ran the fixed parameter set faster
// here when both were measured, and it alone covers argon2i, argon2d,
// version 16, several lanes and salts other than 16 bytes.
tl::expected<void, std::string> compute(const Params& params, std::string_view password,
                                        std::span<const std::uint8_t> salt,
                                        std::span<std::uint8_t> out) {
    constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
    if (password.size() > limit) {
        return tl::unexpected(std::string(argon2_error_message(ARGON2_PWD_TOO_LONG)));
    }
    if (salt.size() > limit) {
        return tl::unexpected(std::string(argon2_error_message(ARGON2_SALT_TOO_LONG)));
    }
    if (out.size() > limit) {
        return tl::unexpected(std::string(argon2_error_message(ARGON2_OUTPUT_TOO_LONG)));
    }

    argon2_context context{};
    context.out = out.data();
    context.outlen = static_cast<std::uint32_t>(out.size());
    // The library only reads these; it writes them only with the CLEAR flags, unset here.
    context.pwd = const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(password.data()));
    context.pwdlen = static_cast<std::uint32_t>(password.size());
    context.salt = const_cast<std::uint8_t*>(salt.data());
    context.saltlen = static_cast<std::uint32_t>(salt.size());
    context.t_cost = params.iterations;
    context.m_cost = params.memory_kib;
    context.lanes = params.lanes;
    // Lanes run one after another: a verifier read from the database must
    // not decide how many threads this process starts.
    context.threads = 1;
    context.version = params.version;
    context.flags = ARGON2_DEFAULT_FLAGS;

    const int code = argon2_ctx(&context, to_library(params.variant));
    if (code != ARGON2_OK) {
        return tl::unexpected(std::string(argon2_error_message(code)));
    }
    return {};
}

}  // namespace lumenvine::argon2_raw
