#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_support.hpp"

namespace httplib {
class Client;
}

namespace lumenvine::test {

// A W3C WebDriver session with the app, through WebKitWebDriver: the driver starts `binary` with
// `env` and drives its one window. Failures throw, which fails the running test.
class WebDriverSession {
public:
    WebDriverSession(const std::string& binary, const std::vector<std::string>& env);
    WebDriverSession(const WebDriverSession&) = delete;
    WebDriverSession& operator=(const WebDriverSession&) = delete;
    ~WebDriverSession();

    // The script's return value; `args` are its arguments.
    nlohmann::json execute(std::string_view script, nlohmann::json args = nlohmann::json::array());
    // The script gets a callback as its last argument and ends by calling it.
    nlohmann::json execute_async(std::string_view script,
                                 nlohmann::json args = nlohmann::json::array());
    // Answer of window.__lumenvine.invoke as {"ok": bool, "type": typeof, "value": ...}.
    nlohmann::json invoke(std::string_view command, std::string_view args_js = "{}");
    bool wait_for(std::string_view js_condition,
                  std::chrono::milliseconds limit = std::chrono::seconds(15));

    // The first element matching the XPath expression, waiting for it to appear.
    std::string element(std::string_view xpath);
    // The innermost element whose own text is exactly `text`.
    std::string element_with_text(std::string_view text);
    void click(const std::string& element);
    void type(const std::string& element, std::string_view text);
    // Key presses as W3C key actions: each chord is pressed in order and released in reverse.
    void press_keys(const std::vector<std::vector<std::string>>& chords);

    void navigate(std::string_view url);
    void refresh();
    // Scripts run in the page's `index`th frame until switch_to_parent_frame.
    void switch_to_frame(int index);
    void switch_to_parent_frame();
    nlohmann::json window_rect();
    nlohmann::json set_window_size(int width, int height);
    std::string screenshot_png();
    // False once the app's window is gone (closed, or the app has quit).
    bool window_open();
    // A command that may fail: the raw response value.
    nlohmann::json raw(std::string_view method, const std::string& path,
                       const nlohmann::json& body = nullptr);

private:
    nlohmann::json command(std::string_view method, const std::string& path,
                           const nlohmann::json& body = nullptr);

    std::unique_ptr<Child> driver_;
    std::unique_ptr<httplib::Client> http_;
    std::string session_;
};

}  // namespace lumenvine::test
