#pragma once

// The backup file: the only code that knows its layout (docs/backup-format.md describes it).
//
//   header   magic "LVBACKUP", format version, header size, created_at, category and skill
//            counts, the key id, a copy of the vault row, the sealed body's size, why it was made
//            (from version 2), and a SHA-256 of all of that (so a damaged header is told apart
//            from a foreign key)
//   body     nonce || AES-256-GCM ciphertext of the database image || tag, under the
//            backup-files subkey of the data key, with the whole header as associated data
//
// Stateless and thread-safe. Every failure to read is BackupDamaged ("备份已损坏: " + what),
// except BackupPasswordNeeded and MasterPasswordWrong as noted; nothing of a body whose check
// fails is returned.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "backup/backup_reason.hpp"
#include "crypto/secret.hpp"
#include "db/database.hpp"
#include "errors/app_error.hpp"

namespace lumenvine {

// Written by this version; version 1 (no reason) is still read.
inline constexpr std::uint16_t backup_format_version = 2;

// The public name of the key a backup's body is sealed under.
using BackupKeyId = std::array<std::uint8_t, 16>;

// What a backup says about itself, readable without any key.
struct BackupHeader {
    std::int64_t created_at_ms = 0;  // Unix time in milliseconds, UTC
    std::int64_t categories = 0;
    std::int64_t skills = 0;
    MasterKeyRow vault;  // the vault row in force when it was made
    // Why it was made; nullopt in a version-1 file (which has no such field) or for a code this
    // version does not know.
    std::optional<BackupReason> reason;
    BackupKeyId key_id{};  // as read (what write_backup_file is given is not used)

    friend bool operator==(const BackupHeader& a, const BackupHeader& b) {
        return a.created_at_ms == b.created_at_ms && a.categories == b.categories &&
               a.skills == b.skills && a.vault.salt == b.vault.salt &&
               a.vault.verifier == b.vault.verifier &&
               a.vault.encrypted_data_key == b.vault.encrypted_data_key && a.reason == b.reason;
    }
};

// A backup opened with its data key.
struct OpenedBackup {
    BackupHeader header;
    Key32 data_key;     // the key its fields are sealed under (the session's, or its own)
    SecretBytes image;  // the database image
};

// The whole file. `data_key` must be the key the vault row in `header` wraps. Fails with Crypto
// only if the cipher, the key derivation or the random source fails.
[[nodiscard]] Result<std::vector<std::uint8_t>> write_backup_file(
    const BackupHeader& header, const Key32& data_key, std::span<const std::uint8_t> image);

// The header of a whole file, or of its first bytes when `file_size` gives the whole size
// (a listing reads no more than that). BackupDamaged when it is not a readable backup header.
[[nodiscard]] Result<BackupHeader> read_backup_header(std::span<const std::uint8_t> file,
                                                      std::uint64_t file_size);

// The key id a backup made under `data_key` carries. Crypto only if HMAC fails.
[[nodiscard]] Result<BackupKeyId> backup_key_id(const Key32& data_key);

// Enough bytes from the start of a file for read_backup_header (headers are far smaller).
inline constexpr std::size_t backup_header_read_size = 4096;

// Opens the body with the session's data key when the backup was sealed under it. Otherwise
// needs the master password that was in force when it was made: BackupPasswordNeeded without
// one, MasterPasswordWrong for another one.
[[nodiscard]] Result<OpenedBackup> open_backup_file(std::span<const std::uint8_t> file,
                                                    const Key32& session_key,
                                                    std::optional<std::string_view> password);

// Opens the body with the master password in force when it was made, with no session key (the
// wipe's recovery, when no password is stored). MasterPasswordWrong for another password.
[[nodiscard]] Result<OpenedBackup> open_backup_file_with_password(
    std::span<const std::uint8_t> file, std::string_view password);

}  // namespace lumenvine
