/*
 * Makes and checks the master password's PHC verifier and derives the key-encryption key, all with
 * Argon2 through argon2_raw. create_password_hash and derive_key always use the fixed parameter
 * set. verify_password instead takes the variant, version, costs and output length from the stored
 * string: phc::parse reads its structure, and the helpers here turn names and decimal texts into
 * numbers and cap the costs before any hashing starts. Most verifiers that are readable but
 * unusable give false; only an unreadable string or costs over the caps fail with an error.
 */
#include "crypto/password.hpp"

#include <openssl/crypto.h>

#include <array>
#include <limits>
#include <optional>

#include "crypto/argon2_raw.hpp"
#include "crypto/base64.hpp"
#include "crypto/phc.hpp"
#include "crypto/random.hpp"
#include "errors/error_texts.hpp"

namespace lumenvine {
namespace {

using argon2_raw::Variant;

// The version 0x13 is the one written as "v=19" in every verifier this file creates.
constexpr argon2_raw::Params fixed_params{Variant::argon2id, 0x13, Argon2Settings::memory_kib,
                                          Argon2Settings::iterations, Argon2Settings::lanes};

// Costs a stored verifier may name. Far above any real setting (libsodium's
// "sensitive" level is 1 GiB x 4 passes) yet enough to stop a planted
// verifier from making an unlock allocate gigabytes or run for hours.
constexpr std::uint64_t max_memory_kib = std::uint64_t{1} << 20;  // 1 GiB
// Capping iterations at this value first, in beyond_limits, keeps the product memory x iterations
// within 2^20 x 2^22 = 2^42, so it cannot overflow 64 bits.
constexpr std::uint64_t max_work_kib = std::uint64_t{4} << 20;    // memory x passes

// Decimal without leading zeros, saturating so that an absurd cost stays
// an absurd (rejected) cost rather than wrapping. nullopt: not a number.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    // A lone "0" is accepted, but "019" is rejected, so each cost has only one spelling.
    if (text.empty() || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Once the value would pass the 64-bit maximum it is pinned there, and every later digit
        // keeps it pinned, so a 30-digit cost ends as the maximum and beyond_limits rejects it.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            value = std::numeric_limits<std::uint64_t>::max();
        } else {
            value = value * 10 + digit;
        }
    }
    return value;
}

// Any other name, including different capitals such as "Argon2id", is not a variant here, and the
// verifier is answered with false.
std::optional<Variant> variant_named(std::string_view name) {
    if (name == "argon2id") {
        return Variant::argon2id;
    }
    if (name == "argon2i") {
        return Variant::argon2i;
    }
    if (name == "argon2d") {
        return Variant::argon2d;
    }
    return std::nullopt;
}

struct Costs {
    std::uint64_t memory_kib = 0;
    std::uint64_t iterations = 0;
    std::uint64_t lanes = 0;
};

// nullopt when a cost is missing, not a number, or a parameter is one this
// verifier cannot use (keyid/data would need a secret or data we never have).
std::optional<Costs> read_costs(const std::vector<phc::Param>& params) {
    std::optional<std::uint64_t> m;
    std::optional<std::uint64_t> t;
    std::optional<std::uint64_t> p;
    for (const auto& param : params) {
        // Only m, t and p are accepted. Any other name, such as keyid or data, makes the whole set
        // unusable. phc::parse already rejects a name given twice, so each slot is filled at most
        // once.
        std::optional<std::uint64_t>* slot = param.name == "m"   ? &m
                                             : param.name == "t" ? &t
                                             : param.name == "p" ? &p
                                                                 : nullptr;
        if (slot == nullptr) {
            return std::nullopt;
        }
        *slot = parse_decimal(param.value);
        if (!*slot) {
            return std::nullopt;
        }
    }
    if (!m || !t || !p) {
        return std::nullopt;
    }
    return Costs{*m, *t, *p};
}

// For example, m=19456 and t=2 give 38912, well under the cap, while m=1048576 and t=5 give
// 5242880, which is over the 4194304 cap. Lanes only need to fit the uint32 they are cast to.
bool beyond_limits(const Costs& costs) {
    if (costs.memory_kib > max_memory_kib || costs.iterations > max_work_kib ||
        costs.lanes > std::numeric_limits<std::uint32_t>::max()) {
        return true;
    }
    return costs.memory_kib * costs.iterations > max_work_kib;
}

