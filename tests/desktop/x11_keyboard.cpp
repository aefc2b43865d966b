#include "x11_keyboard.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <vector>

namespace lumenvine::test {

PrivateDisplay::PrivateDisplay() {
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int number = 300 + static_cast<int>(random() % 600);
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (std::filesystem::exists(socket) ||
            std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
            continue;
        }
        auto server = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/Xvfb", ":" + std::to_string(number), "-screen", "0",
                                     "1280x800x24", "-nolisten", "tcp"},
            make_environment({}));
        if (eventually([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(5)) &&
            !server->wait_for_exit(std::chrono::milliseconds(0))) {
            name_ = ":" + std::to_string(number);
            server_ = std::move(server);
            return;
        }
    }
    throw std::runtime_error("no private Xvfb display could be started");
}

struct XKeyboard::Connection {
    Display* display = nullptr;
};

XKeyboard::XKeyboard(const std::string& display) : connection_(std::make_unique<Connection>()) {
    connection_->display = XOpenDisplay(display.c_str());
    if (connection_->display == nullptr) {
        throw std::runtime_error("cannot open display " + display);
    }
}

XKeyboard::~XKeyboard() {
    XCloseDisplay(connection_->display);
}

bool XKeyboard::focus_shown_window() {
    Display* display = connection_->display;
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) {
        return false;
    }
    bool focused = false;
    for (unsigned i = 0; i < count && !focused; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable) {
            XSetInputFocus(display, children[i], RevertToParent, CurrentTime);
            focused = true;
        }
    }
    XFree(children);
    XSync(display, False);
    return focused;
}

namespace {

std::vector<Window> viewable_top_levels(Display* display) {
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> shown;
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) {
        return shown;
    }
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable) {
            shown.push_back(children[i]);
        }
    }
    XFree(children);
    return shown;
}

}  // namespace

std::size_t XKeyboard::shown_windows() {
    return viewable_top_levels(connection_->display).size();
}

bool XKeyboard::focus_top_window() {
    Display* display = connection_->display;
    const auto shown = viewable_top_levels(display);
    if (shown.empty()) {
        return false;
    }
    XSetInputFocus(display, shown.back(), RevertToParent, CurrentTime);
    XSync(display, False);
    return true;
}

void XKeyboard::chord(const std::vector<std::string>& keys) {
    Display* display = connection_->display;
    std::vector<unsigned> codes;
    for (const auto& key : keys) {
        const KeySym symbol = XStringToKeysym(key.c_str());
        const KeyCode code = XKeysymToKeycode(display, symbol);
        if (symbol == NoSymbol || code == 0) {
            throw std::runtime_error("no key for " + key);
        }
        codes.push_back(code);
    }
    for (const unsigned code : codes) {
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    }
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
        XTestFakeKeyEvent(display, *code, False, CurrentTime);
    }
    XSync(display, False);
}

}  // namespace lumenvine::test
