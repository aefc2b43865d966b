#pragma once

// Keys for each use of the data key, derived with HKDF-SHA256, so that a field value, a backup
// file and a sync file can never be opened as one another even under the same data key.

#include <string_view>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"

namespace lumenvine {

enum class KeyPurpose {
    field_values,   // the typed texts in the database's columns
    backup_files,   // sealed database images
    deleted_items,  // what a delete keeps for undo
    sync_files,     // change files and sync snapshots in a sync folder (under the set key)
    sync_state,     // this device's own sync state, kept in the data directory
    recovery_slot,  // the recovery code's key, kept wrapped so a key change can rewrap its slot
};

// The HKDF info label of each purpose; part of the stored formats, never to be changed.
[[nodiscard]] std::string_view key_purpose_label(KeyPurpose purpose) noexcept;

// Fails with "密钥派生失败: ..." only if OpenSSL fails.
[[nodiscard]] Result<Key32> derive_subkey(const Key32& data_key, KeyPurpose purpose);

}  // namespace lumenvine
