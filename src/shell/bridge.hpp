#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "serving/call_limits.hpp"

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

// The rejection text for a message longer than max_call_bytes (no quote or backslash: it is
// sent as a JSON string).
inline constexpr std::string_view message_too_large = "请求过大（超过 32 MiB），已拒绝";

// The length of the key that opens each call message (see bridge_script_with_key).
inline constexpr std::size_t bridge_key_length = 32;

// Injected at document start into the page's top frame, as a function called with the view's
// key. Defines window.__lumenvine.invoke(command, args). The call travels as one string: the key,
// the arguments' JSON text, a line feed, then the command name (JSON.stringify never writes a raw
// line feed, so the first one splits the two). Only this script knows the key, so a message
// without it comes from some other frame. The answer comes back as one string, "o" + result JSON
// or "e" + rejection JSON, so key order survives both ways and a rejection reaches the page as its
// plain text, never an Error object.
inline constexpr std::string_view bridge_script = R"js((key) => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.lumenvine;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  // Each UTF-16 unit is at least one UTF-8 byte, so a longer string is surely refused.
  const maxLength = 33554432;
  const tooLarge = '请求过大（超过 32 MiB），已拒绝';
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
      message = key + (argsText === undefined ? '' : argsText) + '\n' + String(command);
    } catch (error) {
      return Promise.reject(text(error));
    }
    if (message.length > maxLength) return Promise.reject(tooLarge);
    return post(message).then(decode, refuse);
  };
  Object.defineProperty(window, '__lumenvine', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})js";
static_assert(bridge_script.find("const maxLength = 33554432;") != std::string_view::npos &&
                  max_call_bytes == 33554432U,
              "the script refuses at the same length as the native side");
static_assert(bridge_script.find(message_too_large) != std::string_view::npos,
              "the script refuses with the same text as the native side");

// The script to inject for a view whose key is `key` (bridge_key_length hex digits).
[[nodiscard]] inline std::string bridge_script_with_key(std::string_view key) {
    std::string script = "(";
    script += bridge_script;
    script += ")('";
    script += key;
    script += "');\n";
    return script;
}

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
