/*
 * Builds the bytes of a format-1 backup file. The header holds, in order: the magic, the version,
 * the header size, the time and the counts, a 16-byte key id, the vault's three length-prefixed
 * fields and the body length. A SHA-256 checksum of those header bytes follows. Last comes the
 * snapshot, sealed under the backup subkey with the whole header as associated data.
 */
#pragma once

// A backup file in the layout of format version 1 (no reason field), written here from its
// description in docs/backup-format.md rather than by the program, which writes only the current
// version: files made by earlier versions must still list and restore.

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "crypto/aead.hpp"
#include "crypto/subkeys.hpp"
#include "db/database.hpp"

namespace lumenvine::test {

inline std::vector<std::uint8_t> version1_backup(std::int64_t created_at_ms,
                                                 std::int64_t categories, std::int64_t skills,
                                                 const MasterKeyRow& vault, const Key32& data_key,
                                                 std::span<const std::uint8_t> snapshot) {
    // The key id is an HMAC-SHA-256 of a fixed label under the backup subkey; only its first 16
    // bytes go into the header.
    const Key32 backup_key = derive_subkey(data_key, KeyPurpose::backup_files).value();
    constexpr std::string_view label = "lumenvine backup key id v1";
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> mac{};
    unsigned int mac_size = 0;
    HMAC(EVP_sha256(), backup_key.data(), static_cast<int>(Key32::size),
         reinterpret_cast<const unsigned char*>(label.data()), label.size(), mac.data(), &mac_size);

    std::vector<std::uint8_t> out;
    // Writes the low byte first and keeps only size bytes: integer(1, 2) writes 01 00.
    const auto integer = [&](auto value, std::size_t size) {
        auto bits = static_cast<std::uint64_t>(value);
        for (std::size_t i = 0; i < size; ++i, bits >>= 8U) {
            out.push_back(static_cast<std::uint8_t>(bits & 0xffU));
        }
    };
    const auto text = [&](std::string_view value) {
        integer(value.size(), 2);
        out.insert(out.end(), value.begin(), value.end());
    };
    // Magic 8, version 2, header size 4, three 8-byte integers, 16-byte key id, three 2-byte
    // length prefixes plus the vault fields' bytes, 8-byte body length, and the 32-byte checksum.
    const std::size_t header_size = 8 + 2 + 4 + 3 * 8 + 16 + 3 * 2 + vault.salt.size() +
                                    vault.verifier.size() + vault.encrypted_data_key.size() + 8 +
                                    SHA256_DIGEST_LENGTH;
    for (const char c : std::string_view("LVBACKUP")) {
        out.push_back(static_cast<std::uint8_t>(c));
    }
    integer(1, 2);
    integer(header_size, 4);
    integer(created_at_ms, 8);
    integer(categories, 8);
    integer(skills, 8);
    out.insert(out.end(), mac.begin(), mac.begin() + 16);
    text(vault.salt);
    text(vault.verifier);
    text(vault.encrypted_data_key);
    // The body length is the sealed size, which is the snapshot length plus aead_overhead.
    integer(aead_overhead + snapshot.size(), 8);
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> sum{};
    SHA256(out.data(), out.size(), sum.data());
    out.insert(out.end(), sum.begin(), sum.end());
    // A copy is needed because sealing appends to out; the associated data is the whole header,
    // checksum included.
    const std::vector<std::uint8_t> associated = out;
    static_cast<void>(aead_seal_append(backup_key, snapshot, associated, out));
    return out;
}

}  // namespace lumenvine::test