// The text is sized exactly for unpadded B64, so no '=' is added. 16 salt bytes give 22 characters
// and 32 hash bytes give 43.
std::string b64_unpadded(std::span<const std::uint8_t> bytes) {
    std::string out(base64_size(bytes.size(), false), '\0');
    base64_encode_to(bytes, false, out.data());
    return out;
}

}  // namespace

// The parts add up to 9 + 5 + 16 + 1 + 22 + 1 + 43 = 97 characters with the production settings.
// Any other length is reported as a failure rather than stored.
Result<std::string> create_password_hash(std::string_view password) {
    std::array<std::uint8_t, Argon2Settings::verifier_salt_size> salt{};
    if (auto drawn = fill_random(salt); !drawn) {
        return fail(std::move(drawn.error()));
    }
    std::array<std::uint8_t, Argon2Settings::output_size> hash{};
    if (auto done = argon2_raw::compute(fixed_params, password, salt, hash); !done) {
        return fail(AppError::crypto(error_text(ErrorText::hash_failed, {done.error()})));
    }
    std::string verifier = "$argon2id$v=19$m=" + std::to_string(Argon2Settings::memory_kib) +
                           ",t=" + std::to_string(Argon2Settings::iterations) +
                           ",p=" + std::to_string(Argon2Settings::lanes) + "$" +
                           b64_unpadded(salt) + "$" + b64_unpadded(hash);
    if (verifier.size() != verifier_length) {
        return fail(AppError::crypto(
            error_text(ErrorText::hash_failed,
                       {"verifier of unexpected length " + std::to_string(verifier.size())})));
    }
    return verifier;
}

Result<bool> verify_password(std::string_view password, std::string_view verifier) {
    auto parsed = phc::parse(verifier);
    if (!parsed) {
        return fail(AppError::crypto(error_text(ErrorText::hash_unreadable, {parsed.error()})));
    }
    if (!parsed->salt || !parsed->hash) {
        return false;
    }
    const auto variant = variant_named(parsed->algorithm);
    if (!variant) {
        return false;
    }
    // When the verifier has no version field, 0x13 is assumed. The field is decimal, so "19" is
    // 0x13, "16" is 0x10, and "10" is rejected.
    std::uint32_t version = 0x13;
    if (parsed->version) {
        const auto named = parse_decimal(*parsed->version);
        if (!named || (*named != 0x10 && *named != 0x13)) {
            return false;
        }
        version = static_cast<std::uint32_t>(*named);
    }
    const auto costs = read_costs(parsed->params);
    if (!costs) {
        return false;
    }
    // Only costs past the caps are an error and not false. These checks also keep the uint32 casts
    // below from truncating anything.
    if (beyond_limits(*costs)) {
        return fail(AppError::crypto(
            error_text(ErrorText::hash_unreadable,
                       {"cost parameters beyond the accepted limits (memory at most " +
                        std::to_string(max_memory_kib) + " KiB, memory x iterations at most " +
                        std::to_string(max_work_kib) + ")"})));
    }

    std::vector<std::uint8_t> salt;
    if (!base64_decode_to(*parsed->salt, false, salt)) {
        return false;
    }
    std::vector<std::uint8_t> stored;
    if (!base64_decode_to(*parsed->hash, false, stored)) {
        return false;  // not reached: the parser checked the hash
    }

    const argon2_raw::Params params{
        *variant, version, static_cast<std::uint32_t>(costs->memory_kib),
        static_cast<std::uint32_t>(costs->iterations), static_cast<std::uint32_t>(costs->lanes)};
    // The output is as long as the stored hash, so a verifier with a hash of some other length is
    // still checked at that length.
    SecretBytes computed(stored.size());
    if (!argon2_raw::compute(params, password, salt, computed)) {
        return false;
    }
    // CRYPTO_memcmp takes the same time however many leading bytes match.
    return CRYPTO_memcmp(computed.data(), stored.data(), stored.size()) == 0;
}

Result<Key32> derive_key(std::string_view password, std::span<const std::uint8_t> salt) {
    Key32 key;
    // key starts all zero and is filled in place through its span. A failure returns the error and
    // never the zero key.
    if (auto done = argon2_raw::compute(fixed_params, password, salt, key.bytes()); !done) {
        return fail(AppError::crypto(error_text(ErrorText::derive_failed, {done.error()})));
    }
    return key;
}

}  // namespace lumenvine
