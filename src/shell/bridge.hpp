#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lumenvine::shell {

// One call's answer: on success the result's JSON text, otherwise a JSON string holding the
// rejection text.
struct BridgeAnswer {
    bool ok;
    std::string json;
};

// Receives every page call on the main thread and answers it before returning.
using CallHandler =
    std::function<BridgeAnswer(std::string_view command, std::string_view args_json)>;

// The name under which the web view exposes the message handler with reply.
inline constexpr std::string_view bridge_channel = "lumenvine";

// Injected at document start into the page's top frame. Defines window.__lumenvine.invoke(command,
// args): the command name and the arguments' JSON text go to the native side as two strings; the
// answer comes back as one string, "o" + result JSON or "e" + rejection JSON, so key order
// survives both ways and a rejection reaches the page as its plain text, never an Error object.
inline constexpr std::string_view bridge_script = R"js((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.lumenvine;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const text = (error) => (error instanceof Error ? error.message : String(error));
  const invoke = async (command, args) => {
    let answer;
    try {
      const argsText = args === undefined ? '' : stringify(args);
      answer = await post([String(command), argsText === undefined ? '' : argsText]);
    } catch (error) {
      throw text(error);
    }
    const value = parse(answer.slice(1));
    if (answer[0] === 'o') return value;
    throw value;
  };
  Object.defineProperty(window, '__lumenvine', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)js";

// The text handed back to the injected script.
[[nodiscard]] inline std::string encode_answer(const BridgeAnswer& answer) {
    std::string text(answer.ok ? "o" : "e");
    text += answer.json;
    return text;
}

}  // namespace lumenvine::shell
