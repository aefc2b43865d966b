#pragma once

#include "commands/app_state.hpp"
#include "commands/session.hpp"
#include "support/field_cipher.hpp"

namespace lumenvine::test {

// The cipher of the session's key, for tests that look at the Database beside the commands.
// While locked (after a wipe, say) there is nothing sealed to read, so any key serves.
inline FieldCipher session_cipher(const AppState& state) {
    const auto key = state.data_key.copy();
    auto made = field_cipher(key ? *key : test_data_key());
    if (!made) {
        throw std::runtime_error("cannot make the session cipher");
    }
    return std::move(*made);
}

}  // namespace lumenvine::test
