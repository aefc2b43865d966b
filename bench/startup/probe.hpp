#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace lumenvine::bench {

// Measures one start of a web-view app and prints it as one JSON line on stdout, then ends the
// process: the CLOCK_MONOTONIC time at which a password field was first painted, the resident
// memory of the app and of its web engine processes two seconds later, and the round trip of
// 1,000 sequential bridge calls timed on the native side (between arrivals of consecutive calls).
//
// `channel` is the message handler (with reply) the calls arrive on; `call_js` an expression that
// makes one call and yields its promise. Attach before the app connects its own handler.
void attach_probe(WebKitUserContentManager* manager, const std::string& channel,
                  const std::string& call_js);
// Once the view exists.
void probe_view(WebKitWebView* view);

}  // namespace lumenvine::bench
