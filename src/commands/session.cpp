#include "commands/session.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

#include "commands/backups.hpp"
#include "crypto/base64.hpp"
#include "crypto/data_key.hpp"
#include "crypto/password.hpp"
#include "crypto/random.hpp"
#include "crypto/recovery_code.hpp"
#include "crypto/subkeys.hpp"
#include "db/database_image.hpp"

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
    if (state.sync) {
        state.sync->settle_state(data_key);
    }
    if (!state.data_key.store_unless_cleared(data_key, clears_seen)) {
        return fail(AppError::app_locked());
    }
    return {};
}

// The recovery slot of `data_key` under the code key, and the code key kept under `data_key`.
Result<RecoverySlot> wrap_recovery_slot(const Key32& code_key, std::string salt,
                                        const Key32& data_key) {
    auto wrapped_data_key = encrypt_data_key(data_key, code_key);
    if (!wrapped_data_key) {
        return fail(wrapped_data_key.error());
    }
    const auto keeper = derive_subkey(data_key, KeyPurpose::recovery_slot);
    if (!keeper) {
        return fail(keeper.error());
    }
    auto wrapped_code_key = encrypt_data_key(code_key, *keeper);
    if (!wrapped_code_key) {
        return fail(wrapped_code_key.error());
    }
    return RecoverySlot{std::move(salt), std::move(*wrapped_data_key),
                        std::move(*wrapped_code_key)};
}

// A fresh code and its slot for `data_key`: Argon2id of the code's symbols under a fresh salt.
struct NewRecovery {
    SecretString shown;
    RecoverySlot slot;
};
Result<NewRecovery> new_recovery(const Key32& data_key) {
    auto shown = new_recovery_code();
    if (!shown) {
        return fail(shown.error());
    }
    const auto symbols = normalize_recovery_code(shown->view());
    std::array<std::uint8_t, kdf_salt_size> salt{};
    if (auto filled = fill_random(salt); !filled) {
        return fail(filled.error());
    }
    const auto code_key = derive_key(symbols->view(), salt);
    if (!code_key) {
        return fail(code_key.error());
    }
    auto slot = wrap_recovery_slot(*code_key, base64_encode(salt), data_key);
    if (!slot) {
        return fail(slot.error());
    }
    return NewRecovery{std::move(*shown), std::move(*slot)};
}

// The slot rewrapped for the next key, without the code: its key is kept under the current one.
// No slot, or one that does not open, gives none (the change then drops it).
std::optional<RecoverySlot> rewrap_recovery_slot(const Database& db, const Key32& current,
                                                 const Key32& next) {
    const auto slot = db.get_recovery_slot();
    if (!slot || !*slot) {
        return std::nullopt;
    }
    const auto keeper = derive_subkey(current, KeyPurpose::recovery_slot);
    if (!keeper) {
        return std::nullopt;
    }
    const auto code_key = decrypt_data_key((*slot)->encrypted_code_key, *keeper);
    if (!code_key) {
        return std::nullopt;
    }
    auto rewrapped = wrap_recovery_slot(*code_key, (*slot)->salt, next);
    if (!rewrapped) {
        return std::nullopt;
    }
    return std::move(*rewrapped);
}

// A move of everything sealed from `current` to a new data key under `new_password`.
struct KeyRotation {
    const Key32& current;
    std::string_view new_password;
    std::string current_verifier;    // the vault row replaced must still have it
    const RecoverySlot* fresh_slot;  // a new code's slot for the new key, or keep the old code
    bool opens_session;              // the session was locked and takes the new key
    std::uint64_t clears_seen;
};

// Draws the new key, then (exclusively, so no command works under the old key meanwhile)
// re-seals every value, replaces the vault row and rewraps the recovery slot in one
// transaction, with this device's sync state resealed around it; then compacts the file so no
// page under the old key stays. Answers the new key.
Result<Key32> rotate_data_key(AppState& state, const KeyRotation& rotation, const Key32& next) {
    auto row = protect_data_key(rotation.new_password, next);
    if (!row) {
        return fail(row.error());
    }
    const auto from = field_cipher(rotation.current);
    if (!from) {
        return fail(from.error());
    }
    const auto to = field_cipher(next);
    if (!to) {
        return fail(to.error());
    }
    {
        const std::unique_lock exclusive(state.key_change);
        DataKeyChange change{*from, *to, std::move(*row), rotation.current_verifier, std::nullopt};
        change.recovery = rotation.fresh_slot != nullptr
                              ? std::optional(*rotation.fresh_slot)
                              : rewrap_recovery_slot(state.db, rotation.current, next);
        const auto commit = [&]() -> Status {
            const auto changed = state.db.change_data_key(change);
            if (!changed) {
                return fail(changed.error());
            }
            if (!*changed) {
                // The row changed since it was checked: the password checked is no longer it.
                return fail(AppError::master_password_wrong());
            }
            return {};
        };
        const Status committed =
            state.sync ? state.sync->reseal_state(rotation.current, next, commit) : commit();
        if (!committed) {
            return fail(committed.error());
        }
        if (rotation.opens_session) {
            static_cast<void>(state.data_key.store_unless_cleared(next, rotation.clears_seen));
        } else {
            static_cast<void>(state.data_key.replace_if_present(next));
        }
    }
    // Committed: a failure here leaves old pages for the next compaction, nothing unreadable.
    static_cast<void>(state.db.compact());
    return next;
}

