/*
 * Builds and reads the backup file format. write_backup_file derives the backup-files subkey from
 * the data key, writes the header fields in a fixed order ending in their own SHA-256, and seals
 * the database image with the whole header as associated data. Every reader first goes through
 * parse_header, which checks the magic, version, declared header size, checksum, field layout, and
 * that the body size exactly fills the rest of the file. open_backup_file then compares the
 * header's key id with the session key's id to choose between the session key and a data key
 * recovered from the password and the vault row in the header. open_body decrypts for both routes,
 * and no state is kept between calls.
 */
#include "backup/backup_file.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "base/byte_codec.hpp"
#include "crypto/aead.hpp"
#include "crypto/base64.hpp"
#include "crypto/data_key.hpp"
#include "crypto/password.hpp"
#include "crypto/subkeys.hpp"

namespace lumenvine {
namespace {

constexpr std::array<std::uint8_t, 8> magic{'L', 'V', 'B', 'A', 'C', 'K', 'U', 'P'};
constexpr std::size_t key_id_size = 16;
constexpr std::size_t checksum_size = SHA256_DIGEST_LENGTH;
// magic, version, header size: what every version keeps in place.
constexpr std::size_t lead_size = magic.size() + 2 + 4;
// lead, created_at, two counts, key id, three empty texts, body size, checksum (version 1).
constexpr std::size_t smallest_header = lead_size + 3 * 8 + key_id_size + 3 * 2 + 8 + checksum_size;
// Version 2 adds the reason code after the body size.
constexpr std::size_t reason_size = 1;
// Version 1 fields end at the body size; from this version one reason byte follows it, so the
// minimum size and the field reads both depend on the version.
constexpr std::uint16_t first_version_with_reason = 2;

// Lead is 8 + 2 + 4 = 14, so version 1's minimum is 14 + 24 + 16 + 6 + 8 + 32 = 100 bytes with all
// three texts empty, and version 2's is 101; text bytes add to this.
constexpr std::size_t smallest_header_of(std::uint16_t version) {
    return smallest_header + (version >= first_version_with_reason ? reason_size : 0);
}
constexpr std::string_view key_id_label = "lumenvine backup key id v1";

using KeyId = std::array<std::uint8_t, key_id_size>;

AppError damaged(std::string what) {
    return AppError::backup_damaged(std::move(what));
}

// A public name of the key a body is sealed under: reveals nothing of the key, and tells at once
// whether the session's key opens it.
Result<KeyId> key_id_of(const Key32& backup_key) {
    // HMAC-SHA256 keyed by the backup subkey over a fixed label, cut to its first 16 bytes, so one
    // data key always gives one id; the size check guards the copy below.
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> mac{};
    unsigned int mac_size = 0;
    if (HMAC(EVP_sha256(), backup_key.data(), static_cast<int>(Key32::size),
             text_bytes(key_id_label).data(), key_id_label.size(), mac.data(),
             &mac_size) == nullptr ||
        mac_size < key_id_size) {
        return fail(AppError::crypto("密钥派生失败: HMAC failed"));
    }
    KeyId id{};
    std::copy_n(mac.begin(), key_id_size, id.begin());
    return id;
}

// Uses the same subkey derivation as write_backup_file, so a session key's id can be compared
// directly with the id stored in a header.
Result<KeyId> key_id_for_data_key(const Key32& data_key) {
    auto backup_key = derive_subkey(data_key, KeyPurpose::backup_files);
    if (!backup_key) {
        return fail(std::move(backup_key.error()));
    }
    return key_id_of(*backup_key);
}

std::array<std::uint8_t, checksum_size> checksum(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, checksum_size> digest{};
    SHA256(bytes.data(), bytes.size(), digest.data());
    return digest;
}

// What parse_header hands on: the readable header, plus the offsets open_body needs to split the
// file into associated data and sealed body.
struct ParsedHeader {
    BackupHeader header;
    KeyId key_id{};
    std::size_t header_size = 0;
    std::uint64_t body_size = 0;
};

Result<ParsedHeader> parse_header(std::span<const std::uint8_t> file, std::uint64_t file_size) {
    // Compared only over the bytes present, so a file shorter than the magic that starts like a
    // backup is reported as too short rather than as foreign.
    const std::size_t magic_seen = std::min(file.size(), magic.size());
    if (!std::equal(magic.begin(), magic.begin() + static_cast<std::ptrdiff_t>(magic_seen),
                    file.begin())) {
        return fail(damaged("不是备份文件"));
    }
    ByteReader lead(file.subspan(magic_seen));
    std::uint16_t version = 0;
    std::uint32_t header_size = 0;
    if (magic_seen < magic.size() || !lead.read(version, header_size)) {
        return fail(damaged("文件过短"));
    }
    if (version < 1 || version > backup_format_version) {
        return fail(damaged("不支持的格式版本 " + std::to_string(version)));
    }
    // The declared size must hold at least its version's fields and fit within
    // backup_header_read_size, so a listing's prefix always contains a whole header.
    if (header_size < smallest_header_of(version) || header_size > backup_header_read_size) {
        return fail(damaged("文件头长度错误"));
    }
    // file may be only a prefix of the real file, but it must still cover the whole header for the
    // checksum and fields to be read.
    if (file.size() < header_size) {
        return fail(damaged("文件过短"));
    }
    // The checksum covers every header byte before it, lead included, so a mismatch signals
    // damage, distinct from a body sealed under another key.
    const auto covered = file.first(header_size - checksum_size);
    const auto stored_sum = file.subspan(covered.size(), checksum_size);
    if (!std::ranges::equal(checksum(covered), stored_sum)) {
        return fail(damaged("文件头校验失败"));
    }

    // Reading resumes after the lead already consumed; texts carry 16-bit length prefixes, as
    // write_backup_file writes them.
    ByteReader fields(covered.subspan(lead_size));
    ParsedHeader parsed;
    parsed.header_size = header_size;
    BackupHeader& header = parsed.header;
    MasterKeyRow& vault = header.vault;
    auto read = fields.read(header.created_at_ms, header.categories, header.skills, parsed.key_id,
                            sized_into<std::uint16_t>(vault.salt),
                            sized_into<std::uint16_t>(vault.verifier),
                            sized_into<std::uint16_t>(vault.encrypted_data_key), parsed.body_size);
    header.key_id = parsed.key_id;
    if (read && version >= first_version_with_reason) {
        std::uint8_t reason = 0;
        read = fields.read(reason);
        header.reason = backup_reason_of_code(reason);
    }
    // left() must be zero: the texts' lengths plus the fixed fields have to fill the declared
    // header exactly. A body shorter than aead_overhead cannot hold the sealing overhead.
    if (!read || fields.left() != 0 || header.categories < 0 || header.skills < 0 ||
        parsed.body_size < aead_overhead) {
        return fail(damaged("文件头格式错误"));
    }
    // The body must fill the rest of the file exactly. With header 150 and body 60, a 200-byte
    // file is reported incomplete (expected 210), and a 220-byte file has trailing data.
    if (file_size - header_size < parsed.body_size) {
        return fail(damaged("文件不完整: " + std::to_string(file_size) + " 字节，应为 " +
                            std::to_string(header_size + parsed.body_size) + " 字节"));
    }
    if (file_size - header_size > parsed.body_size) {
        return fail(damaged("文件末尾有多余的数据"));
    }
    return parsed;
}

// The data key of a backup sealed under another key, from the password in force when it was
// made and the vault row it carries.
Result<Key32> data_key_from_password(const ParsedHeader& parsed, std::string_view password) {
    const MasterKeyRow& vault = parsed.header.vault;
    // A verifier that cannot be parsed is treated as damage; one that parses but does not match
    // means a wrong password, so the two are reported differently.
    const auto matches = verify_password(password, vault.verifier);
    if (!matches) {
        return fail(damaged("主密码校验值无法读取"));
    }
    if (!*matches) {
        return fail(AppError::master_password_wrong());
    }
    const auto salt = base64_decode(vault.salt);
    if (!salt) {
        return fail(damaged("密钥盐无法读取"));
    }
    const auto kek = derive_key(password, *salt);
    if (!kek) {
        return fail(kek.error());
    }
    auto data_key = decrypt_data_key(vault.encrypted_data_key, *kek);
    if (!data_key) {
        return fail(damaged("数据密钥无法解开"));
    }
    // The unwrapped key must produce the header's key id, so a vault row that does not belong to
    // this body is rejected before decryption is tried.
    auto id = key_id_for_data_key(*data_key);
    if (!id) {
        return fail(std::move(id.error()));
    }
    if (*id != parsed.key_id) {
        return fail(damaged("数据密钥与文件头不符"));
    }
    return data_key;
}

// parsed is taken by value so its header can be moved into the result. Changing any header byte or
// body byte makes aead_open fail, because the header is the associated data.
Result<OpenedBackup> open_body(std::span<const std::uint8_t> file, ParsedHeader parsed,
                               const Key32& data_key) {
    auto backup_key = derive_subkey(data_key, KeyPurpose::backup_files);
    if (!backup_key) {
        return fail(std::move(backup_key.error()));
    }
    auto image =
        aead_open(*backup_key, file.subspan(parsed.header_size), file.first(parsed.header_size));
    if (!image) {
        return fail(damaged("内容校验失败"));
    }
    return OpenedBackup{std::move(parsed.header), data_key, std::move(*image)};
}

}  // namespace

Result<std::vector<std::uint8_t>> write_backup_file(const BackupHeader& header,
                                                    const Key32& data_key,
                                                    std::span<const std::uint8_t> image) {
    auto backup_key = derive_subkey(data_key, KeyPurpose::backup_files);
    if (!backup_key) {
        return fail(std::move(backup_key.error()));
    }
    auto id = key_id_of(*backup_key);
    if (!id) {
        return fail(std::move(id.error()));
    }
    const MasterKeyRow& vault = header.vault;
    // Each text is written with a 16-bit length prefix, so a longer one could neither be written
    // nor read back.
    for (const std::string* text : {&vault.salt, &vault.verifier, &vault.encrypted_data_key}) {
        if (text->size() > std::numeric_limits<std::uint16_t>::max()) {
            return fail(AppError::crypto("加密失败: vault row too long"));
        }
    }
    // Same arithmetic as smallest_header_of plus the text bytes, for example 101 + 24 + 60 + 80 =
    // 265; the cap keeps the header within what a listing reads.
    const std::size_t header_size = smallest_header_of(backup_format_version) + vault.salt.size() +
                                    vault.verifier.size() + vault.encrypted_data_key.size();
    if (header_size > backup_header_read_size) {
        return fail(AppError::crypto("加密失败: vault row too long"));
    }

    std::vector<std::uint8_t> out;
    // Room for the header, the sealing overhead and the image, so appending the sealed body needs
    // no further growth.
    out.reserve(header_size + aead_overhead + image.size());
    ByteWriter writer(out);
    writer.bytes(magic);
    writer.integer(backup_format_version);
    // The write order must match the reads in parse_header exactly, because the reader requires
    // that no header bytes remain.
    writer.integer(static_cast<std::uint32_t>(header_size));
    writer.integer(header.created_at_ms);
    writer.integer(header.categories);
    writer.integer(header.skills);
    writer.bytes(*id);
    writer.sized<std::uint16_t>(vault.salt);
    writer.sized<std::uint16_t>(vault.verifier);
    writer.sized<std::uint16_t>(vault.encrypted_data_key);
    // The body size is known before sealing: it is the image length plus aead_overhead.
    writer.integer(static_cast<std::uint64_t>(aead_overhead + image.size()));
    // A header with no reason writes code 0.
    writer.integer(header.reason ? static_cast<std::uint8_t>(*header.reason) : std::uint8_t{0});
    // Checksums everything written so far, which is every header byte before the checksum itself.
    writer.bytes(checksum(out));

    // A copy of the finished header serves as associated data, taken before sealing appends to
    // out.
    const std::vector<std::uint8_t> associated(out.begin(), out.end());
    if (auto sealed = aead_seal_append(*backup_key, image, associated, out); !sealed) {
        return fail(std::move(sealed.error()));
    }
    return out;
}

Result<BackupKeyId> backup_key_id(const Key32& data_key) {
    return key_id_for_data_key(data_key);
}

// file_size is the whole file's size even when file holds only a prefix; it is used only to check
// the body length.
Result<BackupHeader> read_backup_header(std::span<const std::uint8_t> file,
                                        std::uint64_t file_size) {
    auto parsed = parse_header(file, file_size);
    if (!parsed) {
        return fail(std::move(parsed.error()));
    }
    return std::move(parsed->header);
}

Result<OpenedBackup> open_backup_file(std::span<const std::uint8_t> file, const Key32& session_key,
                                      std::optional<std::string_view> password) {
    auto parsed = parse_header(file, file.size());
    if (!parsed) {
        return fail(std::move(parsed.error()));
    }
    // Comparing ids first means a file sealed under another key asks for a password instead of
    // failing decryption as damage.
    auto session_id = key_id_for_data_key(session_key);
    if (!session_id) {
        return fail(std::move(session_id.error()));
    }
    if (*session_id == parsed->key_id) {
        return open_body(file, std::move(*parsed), session_key);
    }
    // A password is needed only here; when the session key matches, it is ignored.
    if (!password) {
        return fail(AppError::backup_password_needed());
    }
    auto own = data_key_from_password(*parsed, *password);
    if (!own) {
        return fail(std::move(own.error()));
    }
    return open_body(file, std::move(*parsed), *own);
}

// Skips the key id comparison and always takes the password route, so no session key is needed.
Result<OpenedBackup> open_backup_file_with_password(std::span<const std::uint8_t> file,
                                                    std::string_view password) {
    auto parsed = parse_header(file, file.size());
    if (!parsed) {
        return fail(std::move(parsed.error()));
    }
    auto own = data_key_from_password(*parsed, password);
    if (!own) {
        return fail(std::move(own.error()));
    }
    return open_body(file, std::move(*parsed), *own);
}

}  // namespace lumenvine
