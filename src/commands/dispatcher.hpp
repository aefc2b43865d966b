#pragma once

#include <span>
#include <string>
#include <string_view>

#include "commands/app_state.hpp"
#include "commands/command_effect.hpp"

namespace lumenvine {

// One answer to one command call.
struct Reply {
    enum class Status { ok, rejected, unknown_command };
    Status status;
    std::string json;  // ok: the result's JSON text; otherwise a JSON string holding the rejection
};

// Runs one command by its exact, case-sensitive name with the arguments object given as JSON
// text (empty text counts as {}). Arguments are decoded before the gate, so a bad argument is
// reported even while locked, and nothing runs after a decoding failure. Exactly one answer per
// call; never throws. Safe to call from several threads: all state is in `state`.
[[nodiscard]] Reply dispatch(AppState& state, std::string_view command,
                             std::string_view args_json) noexcept;

// Whether a command needs the unlocked session.
enum class Gate {
    open,      // runs whatever the session state
    unlocked,  // checked after decoding; AppLocked while locked, and the operation does not run
    // Checked by the operation itself, since only the database knows: a stored master password
    // may only be replaced from the session it opened.
    if_password_stored,
};

// Whether a call shows that the user is there: every command does but the page's own polling,
// which must never keep an idle session unlocked.
enum class Activity { user, poll };

// What the command table says about one command (the operation itself stays inside).
struct CommandInfo {
    std::string_view name;
    std::string_view argument;  // the one argument key, or empty when the command takes none
    Gate gate;
    std::string_view second_argument{};  // a second argument key, or empty
    Activity activity = Activity::user;  // whether the call restarts the idle lock's period
    Effect effect = Effect::none;
};

// Every command, one entry each, in table order.
[[nodiscard]] std::span<const CommandInfo> command_table() noexcept;

}  // namespace lumenvine
