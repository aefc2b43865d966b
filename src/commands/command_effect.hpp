#pragma once

namespace lumenvine {

// What a command does that the rest of the backend follows: sync sends what was written and
// leaves the set when everything goes; its rounds start when the session opens and its status
// is forgotten when it closes. Kept true by tests of each command.
enum class Effect {
    none,
    writes,   // changes the records that sync sends
    wipes,    // deletes every record
    unlocks,  // opens the session
    locks,    // closes the session
};

}  // namespace lumenvine
