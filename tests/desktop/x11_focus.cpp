#include "x11_focus.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdexcept>

#include "desktop_support.hpp"

namespace lumenvine::test {

struct OtherWindow::Connection {
    Display* display = nullptr;
    Window window = 0;
};

OtherWindow::OtherWindow(const std::string& display) : connection_(std::make_unique<Connection>()) {
    connection_->display = XOpenDisplay(display.c_str());
    if (connection_->display == nullptr) {
        throw std::runtime_error("cannot open display " + display);
    }
    Display* x = connection_->display;
    connection_->window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 200, 200, 0, 0, 0);
    XMapRaised(x, connection_->window);
    XSync(x, False);
}

OtherWindow::~OtherWindow() {
    XCloseDisplay(connection_->display);
}

bool OtherWindow::take_focus() {
    Display* x = connection_->display;
    return eventually([&] {
        XWindowAttributes attributes{};
        XGetWindowAttributes(x, connection_->window, &attributes);
        if (attributes.map_state != IsViewable) {
            return false;
        }
        XSetInputFocus(x, connection_->window, RevertToParent, CurrentTime);
        XSync(x, False);
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(x, &focused, &revert);
        return focused == connection_->window;
    });
}

std::string OtherWindow::focused_program() {
    Display* x = connection_->display;
    Window window = 0;
    int revert = 0;
    XGetInputFocus(x, &window, &revert);
    // GTK may focus a child of its top-level window: walk up to the one that names its program.
    while (window != None && window != PointerRoot && window != connection_->window) {
        XClassHint hint{};
        if (XGetClassHint(x, window, &hint) != 0) {
            std::string name = hint.res_name != nullptr ? hint.res_name : "";
            XFree(hint.res_name);
            XFree(hint.res_class);
            return name;
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(x, window, &root, &parent, &children, &count) == 0) {
            break;
        }
        XFree(children);
        window = parent == root ? None : parent;
    }
    return "";
}

namespace {

std::string program_of(Display* x, Window window) {
    XClassHint hint{};
    if (XGetClassHint(x, window, &hint) == 0) {
        return "";
    }
    std::string name = hint.res_name != nullptr ? hint.res_name : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return name;
}

std::string utf8_name(Display* x, Window window) {
    const Atom property = XInternAtom(x, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, window, property, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) != Success ||
        data == nullptr) {
        return "";
    }
    std::string name(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return name;
}

using DisplayPtr = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

DisplayPtr open_display(const std::string& display) {
    DisplayPtr x(XOpenDisplay(display.c_str()), &XCloseDisplay);
    if (!x) {
        throw std::runtime_error("cannot open display " + display);
    }
    return x;
}

// The shown top-level window of `program`; 0 when there is none.
Window shown_window_of(Display* x, const std::string& program) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) == 0) {
        return 0;
    }
    std::unique_ptr<Window, decltype(&XFree)> owned(children, &XFree);
    for (unsigned i = 0; i < count; ++i) {
        // GTK's hidden leader window carries the class and the application's name too.
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(x, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && program_of(x, children[i]) == program) {
            return children[i];
        }
    }
    return 0;
}

}  // namespace

std::string window_title(const std::string& display, const std::string& program) {
    const auto x = open_display(display);
    const Window window = shown_window_of(x.get(), program);
    return window == 0 ? "" : utf8_name(x.get(), window);
}

bool ask_window_to_close(const std::string& display, const std::string& program) {
    const auto x = open_display(display);
    const Window window = shown_window_of(x.get(), program);
    if (window == 0) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x.get(), window, False, NoEventMask, &event);
    XSync(x.get(), False);
    return true;
}

}  // namespace lumenvine::test
