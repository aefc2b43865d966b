#include "shell/web_engine.hpp"

#include <libsoup/soup.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/json_string.hpp"
#include "serving/asset_server.hpp"
#include "shell/download_names.hpp"
#include "shell/engine_settings.hpp"
#include "shell/url_policy.hpp"
#include "shell/webkit_handles.hpp"

namespace lumenvine::shell {
namespace {

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve_page_request(WebKitURISchemeRequest* request, gpointer app_context) {
    const auto& context = *static_cast<const AppContext*>(app_context);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == nullptr || !is_page_uri(uri)) {
        finish_with_error(request, "not the application's page");
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = serve_asset(context, path != nullptr ? path : "/");
    if (!asset) {
        finish_with_error(request, asset.error());
        return;
    }

    // The body stays alive for the stream that reads it.
    auto* body = new std::string(std::move(asset->body));
    const GBytesPtr bytes(g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); },
        body));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));

    auto response =
        adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body->size())));
    const std::string content_type(asset->content_type);
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    // The MIME type comes from set_content_type (else WebKit guesses from the path); the header
    // map replaces every header, so Content-Type goes there too, or nosniff drops style sheets.
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    SoupHeadersPtr headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    soup_message_headers_append(headers.get(), "Content-Type", content_type.c_str());
    soup_message_headers_append(headers.get(), "Content-Security-Policy",
                                std::string(asset->csp).c_str());
    soup_message_headers_append(headers.get(), "X-Content-Type-Options", "nosniff");
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::filesystem::path download_folder() {
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
        return dir;
    }
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// Creates `folder` and any missing parents; the ones created here are the user's alone.
void create_private_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::vector<std::filesystem::path> missing;
    for (auto path = folder; !path.empty() && !std::filesystem::exists(path, ignored);
         path = path.parent_path()) {
        missing.push_back(path);
        if (path == path.parent_path()) {
            break;
        }
    }
    std::filesystem::create_directories(folder, ignored);
    for (const auto& path : missing) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ignored);
    }
}

// An export holds every record in the clear: readable by the user alone. A chmod on the file
// rather than a umask, so programs the app starts keep the user's umask.
void make_private(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, ignored);
}

std::optional<std::filesystem::path> path_of(const char* destination_uri) {
    if (destination_uri == nullptr) {
        return std::nullopt;
    }
    const GCharPtr path(g_filename_from_uri(destination_uri, nullptr, nullptr));
    if (!path) {
        return std::nullopt;
    }
    return std::filesystem::path(path.get());
}

// A download is written into a folder of its own that only the user can enter (mkdtemp makes
// it 0700), inside the download folder, and moved out once complete and 0600: no other user can
// open it from its first byte on, whatever the umask gives the file while WebKit writes it.
constexpr std::string_view staging_prefix = ".lumenvine-download-";

std::optional<std::filesystem::path> make_staging_folder(const std::filesystem::path& folder) {
    std::string pattern = (folder / (std::string(staging_prefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return std::nullopt;
    }
    return std::filesystem::path(pattern);
}

constexpr const char* failed_key = "lumenvine-download-failed";

void on_destination_created(WebKitDownload* /*download*/, gchar* destination, gpointer /*data*/) {
    if (const auto path = path_of(destination)) {
        make_private(*path);
    }
}

void on_download_failed(WebKitDownload* download, GError* /*error*/, gpointer /*data*/) {
    g_object_set_data(G_OBJECT(download), failed_key, GINT_TO_POINTER(1));
}

// Tells the page which file was written, for its notice.
void tell_page_written(WebKitDownload* download, const std::filesystem::path& file) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (view == nullptr) {
        return;
    }
    std::string script = R"js(window.dispatchEvent(new CustomEvent("lumenvine:downloaded", )js"
                         R"js({ detail: { file: )js";
    append_json_string(script, file.string());
    script += " } }))";
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_download_finished(WebKitDownload* download, gpointer /*data*/) {
    const auto staged = path_of(webkit_download_get_destination(download));
    if (!staged || !staged->parent_path().filename().string().starts_with(staging_prefix)) {
        return;
    }
    const auto staging = staged->parent_path();
    std::error_code ignored;
    if (g_object_get_data(G_OBJECT(download), failed_key) == nullptr &&
        std::filesystem::is_regular_file(*staged, ignored)) {
        make_private(*staged);
        const auto final_path =
            unique_download_path(staging.parent_path(), staged->filename().string());
        std::error_code moved;
        std::filesystem::rename(*staged, final_path, moved);
        if (!moved) {
            tell_page_written(download, final_path);
        }
    }
    std::filesystem::remove_all(staging, ignored);
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer /*data*/) {
    const auto folder = download_folder();
    create_private_folder(folder);
    const auto staging = make_staging_folder(folder);
    if (!staging) {
        webkit_download_cancel(download);
        return TRUE;
    }
    const auto path =
        unique_download_path(*staging, suggested_name != nullptr ? suggested_name : "");
    // The 4.1 API takes the destination as a file:// URI.
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!uri) {
        std::error_code ignored;
        std::filesystem::remove_all(*staging, ignored);
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_destination(download, uri.get());
    return TRUE;
}

void on_download_started(WebKitWebContext* /*engine*/, WebKitDownload* download,
                         gpointer /*data*/) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
    g_signal_connect(download, "created-destination", G_CALLBACK(on_destination_created), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
}

}  // namespace

GObjectPtr<WebKitWebContext> make_web_engine(const AppContext& context,
                                             const std::optional<WebDataDirs>& dirs) {
    GObjectPtr<WebKitWebsiteDataManager> data;
    if (dirs) {
        data = adopt(webkit_website_data_manager_new("base-data-directory", dirs->data.c_str(),
                                                     "base-cache-directory", dirs->cache.c_str(),
                                                     nullptr));
    } else {
        data = adopt(webkit_website_data_manager_new_ephemeral());
    }
    auto engine = new_engine(data.get(), engine_settings());
    webkit_web_context_set_sandbox_enabled(engine.get(), TRUE);
    serve_embedded_page(engine.get(), context);
    save_downloads_to_download_folder(engine.get());
    return engine;
}

void serve_embedded_page(WebKitWebContext* engine, const AppContext& context) {
    const std::string scheme(page_scheme);
    webkit_web_context_register_uri_scheme(engine, scheme.c_str(), serve_page_request,
                                           const_cast<AppContext*>(&context), nullptr);
    auto* security = webkit_web_context_get_security_manager(engine);
    // A secure context for the page, and module scripts loading from it.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void save_downloads_to_download_folder(WebKitWebContext* engine) {
    g_signal_connect(engine, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace lumenvine::shell
