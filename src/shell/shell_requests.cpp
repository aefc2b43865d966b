/*
 * Shapes the shell's own bridge answers: the chosen folder as a JSON string or null, and the
 * chooser's window title.
 */
#include "shell/shell_requests.hpp"

#include "base/json_string.hpp"
#include "models/args.hpp"

namespace lumenvine::shell {

BridgeAnswer chosen_folder_answer(const std::optional<std::string>& path) {
    if (!path) {
        return {.ok = true, .json = "null"};
    }
    std::string json;
    append_json_string(json, *path);
    return {.ok = true, .json = std::move(json)};
}

std::string chooser_title(std::string_view args_json, std::string_view fallback) {
    const auto args = Args::parse(args_json);
    if (!args) {
        return std::string(fallback);
    }
    auto title = args->text("title");
    // A reading error, an absent title or an empty one all give the fallback.
    if (!title || !*title || (*title)->empty()) {
        return std::string(fallback);
    }
    return std::move(**title);
}

}  // namespace lumenvine::shell
