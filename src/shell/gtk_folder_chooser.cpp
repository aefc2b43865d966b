/*
 * Opens a native folder dialog and hands its answer to a callback. A heap-allocated PendingChoice
 * carries the dialog and the callback from choose_folder into the response handler. The handler
 * takes ownership back, unhooks itself and frees both after reporting.
 */
#include "shell/gtk_folder_chooser.hpp"

#include <memory>
#include <utility>

#include "shell/gtk_handles.hpp"

namespace lumenvine::shell {
namespace {

// Lives from the dialog's showing to its answer.
struct PendingChoice {
    // Owns the reference from gtk_file_chooser_native_new, so the dialog lives until the handler
    // frees the choice.
    GObjectPtr<GtkFileChooserNative> dialog;
    FolderChosen done;
};

std::optional<std::string> chosen_path(GtkFileChooser* chooser) {
    const auto file = adopt(gtk_file_chooser_get_file(chooser));
    if (!file) {
        return std::nullopt;
    }
    const GCharPtr path(g_file_get_path(file.get()));
    if (!path) {
        return std::nullopt;  // a remote location without a local path
    }
    return std::string(path.get());
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<PendingChoice> pending(static_cast<PendingChoice*>(data));
    // Unhooked first, so the freed choice can never reach this handler again.
    g_signal_handlers_disconnect_by_data(dialog, data);
    std::optional<std::string> path;
    // Any other response, such as a cancel or the dialog being closed, reports nullopt.
    if (response == GTK_RESPONSE_ACCEPT) {
        path = chosen_path(GTK_FILE_CHOOSER(dialog));
    }
    pending->done(std::move(path));
}

}  // namespace

void choose_folder(GtkWindow* parent, const std::string& title, FolderChosen done) {
    auto pending = std::make_unique<PendingChoice>(PendingChoice{
        adopt(gtk_file_chooser_native_new(title.c_str(), parent,
                                          GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr)),
        std::move(done)});
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(pending->dialog.get());
    gtk_native_dialog_set_modal(dialog, TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending.get());
    gtk_native_dialog_show(dialog);
    static_cast<void>(pending.release());  // owned by the response handler from here
}

}  // namespace lumenvine::shell
