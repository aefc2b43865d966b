/*
 * Creates sync sets and writes and reads their password-protected header file. Writing lays out
 * the clear fields, derives a key-encryption key from the password and a fresh salt, and appends
 * the set key sealed under it with the clear fields as associated data. Reading parses and checks
 * the clear fields first; only open_set_header then derives the same key and unseals the set key.
 */
#include "sync/set_header.hpp"

#include <algorithm>

#include "base/byte_codec.hpp"
#include "crypto/aead.hpp"
#include "crypto/password.hpp"
#include "crypto/random.hpp"

namespace lumenvine::sync {

namespace {

constexpr std::array<std::uint8_t, 4> magic{'L', 'V', 'S', 'S'};
constexpr std::size_t salt_size = 16;
// Magic, version, set id, salt and three u32 Argon2 settings make 49 bytes, the part that is
// sealed as associated data.
constexpr std::size_t associated_size = 4 + 1 + 16 + salt_size + 3 * 4;
// Ties the layout to the public size: the 49 clear bytes plus the sealed 32-byte key and its
// overhead must make 109.
static_assert(associated_size + aead_overhead + Key32::size == set_header_size);

AppError damaged(std::string_view what) {
    return AppError::sync_failure("文件损坏: " + std::string(what));
}

struct ParsedHeader {
    SetId id;
    std::array<std::uint8_t, salt_size> salt{};
    std::uint32_t memory_kib = 0;
    std::uint32_t iterations = 0;
    std::uint32_t lanes = 0;
};

Result<ParsedHeader> parse(std::span<const std::uint8_t> header) {
    if (header.size() != set_header_size) {
        return fail(damaged("同步集头文件长度错误"));
    }
    // The size is exact, so every field below reads.
    ByteReader reader(header);
    std::array<std::uint8_t, 4> found_magic{};
    std::uint8_t version = 0;
    ParsedHeader parsed;
    const auto read = reader.read(found_magic, version, parsed.id.bytes, parsed.salt,
                                  parsed.memory_kib, parsed.iterations, parsed.lanes);
    // A failed read and a wrong magic give the same error.
    if (!read || found_magic != magic) {
        return fail(damaged("不是同步集头文件"));
    }
    if (version != set_header_version) {
        return fail(damaged("不支持的同步集版本"));
    }
    return parsed;
}

// Headers with other Argon2 settings are refused rather than derived with their own values.
bool our_argon2_settings(const ParsedHeader& parsed) {
    return parsed.memory_kib == Argon2Settings::memory_kib &&
           parsed.iterations == Argon2Settings::iterations && parsed.lanes == Argon2Settings::lanes;
}

}  // namespace

Result<SyncSet> new_sync_set() {
    SyncSet set;
    if (auto status = fill_random(set.id.bytes); !status) {
        return fail(status.error());
    }
    auto key = random_key();
    if (!key) {
        return fail(key.error());
    }
    set.key = *key;
    return set;
}

Result<std::vector<std::uint8_t>> write_set_header(const SyncSet& set, std::string_view password) {
    std::array<std::uint8_t, salt_size> salt{};
    // A fresh salt on every write gives a different key-encryption key, even for the same
    // password.
    if (auto status = fill_random(salt); !status) {
        return fail(status.error());
    }
    std::vector<std::uint8_t> header;
    header.reserve(set_header_size);
    ByteWriter out(header);
    out.bytes(magic);
    out.integer(set_header_version);
    out.bytes(set.id.bytes);
    out.bytes(salt);
    out.integer(Argon2Settings::memory_kib);
    out.integer(Argon2Settings::iterations);
    out.integer(Argon2Settings::lanes);

    const auto kek = derive_key(password, salt);
    if (!kek) {
        return fail(kek.error());
    }
    // The header is copied before the sealed key is appended, so the associated data is only the
    // 49 clear bytes.
    const std::vector<std::uint8_t> associated(header);
    if (auto status = aead_seal_append(*kek, set.key.bytes(), associated, header); !status) {
        return fail(status.error());
    }
    return header;
}

Result<SetId> read_set_id(std::span<const std::uint8_t> header) {
    const auto parsed = parse(header);
    if (!parsed) {
        return fail(parsed.error());
    }
    return parsed->id;
}

Result<SyncSet> open_set_header(std::span<const std::uint8_t> header, std::string_view password) {
    const auto parsed = parse(header);
    if (!parsed) {
        return fail(parsed.error());
    }
    if (!our_argon2_settings(*parsed)) {
        return fail(damaged("不支持的密钥派生参数"));
    }
    const auto kek = derive_key(password, parsed->salt);
    if (!kek) {
        return fail(kek.error());
    }
    const auto key =
        aead_open(*kek, header.subspan(associated_size), header.first(associated_size));
    // A tag that fails cannot be told from a wrong password.
    if (!key || key->size() != Key32::size) {
        return fail(AppError::sync_password_wrong());
    }
    return SyncSet{parsed->id,
                   Key32(std::span<const std::uint8_t, Key32::size>(key->data(), Key32::size))};
}

}  // namespace lumenvine::sync
