#include "commands/session.hpp"

#include <array>
#include <cstdint>

#include "commands/backups.hpp"
#include "crypto/base64.hpp"
#include "crypto/data_key.hpp"
#include "crypto/password.hpp"
#include "crypto/random.hpp"
#include "crypto/subkeys.hpp"
#include "db/snapshot.hpp"

namespace lumenvine {

Result<Key32> require_unlocked(const AppState& state) {
    auto key = state.data_key.copy();
    if (!key) {
        return fail(AppError::app_locked());
    }
    return std::move(*key);
}

Result<FieldCipher> field_cipher(const Key32& data_key) {
    const auto field_key = derive_subkey(data_key, KeyPurpose::field_values);
    if (!field_key) {
        return fail(field_key.error());
    }
    return FieldCipher::create(*field_key);
}

Result<bool> check_has_master_password(const AppState& state) {
    return state.db.has_master_key();
}

Result<MasterKeyRow> protect_data_key(std::string_view password, const Key32& data_key) {
    std::array<std::uint8_t, kdf_salt_size> salt{};
    if (auto filled = fill_random(salt); !filled) {
        return fail(filled.error());
    }
    const auto kek = derive_key(password, salt);
    if (!kek) {
        return fail(kek.error());
    }
    auto verifier = create_password_hash(password);
    if (!verifier) {
        return fail(verifier.error());
    }
    auto wrapped = encrypt_data_key(data_key, *kek);
    if (!wrapped) {
        return fail(wrapped.error());
    }
    return MasterKeyRow{base64_encode(salt), std::move(*verifier), std::move(*wrapped)};
}

Result<Key32> unwrap_data_key(const MasterKeyRow& row, std::string_view password) {
    const auto matches = verify_password(password, row.verifier);
    if (!matches) {
        return fail(matches.error());
    }
    if (!*matches) {
        return fail(AppError::master_password_wrong());
    }
    const auto salt = base64_decode(row.salt);
    if (!salt) {
        return fail(AppError::crypto(salt.error()));
    }
    const auto kek = derive_key(password, *salt);
    if (!kek) {
        return fail(kek.error());
    }
    return decrypt_data_key(row.encrypted_data_key, *kek);
}

namespace {

// The one way a key enters the session: what earlier versions stored plain is sealed first, so
// no command ever sees a plain text, and a lock that came meanwhile wins.
Status open_session(AppState& state, const Key32& data_key, std::uint64_t clears_seen) {
    auto cipher = field_cipher(data_key);
    if (!cipher) {
        return fail(cipher.error());
    }
    if (auto migrated = state.db.finish_migrations(*cipher); !migrated) {
        return fail(migrated.error());
    }
    // Which records cannot be read, before the first figure is shown; a failure here is the
    // lists' to report.
    (void)state.db.get_integrity_report(*cipher);
    if (!state.data_key.store_unless_cleared(data_key, clears_seen)) {
        return fail(AppError::app_locked());
    }
    return {};
}

}  // namespace

Status setup_master_password(AppState& state, std::string_view password) {
    const std::uint64_t clears_seen = state.data_key.clear_count();
    const auto stored = state.db.has_master_key();
    if (!stored) {
        return fail(stored.error());
    }
    // Replacing a stored password needs the session that password opened.
    if (*stored) {
        if (auto gate = require_unlocked(state); !gate) {
            return fail(gate.error());
        }
    }
    const auto data_key = random_key();
    if (!data_key) {
        return fail(data_key.error());
    }
    const auto row = protect_data_key(password, *data_key);
    if (!row) {
        return fail(row.error());
    }
    if (auto saved = state.db.save_master_key(row->salt, row->verifier, row->encrypted_data_key);
        !saved) {
        return fail(saved.error());
    }
    // Only now: a failed save must leave no key without its row.
    return open_session(state, *data_key, clears_seen);
}

Status unlock(AppState& state, std::string_view password) {
    const std::uint64_t clears_seen = state.data_key.clear_count();
    const auto row = state.db.get_master_key();
    if (!row) {
        return fail(AppError::master_password_not_set());
    }
    const auto data_key = unwrap_data_key(*row, password);
    if (!data_key) {
        return fail(data_key.error());
    }
    // The file as it was, before the first unlock rewrites what an earlier version stored.
    if (const auto pending = state.db.has_pending_sealing(); pending && *pending) {
        if (auto saved = back_up_before_change(state, *data_key, BackupReason::changes); !saved) {
            return fail(saved.error());
        }
    }
    return open_session(state, *data_key, clears_seen);
}

Status change_master_password(AppState& state, std::string_view password,
                              std::string_view new_password) {
    if (auto gate = require_unlocked(state); !gate) {
        return fail(gate.error());
    }
    const auto row = state.db.get_master_key();
    if (!row) {
        return fail(row.error());
    }
    // The key the row holds, so that what is wrapped anew is exactly what unlock gives back.
    const auto data_key = unwrap_data_key(*row, password);
    if (!data_key) {
        return fail(data_key.error());
    }
    if (auto saved = back_up_before_change(state, *data_key, BackupReason::before_password);
        !saved) {
        return fail(saved.error());
    }
    const auto next = protect_data_key(new_password, *data_key);
    if (!next) {
        return fail(next.error());
    }
    const auto replaced = state.db.replace_master_key(next->salt, next->verifier,
                                                      next->encrypted_data_key, row->verifier);
    if (!replaced) {
        return fail(replaced.error());
    }
    if (!*replaced) {
        // The row changed since it was checked: the password checked is no longer the stored one.
        return fail(AppError::master_password_wrong());
    }
    // The session keeps the key it holds (the same one), or stays locked if a lock came meanwhile.
    return {};
}

void lock(AppState& state) noexcept {
    state.data_key.clear();
}

bool is_unlocked(const AppState& state) noexcept {
    return state.data_key.present();
}

Status wipe_all_data(AppState& state) {
    auto key = require_unlocked(state);
    if (!key) {
        return fail(key.error());
    }
    // Kept first, so that the wipe can be undone: a failed backup wipes nothing.
    if (auto kept = back_up_before_wipe(state, *key); !kept) {
        return fail(kept.error());
    }
    if (auto wiped = state.db.wipe_all(); !wiped) {
        return fail(wiped.error());
    }
    state.data_key.clear();
    return {};
}

Status wipe_everything(AppState& state, std::string_view password) {
    if (auto gate = require_unlocked(state); !gate) {
        return fail(gate.error());
    }
    const auto row = state.db.get_master_key();
    if (!row) {
        return fail(row.error());
    }
    const auto matches = verify_password(password, row->verifier);
    if (!matches) {
        return fail(matches.error());
    }
    if (!*matches) {
        return fail(AppError::master_password_wrong());
    }
    if (auto removed = remove_backups(state); !removed) {
        return fail(removed.error());
    }
    if (auto wiped = state.db.wipe_all(); !wiped) {
        return fail(wiped.error());
    }
    state.data_key.clear();
    // The freed pages and the log go too, so the file keeps no copy of the vault row. Nothing is
    // left to undo if this fails: secure_delete has zeroed the deleted cells, and the log's older
    // pages are overwritten by the checkpoint at close at the latest.
    static_cast<void>(state.db.compact());
    return {};
}

Result<ImportCounts> restore_wipe_recovery(AppState& state, std::string_view password) {
    const std::uint64_t clears_seen = state.data_key.clear_count();
    auto opened = open_wipe_backup(state, password);
    if (!opened) {
        return fail(opened.error());
    }
    // The records come back sealed under the backup's own key, which the vault row it carries
    // wraps under that password: the key and the password of before the wipe.
    auto cipher = field_cipher(opened->data_key);
    if (!cipher) {
        return fail(cipher.error());
    }
    auto counts =
        restore_snapshot(state.data_dir / database_file_name, opened->snapshot, *cipher, *cipher);
    if (!counts) {
        return fail(counts.error());
    }
    const MasterKeyRow& vault = opened->header.vault;
    if (auto saved = state.db.save_master_key(vault.salt, vault.verifier, vault.encrypted_data_key);
        !saved) {
        // No records under a key no row holds: the recovery stays on offer.
        static_cast<void>(state.db.wipe_all());
        return fail(saved.error());
    }
    if (auto opened_session = open_session(state, opened->data_key, clears_seen); !opened_session) {
        return fail(opened_session.error());
    }
    return counts;
}

}  // namespace lumenvine
