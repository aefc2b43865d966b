#pragma once

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "shell/gtk_handles.hpp"

namespace lumenvine::shell {

// Owning handles for the WebKit and libsoup boxed types (GObject types use GObjectPtr).
using UserScriptPtr = Handle<WebKitUserScript, webkit_user_script_unref>;
using ApplicationInfoPtr = Handle<WebKitApplicationInfo, webkit_application_info_unref>;
using SoupHeadersPtr = Handle<SoupMessageHeaders, soup_message_headers_unref>;
using MemoryPressureSettingsPtr =
    Handle<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free>;

}  // namespace lumenvine::shell
