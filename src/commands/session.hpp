#pragma once

#include <string_view>

#include "commands/app_state.hpp"
#include "crypto/field_envelope.hpp"
#include "crypto/secret.hpp"
#include "errors/app_error.hpp"
#include "models/vault_records.hpp"

namespace lumenvine {

// The lock session: the vault commands and the gate of the data commands.
//
// None of these holds the data key's mutex while deriving keys, wrapping or talking to the
// database, and none holds it together with the database's lock. A failed call leaves the
// session and the stored vault row as they were.

// The gate: a copy of the data key, or AppLocked while the session is locked.
[[nodiscard]] Result<Key32> require_unlocked(const AppState& state);

// The cipher of the typed texts under a data key (its field-values subkey).
[[nodiscard]] Result<FieldCipher> field_cipher(const Key32& data_key);

// The vault row (salt text, verifier, wrapped key) that protects `data_key` under `password`,
// with a fresh salt.
[[nodiscard]] Result<MasterKeyRow> protect_data_key(std::string_view password,
                                                    const Key32& data_key);
// The data key a vault row holds; MasterPasswordWrong when `password` is not the one the row
// was made with, Crypto for a damaged row. Shared by unlock, the password change and whatever
// opens a copy of a vault row (a backup's).
[[nodiscard]] Result<Key32> unwrap_data_key(const MasterKeyRow& row, std::string_view password);

// Whether a master password is stored; Database on a storage failure.
[[nodiscard]] Result<bool> check_has_master_password(const AppState& state);

// Sets the master password and a fresh data key, and leaves the session unlocked with that key.
// With a password already stored it needs the unlocked session (AppLocked) and is a password
// change without the old password (as change_master_password). Crypto or Database on failure;
// the session takes the new key only once it is saved.
[[nodiscard]] Status setup_master_password(AppState& state, std::string_view password);

// Verifies the password and unwraps the data key into the session, sealing first what an earlier
// version stored plain. MasterPasswordNotSet without a readable vault row, MasterPasswordWrong
// for a wrong password, Crypto for a damaged row; AppLocked when a lock arrived meanwhile.
[[nodiscard]] Status unlock(AppState& state, std::string_view password);

// A backup under the key in force, then a fresh data key under the new password: every sealed
// value (records and kept deletes), the vault row and the recovery slot move to it in one
// transaction, and this device's sync state with it; the old password opens nothing written
// after. Needs the unlocked session (AppLocked); MasterPasswordWrong when `password` is not the
// current one, and then nothing changes. An unlocked session takes the new key; one locked
// meanwhile stays locked. Crypto or Database on failure, with everything as it was.
[[nodiscard]] Status change_master_password(AppState& state, std::string_view password,
                                            std::string_view new_password);

// A new recovery code (answered once, in its shown form) wrapping the data key a second time;
// any earlier code stops working. AppLocked while locked.
[[nodiscard]] Result<RecoveryCodeAnswer> create_recovery_code(AppState& state);

// Opens the session with a recovery code (any case, separators or none) and sets `new_password`
// as a password change does; the code is spent and a fresh one answered. RecoveryCodeWrong for
// a code that opens nothing, and then nothing changes.
[[nodiscard]] Result<RecoveryCodeAnswer> unlock_with_recovery_code(AppState& state,
                                                                   std::string_view code,
                                                                   std::string_view new_password);

// Forgets the data key. Never fails.
void lock(AppState& state) noexcept;

[[nodiscard]] bool is_unlocked(const AppState& state) noexcept;

// Keeps one backup of everything (reason before_wipe) and deletes the other backups, then every
// record and the vault row, then forgets the key. AppLocked while locked; a backup that cannot
// be written (BackupFailed) wipes nothing.
[[nodiscard]] Status wipe_all_data(AppState& state);

// Deletes every backup, every record and the vault row, forgets the key, then compacts the file
// and empties its log: nothing of the data is left. AppLocked while locked; MasterPasswordWrong
// when `password` is not the stored one, and then nothing changes.
[[nodiscard]] Status wipe_everything(AppState& state, std::string_view password);

// Puts back everything the last wipe kept, with `password` (the one in force before the wipe)
// as the master password again, and leaves the session unlocked. Only while no master password
// is stored and within the recovery's days: NotFound("wipe_recovery") otherwise;
// MasterPasswordWrong for another password, and then nothing changes. Answers the counts.
[[nodiscard]] Result<ImportCounts> restore_wipe_recovery(AppState& state,
                                                         std::string_view password);

}  // namespace lumenvine
