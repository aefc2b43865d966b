/*
 * Times one start of a web view and its bridge. A script added to the page posts "painted" two
 * animation frames after a password field exists. The first such message records the monotonic
 * time; two seconds later the proportional memory of this process and of every process below it is
 * sampled, and a loop of awaited calls starts in the page. Each call is timestamped as it arrives
 * natively, and the loop's closing "done" message prints one JSON line and ends the process. One
 * Probe per content manager holds this state: attach_probe creates it, then probe_view must follow
 * on a view using that manager before the page paints.
 */
#include "probe.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

namespace lumenvine::bench {
namespace {

// With the extra 1, the loop makes 1,021 calls in all, leaving 1,000 gaps after the warm-up.
constexpr int warmup_calls = 20;
constexpr int timed_calls = 1000;

// paint_ns stays 0 until the first paint, which is what shuts out a second one; view is set by
// probe_view.
struct Probe {
    std::string call_js;
    WebKitWebView* view = nullptr;
    long long paint_ns = 0;
    long app_pss_kb = 0;
    long web_pss_kb = 0;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
};

// An absolute CLOCK_MONOTONIC reading, not one relative to this process's start, so it can be set
// against another reading of the same clock on the machine.
long long monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Proportional set size: shared pages (the engine's libraries, mapped by every process) are
// split among the processes that map them instead of counted in each.
long pss_kb(pid_t pid) {
    // 0 when the file cannot be read or has no Pss line; atol skips the spaces and stops at " kB".
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        if (line.starts_with("Pss:")) {
            return std::atol(line.c_str() + 4);
        }
    }
    return 0;
}

// Every process started below `pid` (web, network processes, and the sandbox's helpers).
void descendants(pid_t pid, std::vector<pid_t>& out) {
    // Reads the children list of the process's main thread and recurses depth-first, so
    // grandchildren follow their parent; a missing file adds nothing.
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    for (pid_t child = 0; children >> child;) {
        out.push_back(child);
        descendants(child, out);
    }
}

const char* paint_script = R"js((() => {
  const post = (m) => window.webkit.messageHandlers.probe.postMessage(m);
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => post('painted')));
  const ready = () => document.querySelector('input[type=password]');
  if (ready()) { painted(); return; }
  const observer = new MutationObserver(() => {
    if (ready()) { observer.disconnect(); painted(); }
  });
  observer.observe(document.documentElement, {childList: true, subtree: true});
})();)js";

// Nearest rank on a sorted copy: for 1,000 values, p = 0.99 gives 0.99 × 999 + 0.5 = 989.51,
// truncated to index 989, and p = 0.5 gives 500. The values must not be empty.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

void finish(const Probe& probe) {
    // The last 1,001 arrivals are the timed calls (the page may have called before the loop).
    std::vector<double> trips;
    const auto& at = probe.arrivals;
    // With 1,021 arrivals the start is 1,021 − 1,000 − 1 = 20, so the 1,000 gaps run from arrival
    // 20 to 1,020; with 1,000 or fewer arrivals every gap is kept.
    for (std::size_t i = at.size() > timed_calls ? at.size() - timed_calls - 1 : 0;
         i + 1 < at.size(); ++i) {
        trips.push_back(std::chrono::duration<double, std::micro>(at[i + 1] - at[i]).count());
    }
    std::printf(
        "{\"paint_ns\": %lld, \"app_pss_kb\": %ld, \"web_pss_kb\": %ld, \"calls\": %zu, "
        "\"rt_median_us\": %.1f, \"rt_p99_us\": %.1f}\n",
        probe.paint_ns, probe.app_pss_kb, probe.web_pss_kb, trips.size(),
        trips.empty() ? 0.0 : percentile(trips, 0.5),
        trips.empty() ? 0.0 : percentile(trips, 0.99));
    // _Exit does not flush stdio, so the line is flushed first.
    std::fflush(stdout);
    // Ends at once, with no destructors, GTK teardown or atexit handlers.
    std::_Exit(0);
}

gboolean start_calls(gpointer data) {
    auto& probe = *static_cast<Probe*>(data);
    std::vector<pid_t> engine;
    // Memory is sampled before any call runs, so the calls' own allocations are not in it.
    descendants(getpid(), engine);
    probe.app_pss_kb = pss_kb(getpid());
    for (const pid_t pid : engine) {
        probe.web_pss_kb += pss_kb(pid);
    }
    std::ostringstream loop;
    // Each call is awaited before the next, so they run one at a time; call_js goes in verbatim
    // and must yield a promise.
    loop << "(async () => { for (let i = 0; i < " << warmup_calls + timed_calls + 1
         << "; i++) await " << probe.call_js
         << "; window.webkit.messageHandlers.probe.postMessage('done'); })();";
    const auto script = loop.str();
    webkit_web_view_evaluate_javascript(probe.view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

void on_probe_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
    auto& probe = *static_cast<Probe*>(data);
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
    const std::string what = text;
    g_free(text);
    // Only the first "painted" counts, so a repeated message cannot restart the timer.
    if (what == "painted" && probe.paint_ns == 0) {
        probe.paint_ns = monotonic_ns();
        g_timeout_add(2000, start_calls, &probe);  // let the page settle first
    } else if (what == "done") {
        finish(probe);
    }
}

gboolean on_call_arrived(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                         gpointer data) {
    static_cast<Probe*>(data)->arrivals.push_back(std::chrono::steady_clock::now());
    // FALSE lets the emission go on to handlers connected later, which is why the probe must be
    // attached before the app's own.
    return FALSE;  // the app's own handler answers
}

}  // namespace

void attach_probe(WebKitUserContentManager* manager, const std::string& channel,
                  const std::string& call_js) {
    auto* probe = new Probe;
    probe->call_js = call_js;
    // Eight more than the loop's calls, so a few calls of the page's own do not make the timed
    // pushes reallocate.
    probe->arrivals.reserve(warmup_calls + timed_calls + 8);
    // The Probe lives as long as the manager and is deleted with it; probe_view finds it under
    // this key.
    g_object_set_data_full(G_OBJECT(manager), "lumenvine-probe", probe,
                           [](gpointer p) { delete static_cast<Probe*>(p); });
    auto* script =
        webkit_user_script_new(paint_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(manager, "probe");
    g_signal_connect(manager, "script-message-received::probe", G_CALLBACK(on_probe_message),
                     probe);
    const auto signal = "script-message-with-reply-received::" + channel;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_call_arrived), probe);
}

void probe_view(WebKitWebView* view) {
    auto* manager = webkit_web_view_get_user_content_manager(view);
    // attach_probe must have run on this view's manager first, or the lookup yields null.
    static_cast<Probe*>(g_object_get_data(G_OBJECT(manager), "lumenvine-probe"))->view = view;
}

}  // namespace lumenvine::bench
