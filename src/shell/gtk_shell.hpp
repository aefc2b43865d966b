#pragma once

#include <memory>

#include "serving/app_context.hpp"
#include "shell/shell.hpp"

namespace lumenvine::shell {

// The GTK 3 / WebKitGTK shell for `context`, which must outlive it.
[[nodiscard]] std::unique_ptr<Shell> make_shell(const AppContext& context);

}  // namespace lumenvine::shell
