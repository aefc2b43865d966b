#include "commands/session.hpp"

#include <array>
#include <cstdint>

#include "crypto/base64.hpp"
#include "crypto/data_key.hpp"
#include "crypto/password.hpp"
#include "crypto/random.hpp"

namespace lumenvine {

Result<Key32> require_unlocked(const AppState& state) {
    auto key = state.data_key.copy();
    if (!key) {
        return fail(AppError::app_locked());
    }
    return std::move(*key);
}

Result<bool> check_has_master_password(const AppState& state) {
    return state.db.has_master_key();
}

Status setup_master_password(AppState& state, std::string_view password) {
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

    std::array<std::uint8_t, kdf_salt_size> salt{};
    if (auto filled = fill_random(salt); !filled) {
        return fail(filled.error());
    }
    const auto kek = derive_key(password, salt);
    if (!kek) {
        return fail(kek.error());
    }
    const auto verifier = create_password_hash(password);
    if (!verifier) {
        return fail(verifier.error());
    }
    const auto data_key = random_key();
    if (!data_key) {
        return fail(data_key.error());
    }
    const auto wrapped = encrypt_data_key(*data_key, *kek);
    if (!wrapped) {
        return fail(wrapped.error());
    }
    if (auto saved = state.db.save_master_key(base64_encode(salt), *verifier, *wrapped); !saved) {
        return fail(saved.error());
    }
    // Only now: a failed save must leave no key without its row.
    state.data_key.store(*data_key);
    return {};
}

Status unlock(AppState& state, std::string_view password) {
    const auto row = state.db.get_master_key();
    if (!row) {
        return fail(AppError::master_password_not_set());
    }
    const auto matches = verify_password(password, row->verifier);
    if (!matches) {
        return fail(matches.error());
    }
    if (!*matches) {
        return fail(AppError::master_password_wrong());
    }
    const auto salt = base64_decode(row->salt);
    if (!salt) {
        return fail(AppError::crypto(salt.error()));
    }
    const auto kek = derive_key(password, *salt);
    if (!kek) {
        return fail(kek.error());
    }
    const auto data_key = decrypt_data_key(row->encrypted_data_key, *kek);
    if (!data_key) {
        return fail(data_key.error());
    }
    state.data_key.store(*data_key);
    return {};
}

namespace {

// The salt text, verifier and wrapped text that protect `data_key` under `password`.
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

// The data key the stored row holds, unwrapped with `password`; MasterPasswordWrong when the
// password is not the one the row was made with.
Result<Key32> unwrap_stored_key(const MasterKeyRow& row, std::string_view password) {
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

}  // namespace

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
    const auto data_key = unwrap_stored_key(*row, password);
    if (!data_key) {
        return fail(data_key.error());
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
    state.data_key.store(*data_key);
    return {};
}

void lock(AppState& state) noexcept {
    state.data_key.clear();
}

bool is_unlocked(const AppState& state) noexcept {
    return state.data_key.present();
}

Status wipe_all_data(AppState& state) {
    if (auto gate = require_unlocked(state); !gate) {
        return fail(gate.error());
    }
    if (auto wiped = state.db.wipe_all(); !wiped) {
        return fail(wiped.error());
    }
    state.data_key.clear();
    return {};
}

}  // namespace lumenvine
