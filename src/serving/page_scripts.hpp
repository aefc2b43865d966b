#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace lumenvine {

// The local scripts an HTML document loads, as paths relative to the page's root (no leading
// "/" or "./", no query or fragment); scripts of other origins are left out.
[[nodiscard]] std::vector<std::string> scripts_loaded_by(std::string_view html);

// The script's hash source for a content security policy: "sha256-" and the Base64 SHA-256.
// Error: the digest could not be computed.
[[nodiscard]] tl::expected<std::string, std::string> script_hash_source(std::string_view script);

}  // namespace lumenvine
