#include "webdriver.hpp"

#include <httplib.h>

#include <stdexcept>
#include <thread>

namespace lumenvine::test {
namespace {

constexpr const char* element_key = "element-6066-11e4-a52e-4f735466cecf";

std::string base64_decode(std::string_view text) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const auto index = alphabet.find(c);
        if (index == std::string_view::npos) {
            continue;
        }
        buffer = (buffer << 6U) | static_cast<unsigned>(index);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> static_cast<unsigned>(bits)) & 0xffU);
        }
    }
    return out;
}

std::string xpath_literal(std::string_view text) {
    if (text.find('\'') == std::string_view::npos) {
        return "'" + std::string(text) + "'";
    }
    return "\"" + std::string(text) + "\"";
}

}  // namespace

WebDriverSession::WebDriverSession(const std::string& binary, const std::vector<std::string>& env) {
    const int port = free_tcp_port();
    driver_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port)},
        env);
    http_ = std::make_unique<httplib::Client>("127.0.0.1", port);
    http_->set_connection_timeout(std::chrono::seconds(2));
    http_->set_read_timeout(std::chrono::seconds(60));
    if (!eventually([&] { return static_cast<bool>(http_->Get("/status")); })) {
        throw std::runtime_error("WebKitWebDriver did not start");
    }
    const nlohmann::json capabilities = {
        {"capabilities",
         {{"alwaysMatch",
           {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", nlohmann::json::array()}}},
            {"timeouts", {{"pageLoad", 10000}, {"script", 30000}}}}}}}};
    session_ = command("POST", "/session", capabilities).at("sessionId");
}

WebDriverSession::~WebDriverSession() {
    if (!session_.empty()) {
        http_->Delete("/session/" + session_);
    }
}

nlohmann::json WebDriverSession::raw(std::string_view method, const std::string& path,
                                     const nlohmann::json& body) {
    const std::string text = body.is_null() ? "{}" : body.dump();
    auto result = method == "GET"      ? http_->Get(path)
                  : method == "DELETE" ? http_->Delete(path)
                                       : http_->Post(path, text, "application/json");
    if (!result) {
        throw std::runtime_error(std::string(method) + " " + path + ": no answer from the driver");
    }
    return nlohmann::json::parse(result->body).at("value");
}

nlohmann::json WebDriverSession::command(std::string_view method, const std::string& path,
                                         const nlohmann::json& body) {
    auto value = raw(method, path, body);
    if (value.is_object() && value.contains("error")) {
        throw std::runtime_error(std::string(method) + " " + path + ": " + value.dump());
    }
    return value;
}

nlohmann::json WebDriverSession::execute(std::string_view script, nlohmann::json args) {
    return command("POST", "/session/" + session_ + "/execute/sync",
                   {{"script", script}, {"args", std::move(args)}});
}

nlohmann::json WebDriverSession::execute_async(std::string_view script, nlohmann::json args) {
    return command("POST", "/session/" + session_ + "/execute/async",
                   {{"script", script}, {"args", std::move(args)}});
}

nlohmann::json WebDriverSession::invoke(std::string_view command_name, std::string_view args_js) {
    const std::string script =
        "const done = arguments[arguments.length - 1];"
        "window.__lumenvine.invoke(arguments[0], " +
        std::string(args_js) +
        ")"
        ".then(v => done({ok: true, type: typeof v, value: v}),"
        "      e => done({ok: false, type: typeof e, value: e instanceof Error ? e.message : e}));";
    return execute_async(script, nlohmann::json::array({command_name}));
}

bool WebDriverSession::wait_for(std::string_view js_condition, std::chrono::milliseconds limit) {
    const std::string script = "return !!(" + std::string(js_condition) + ");";
    return eventually([&] { return execute(script).get<bool>(); }, limit);
}

std::string WebDriverSession::element(std::string_view xpath) {
    std::string found;
    const bool present = eventually([&] {
        auto value = raw("POST", "/session/" + session_ + "/element",
                         {{"using", "xpath"}, {"value", xpath}});
        if (value.is_object() && value.contains(element_key)) {
            found = value.at(element_key);
            return true;
        }
        return false;
    });
    if (!present) {
        throw std::runtime_error("no element " + std::string(xpath));
    }
    return found;
}

std::string WebDriverSession::element_with_text(std::string_view text) {
    return element("//*[text()[normalize-space()=" + xpath_literal(text) + "]]");
}

void WebDriverSession::click(const std::string& element_id) {
    command("POST", "/session/" + session_ + "/element/" + element_id + "/click");
}

void WebDriverSession::type(const std::string& element_id, std::string_view text) {
    command("POST", "/session/" + session_ + "/element/" + element_id + "/value", {{"text", text}});
}

void WebDriverSession::press_keys(const std::vector<std::vector<std::string>>& chords) {
    auto actions = nlohmann::json::array();
    for (const auto& chord : chords) {
        for (const auto& key : chord) {
            actions.push_back({{"type", "keyDown"}, {"value", key}});
        }
        for (auto key = chord.rbegin(); key != chord.rend(); ++key) {
            actions.push_back({{"type", "keyUp"}, {"value", *key}});
        }
    }
    command("POST", "/session/" + session_ + "/actions",
            {{"actions", {{{"type", "key"}, {"id", "keyboard"}, {"actions", actions}}}}});
}

void WebDriverSession::navigate(std::string_view url) {
    command("POST", "/session/" + session_ + "/url", {{"url", url}});
}

void WebDriverSession::refresh() {
    command("POST", "/session/" + session_ + "/refresh");
}

void WebDriverSession::switch_to_frame(int index) {
    command("POST", "/session/" + session_ + "/frame", {{"id", index}});
}

void WebDriverSession::switch_to_parent_frame() {
    command("POST", "/session/" + session_ + "/frame/parent");
}

nlohmann::json WebDriverSession::window_rect() {
    return command("GET", "/session/" + session_ + "/window/rect");
}

nlohmann::json WebDriverSession::set_window_size(int width, int height) {
    return command("POST", "/session/" + session_ + "/window/rect",
                   {{"width", width}, {"height", height}});
}

std::string WebDriverSession::screenshot_png() {
    return base64_decode(command("GET", "/session/" + session_ + "/screenshot").get<std::string>());
}

bool WebDriverSession::window_open() {
    try {
        const auto value = raw("GET", "/session/" + session_ + "/window");
        return !(value.is_object() && value.contains("error"));
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace lumenvine::test