// A password change, once the key in force is known: a backup first (it keeps the old password),
// then every sealed value moves to a new data key wrapped under `password`.
Status move_to_new_password(AppState& state, const Key32& current, std::string_view password,
                            const std::string& verifier, std::uint64_t clears_seen) {
    if (auto saved = back_up_before_change(state, current, BackupReason::before_password); !saved) {
        return fail(saved.error());
    }
    const auto next = random_key();
    if (!next) {
        return fail(next.error());
    }
    const KeyRotation rotation{current, password, verifier, nullptr, false, clears_seen};
    if (auto rotated = rotate_data_key(state, rotation, *next); !rotated) {
        return fail(rotated.error());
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
    // Replacing a stored password needs the session that password opened, and is a password
    // change: everything sealed moves to the new key.
    if (*stored) {
        auto current = require_unlocked(state);
        if (!current) {
            return fail(current.error());
        }
        const auto row = state.db.get_master_key();
        if (!row) {
            return fail(row.error());
        }
        return move_to_new_password(state, *current, password, row->verifier, clears_seen);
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
    const std::uint64_t clears_seen = state.data_key.clear_count();
    if (auto gate = require_unlocked(state); !gate) {
        return fail(gate.error());
    }
    const auto row = state.db.get_master_key();
    if (!row) {
        return fail(row.error());
    }
    // The key the row holds: what is sealed now opens under it.
    const auto data_key = unwrap_data_key(*row, password);
    if (!data_key) {
        return fail(data_key.error());
    }
    return move_to_new_password(state, *data_key, new_password, row->verifier, clears_seen);
}

Result<RecoveryCodeAnswer> create_recovery_code(AppState& state) {
    // The slot must wrap the key in force: no key change may come between the copy and the save.
    const std::unique_lock exclusive(state.key_change);
    auto key = require_unlocked(state);
    if (!key) {
        return fail(key.error());
    }
    auto recovery = new_recovery(*key);
    if (!recovery) {
        return fail(recovery.error());
    }
    if (auto saved = state.db.save_recovery_slot(recovery->slot); !saved) {
        return fail(saved.error());
    }
    return RecoveryCodeAnswer{std::string(recovery->shown.view())};
}

Result<RecoveryCodeAnswer> unlock_with_recovery_code(AppState& state, std::string_view code,
                                                     std::string_view new_password) {
    const std::uint64_t clears_seen = state.data_key.clear_count();
    const auto symbols = normalize_recovery_code(code);
    if (!symbols) {
        return fail(AppError::recovery_code_wrong());
    }
    const auto row = state.db.get_master_key();
    if (!row) {
        return fail(row.error());
    }
    const auto slot = state.db.get_recovery_slot();
    if (!slot) {
        return fail(slot.error());
    }
    if (!*slot) {
        return fail(AppError::recovery_code_wrong());
    }
    const auto salt = base64_decode((*slot)->salt);
    if (!salt) {
        return fail(AppError::recovery_code_wrong());
    }
    const auto code_key = derive_key(symbols->view(), *salt);
    if (!code_key) {
        return fail(code_key.error());
    }
    const auto data_key = decrypt_data_key((*slot)->encrypted_data_key, *code_key);
    if (!data_key) {
        return fail(AppError::recovery_code_wrong());
    }
    if (const auto pending = state.db.has_pending_sealing(); pending && *pending) {
        return fail(AppError::recovery_code_wrong());  // a slot is only made after the sealing
    }
    if (state.sync) {
        state.sync->settle_state(*data_key);
    }
    if (auto saved = back_up_before_change(state, *data_key, BackupReason::before_password);
        !saved) {
        return fail(saved.error());
    }
    const auto next = random_key();
    if (!next) {
        return fail(next.error());
    }
    // The code is spent: a fresh one wraps the new key.
    auto recovery = new_recovery(*next);
    if (!recovery) {
        return fail(recovery.error());
    }
    const KeyRotation rotation{*data_key,       new_password, row->verifier,
                               &recovery->slot, true,         clears_seen};
    if (auto rotated = rotate_data_key(state, rotation, *next); !rotated) {
        return fail(rotated.error());
    }
    // Answered even if a lock came meanwhile: the new code is the only one now.
    return RecoveryCodeAnswer{std::string(recovery->shown.view())};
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
    auto counts = restore_database_image(state.data_dir / database_file_name, opened->image,
                                         *cipher, *cipher);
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
