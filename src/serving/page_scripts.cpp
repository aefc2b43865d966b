/*
 * Finds the local scripts an HTML text loads by running a regular expression over its script tags.
 * It also computes a script's CSP hash source with OpenSSL's SHA-256 and Base64 encoder.
 */
#include "serving/page_scripts.hpp"

#include <openssl/evp.h>

#include <array>
#include <regex>

namespace lumenvine {

std::vector<std::string> scripts_loaded_by(std::string_view html) {
    // The match ignores case, and only quoted src values are captured, so an unquoted src is not
    // found.
    static const std::regex script(R"re(<script\b[^>]*\bsrc\s*=\s*["']([^"']+)["'])re",
                                   std::regex::icase);
    const std::string text(html);
    std::vector<std::string> scripts;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), script);
         it != std::sregex_iterator(); ++it) {
        std::string src = (*it)[1];
        if (src.find("://") != std::string::npos || src.starts_with("//")) {
            continue;
        }
        // "./app.js?v=2#x" becomes "./app.js" here and "app.js" after the loop; npos keeps the
        // whole string.
        src = src.substr(0, src.find_first_of("?#"));
        while (src.starts_with("./") || src.starts_with("/")) {
            src.erase(0, src.front() == '/' ? 1 : 2);
        }
        scripts.push_back(src);
    }
    return scripts;
}

tl::expected<std::string, std::string> script_hash_source(std::string_view script) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(script.data(), script.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
        1) {
        return tl::unexpected(std::string("SHA-256 failed"));
    }
    // Base64 needs 4 characters per 3 bytes, rounded up, plus one for the terminator
    // EVP_EncodeBlock writes; 32 digest bytes give 44 characters.
    std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                        digest.data(), static_cast<int>(length));
    encoded.resize(static_cast<std::size_t>(written));
    return "sha256-" + encoded;
}

}  // namespace lumenvine
