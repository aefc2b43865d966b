#pragma once

// The stored form of one typed text (a name, an icon, a colour, notes): the only code that knows
// its layout.
//
//   byte 0        format version (1)
//   bytes 1..12   random nonce
//   then          AES-256-GCM ciphertext of the UTF-8 text, then the 16-byte tag
//
// The associated data is the version byte, then table, row id and column joined by NUL bytes, so
// a value copied into another row, another column or another table fails its check.

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"

namespace lumenvine {

inline constexpr std::uint8_t field_envelope_version = 1;

// Where a value lives; part of what it is sealed to.
struct FieldAddress {
    std::string_view table;
    std::string_view row_id;
    std::string_view column;
};

// Seals and opens field values under one field-values subkey. The key schedule is set up once,
// so each value costs only its nonce and its bytes: lists of 10⁵ rows open thousands of values
// per command. One instance per thread; cheap enough to make per command.
class FieldCipher {
public:
    // Crypto when OpenSSL cannot set up AES-256-GCM.
    [[nodiscard]] static Result<FieldCipher> create(const Key32& field_key);

    FieldCipher(FieldCipher&&) noexcept;
    FieldCipher& operator=(FieldCipher&&) noexcept;
    ~FieldCipher();

    // Fails only if the cipher or the random source fails.
    [[nodiscard]] Result<std::vector<std::uint8_t>> seal(const FieldAddress& address,
                                                         std::string_view text) const;

    // Fails with Crypto for an unknown version, a short value, any altered byte, another key or
    // another address; nothing of such a value is returned.
    [[nodiscard]] Result<std::string> open(const FieldAddress& address,
                                           std::span<const std::uint8_t> envelope) const;
    // The same into `out`, reusing its storage.
    [[nodiscard]] Status open_into(const FieldAddress& address,
                                   std::span<const std::uint8_t> envelope, std::string& out) const;

private:
    struct Contexts;
    explicit FieldCipher(std::unique_ptr<Contexts> contexts) noexcept;

    std::unique_ptr<Contexts> contexts_;
};

// One-off forms (tests, single values).
[[nodiscard]] Result<std::vector<std::uint8_t>> seal_field(const Key32& key,
                                                           const FieldAddress& address,
                                                           std::string_view text);
[[nodiscard]] Result<std::string> open_field(const Key32& key, const FieldAddress& address,
                                             std::span<const std::uint8_t> envelope);

}  // namespace lumenvine
