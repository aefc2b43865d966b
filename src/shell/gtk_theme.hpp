#pragma once

#include <gtk/gtk.h>

#include "shell/gtk_handles.hpp"

namespace lumenvine::shell {

// Follows the desktop's light/dark preference: reads org.freedesktop.appearance color-scheme from
// the settings portal and watches it, switching GTK's dark variant, which the web view's
// prefers-color-scheme follows. Without a session bus or portal the default theme stays.
class PortalTheme {
public:
    explicit PortalTheme(GtkSettings* settings);
    PortalTheme(const PortalTheme&) = delete;
    PortalTheme& operator=(const PortalTheme&) = delete;
    ~PortalTheme();

private:
    static void on_proxy(GObject* source, GAsyncResult* result, gpointer self);
    static void on_read(GObject* source, GAsyncResult* result, gpointer self);
    static void on_signal(GDBusProxy* proxy, gchar* sender, gchar* signal, GVariant* parameters,
                          gpointer self);
    void apply(GVariant* value);

    GtkSettings* settings_;
    GObjectPtr<GCancellable> cancellable_;
    GObjectPtr<GDBusProxy> proxy_;
};

}  // namespace lumenvine::shell
