#pragma once

namespace lumenvine {

// The application: builds its context, opens the window with the page, installs the start-up
// hook and the command dispatcher, and runs the event loop until the user quits. Every start-up
// failure ends the process with its message on standard error and a non-zero status.
void run();

}  // namespace lumenvine
