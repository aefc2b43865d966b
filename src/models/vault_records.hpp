#pragma once

// The answer of the recovery-code commands.

#include <string>

#include "models/json_writer.hpp"

namespace lumenvine {

// A recovery code in its shown form, given to the user once.
struct RecoveryCodeAnswer {
    std::string code;
};
template <>
inline constexpr auto fields_of<RecoveryCodeAnswer> = std::tuple{
    field("code", &RecoveryCodeAnswer::code),
};

inline void append_json(std::string& out, const RecoveryCodeAnswer& answer) {
    append_json_record(out, answer);
}

}  // namespace lumenvine
