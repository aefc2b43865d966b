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
// args). The call travels as one string, the arguments' JSON text, a line feed, then the command
// name (JSON.stringify never writes a raw line feed, so the first one splits the two). The answer
// comes back as one string, "o" + result JSON or "e" + rejection JSON, so key order survives both
// ways and a rejection reaches the page as its plain text, never an Error object.
inline constexpr std::string_view bridge_script = R"js((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.lumenvine;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const text = (error) => (error instanceof Error ? error.message : String(error));
  const decode = (answer) => {
    const value = parse(answer.slice(1));
    if (answer[0] === 'o') return value;
    throw value;
  };
  const refuse = (error) => {
    throw text(error);
  };
  const invoke = (command, args) => {
    let message;
    try {
      const argsText = args === undefined ? '' : stringify(args);
      message = (argsText === undefined ? '' : argsText) + '\n' + String(command);
    } catch (error) {
      return Promise.reject(text(error));
    }
    return post(message).then(decode, refuse);
  };
  Object.defineProperty(window, '__lumenvine', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)js";

// Splits a call message into its command name and arguments' JSON text; false when malformed.
[[nodiscard]] inline bool split_call(std::string_view message, std::string_view& command,
                                     std::string_view& args_json) {
    const auto separator = message.find('\n');
    if (separator == std::string_view::npos) {
        return false;
    }
    args_json = message.substr(0, separator);
    command = message.substr(separator + 1);
    return true;
}

// The text handed back to the injected script.
[[nodiscard]] inline std::string encode_answer(const BridgeAnswer& answer) {
    std::string text(answer.ok ? "o" : "e");
    text += answer.json;
    return text;
}

}  // namespace lumenvine::shell
