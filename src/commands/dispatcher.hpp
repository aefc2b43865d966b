#pragma once

#include <string>
#include <string_view>

#include "commands/app_state.hpp"

namespace lumenvine {

// One answer to one command call.
struct Reply {
    enum class Status { ok, rejected, unknown_command };
    Status status;
    std::string json;  // ok: the result's JSON text; otherwise a JSON string holding the rejection
};

// Runs one of the eighteen commands by its exact, case-sensitive name with the arguments object
// given as JSON text (empty text counts as {}). Arguments are decoded before the gate, so a bad
// argument is reported even while locked, and nothing runs after a decoding failure. Exactly one
// answer per call; never throws. Safe to call from several threads: all state is in `state`.
[[nodiscard]] Reply dispatch(AppState& state, std::string_view command,
                             std::string_view args_json) noexcept;

}  // namespace lumenvine
