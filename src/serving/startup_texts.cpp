/*
 * Joins a fixed start-up text and its detail as "text: detail".
 */
#include "serving/startup_texts.hpp"

namespace lumenvine {

std::string fatal_message(std::string_view text, std::string_view detail) {
    std::string message(text);
    message += ": ";
    message += detail;
    return message;
}

}  // namespace lumenvine
