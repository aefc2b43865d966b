#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

namespace lumenvine::shell {

using FolderChosen = std::function<void(std::optional<std::string> path)>;

// Shows the desktop's own folder chooser (through the portal where there is one), modal for
// `parent`, and returns at once; `done` is called once, on the main thread, with the chosen
// folder's absolute path, or nullopt when the user cancelled or the folder has no local path.
void choose_folder(GtkWindow* parent, const std::string& title, FolderChosen done);

}  // namespace lumenvine::shell
