/*
 * Keeps GTK's dark-theme setting in step with the desktop's color-scheme preference from the
 * settings portal. The constructor creates a session-bus proxy asynchronously. on_proxy stores
 * that proxy, connects to its signals and sends one Read, and both on_read and on_signal pass the
 * value to apply. The shared cancellable ties every pending call to this object's lifetime.
 */
#include "shell/gtk_theme.hpp"

#include <cstring>

namespace lumenvine::shell {
namespace {

constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* color_scheme = "color-scheme";
constexpr guint32 prefer_dark = 1;

// Read replies (v) and older portals nest one more variant; peel them all.
GVariantPtr unwrap(GVariant* value) {
    // Takes its own reference, so reset can drop each outer layer without releasing the caller's
    // value; a reply shaped v(v(u)) loses two layers and ends at the u.
    GVariantPtr current(g_variant_ref(value));
    while (g_variant_is_of_type(current.get(), G_VARIANT_TYPE_VARIANT)) {
        current.reset(g_variant_get_variant(current.get()));
    }
    return current;
}

}  // namespace

PortalTheme::PortalTheme(GtkSettings* settings)
    : settings_(settings), cancellable_(adopt(g_cancellable_new())) {
    g_dbus_proxy_new_for_bus(
        G_BUS_TYPE_SESSION,
        static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES |
                                     G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START_AT_CONSTRUCTION),
        nullptr, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings", cancellable_.get(), on_proxy, this);
}

PortalTheme::~PortalTheme() {
    // Cancelling first makes a pending proxy creation or Read finish without a result, so on_proxy
    // and on_read return before they touch this.
    g_cancellable_cancel(cancellable_.get());
    if (proxy_) {
        g_signal_handlers_disconnect_by_data(proxy_.get(), this);
    }
}

void PortalTheme::on_proxy(GObject* /*source*/, GAsyncResult* result, gpointer self) {
    GError* raw_error = nullptr;
    GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &raw_error);
    GErrorPtr error(raw_error);
    if (proxy == nullptr) {
        return;  // cancelled, or no session bus: keep the default theme
    }
    auto& theme = *static_cast<PortalTheme*>(self);
    theme.proxy_ = adopt(proxy);
    // Connected before Read is sent, so a change that arrives before the reply is not missed;
    // whichever apply runs last decides the setting.
    g_signal_connect(proxy, "g-signal", G_CALLBACK(on_signal), self);
    g_dbus_proxy_call(proxy, "Read", g_variant_new("(ss)", appearance, color_scheme),
                      G_DBUS_CALL_FLAGS_NONE, -1, theme.cancellable_.get(), on_read, self);
}

void PortalTheme::on_read(GObject* source, GAsyncResult* result, gpointer self) {
    GError* raw_error = nullptr;
    GVariantPtr reply(g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &raw_error));
    GErrorPtr error(raw_error);
    if (!reply) {
        return;
    }
    GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
    static_cast<PortalTheme*>(self)->apply(value.get());
}

void PortalTheme::on_signal(GDBusProxy* /*proxy*/, gchar* /*sender*/, gchar* signal,
                            GVariant* parameters, gpointer self) {
    if (std::strcmp(signal, "SettingChanged") != 0 ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
        return;
    }
    const char* name_space = nullptr;
    const char* key = nullptr;
    GVariant* raw_value = nullptr;
    // The strings are borrowed from parameters; only the variant comes back as a new reference,
    // which is adopted next.
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &raw_value);
    GVariantPtr value(raw_value);
    if (std::strcmp(name_space, appearance) == 0 && std::strcmp(key, color_scheme) == 0) {
        static_cast<PortalTheme*>(self)->apply(value.get());
    }
}

void PortalTheme::apply(GVariant* value) {
    const auto scheme = unwrap(value);
    if (!g_variant_is_of_type(scheme.get(), G_VARIANT_TYPE_UINT32)) {
        return;
    }
    // Only the value 1 turns the dark variant on; any other number, such as 0 or 2, turns it off.
    const gboolean dark = g_variant_get_uint32(scheme.get()) == prefer_dark ? TRUE : FALSE;
    g_object_set(settings_, "gtk-application-prefer-dark-theme", dark, nullptr);
}

}  // namespace lumenvine::shell
