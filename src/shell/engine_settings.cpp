#include "shell/engine_settings.hpp"

#include <algorithm>
#include <array>

#include "shell/webkit_handles.hpp"

namespace lumenvine::shell {
namespace {

// WebKit's default limit is the machine's memory, so its caches are released only near that. The
// page needs a fraction of this one (the web process is about 120 MiB after start): past half of
// it the engine drops what it can rebuild, past three quarters what it must.
constexpr guint memory_limit_mb = 256;
constexpr gdouble conservative_threshold = 0.5;
constexpr gdouble strict_threshold = 0.75;
constexpr gdouble poll_interval_s = 5.0;

void watch_memory(WebKitMemoryPressureSettings* settings) {
    webkit_memory_pressure_settings_set_memory_limit(settings, memory_limit_mb);
    // Each threshold must stay below the next: the strict one moves up first.
    webkit_memory_pressure_settings_set_strict_threshold(settings, strict_threshold);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, conservative_threshold);
    webkit_memory_pressure_settings_set_poll_interval(settings, poll_interval_s);
}

// One document, loaded once from memory: nothing to keep for a next visit.
void document_viewer_cache(WebKitWebContext* engine) {
    webkit_web_context_set_cache_model(engine, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

// Nothing to go back to: the view never leaves its one page.
void no_page_cache(WebKitSettings* settings) {
    webkit_settings_set_enable_page_cache(settings, FALSE);
}

void no_webgl(WebKitSettings* settings) {
    webkit_settings_set_enable_webgl(settings, FALSE);
}

void no_webaudio(WebKitSettings* settings) {
    webkit_settings_set_enable_webaudio(settings, FALSE);
}

void no_media(WebKitSettings* settings) {
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_media_capabilities(settings, FALSE);
    webkit_settings_set_enable_encrypted_media(settings, FALSE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
}

// The page keeps nothing in the browser: its data are the backend's.
void no_web_storage(WebKitSettings* settings) {
    webkit_settings_set_enable_html5_local_storage(settings, FALSE);
    webkit_settings_set_enable_html5_database(settings, FALSE);
}

void no_fullscreen(WebKitSettings* settings) {
    webkit_settings_set_enable_fullscreen(settings, FALSE);
}

// Forms and lists draw fine on the CPU; the GPU path loads a GL stack (llvmpipe without a GPU)
// into both processes.
void cpu_rendering(WebKitSettings* settings) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
}

constexpr std::array rows = {
    EngineSetting{.name = "cache-model", .engine = document_viewer_cache},
    EngineSetting{.name = "page-cache", .view = no_page_cache},
    EngineSetting{.name = "webgl", .view = no_webgl},
    EngineSetting{.name = "webaudio", .view = no_webaudio},
    EngineSetting{.name = "media", .view = no_media},
    EngineSetting{.name = "web-storage", .view = no_web_storage},
    EngineSetting{.name = "fullscreen", .view = no_fullscreen},
    EngineSetting{.name = "cpu-rendering", .view = cpu_rendering},
    EngineSetting{.name = "memory-pressure", .memory_pressure = watch_memory},
};

}  // namespace

std::span<const EngineSetting> engine_settings() {
    return rows;
}

std::vector<EngineSetting> engine_settings_named(std::span<const std::string_view> names) {
    std::vector<EngineSetting> chosen;
    for (const auto& row : rows) {
        if (std::find(names.begin(), names.end(), row.name) != names.end()) {
            chosen.push_back(row);
        }
    }
    return chosen;
}

GObjectPtr<WebKitWebContext> new_engine(WebKitWebsiteDataManager* data,
                                        std::span<const EngineSetting> chosen) {
    MemoryPressureSettingsPtr memory;
    for (const auto& row : chosen) {
        if (row.memory_pressure != nullptr) {
            if (!memory) {
                memory.reset(webkit_memory_pressure_settings_new());
            }
            row.memory_pressure(memory.get());
        }
    }
    GObjectPtr<WebKitWebContext> engine;
    if (memory) {
        // The network process takes its settings from a process-wide call, the web processes
        // from the web context that starts them.
        webkit_website_data_manager_set_memory_pressure_settings(memory.get());
        engine = adopt(
            WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                            "memory-pressure-settings", memory.get(), nullptr)));
    } else {
        engine = adopt(WEBKIT_WEB_CONTEXT(
            g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr)));
    }
    for (const auto& row : chosen) {
        if (row.engine != nullptr) {
            row.engine(engine.get());
        }
    }
    return engine;
}

GObjectPtr<WebKitSettings> new_view_settings(std::span<const EngineSetting> chosen) {
    auto settings = adopt(webkit_settings_new());
    for (const auto& row : chosen) {
        if (row.view != nullptr) {
            row.view(settings.get());
        }
    }
    return settings;
}

}  // namespace lumenvine::shell
