// Build-time generator: turns config/lumenvine.json and the built page into a C++ table.
//
//   lumenvine-embed <config.json> <page dir> <output.cpp>
//
// Every file of the page becomes one entry keyed by its absolute path, brotli-compressed at the
// highest quality; the scripts index.html loads are hashed (SHA-256, Base64) for the document's
// content security policy. The output is rewritten only when it changes.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Failure {
    std::string message;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        throw Failure{"cannot read " + path.string()};
    }
    std::string content(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(content.data(), static_cast<std::streamsize>(content.size()))) {
        throw Failure{"cannot read " + path.string()};
    }
    return content;
}

std::string content_type(const fs::path& path) {
    static const std::array<std::pair<const char*, const char*>, 14> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".webp", "image/webp"},
        {".ico", "image/vnd.microsoft.icon"},
        {".woff2", "font/woff2"},
        {".wasm", "application/wasm"},
    }};
    const auto ext = path.extension().string();
    for (const auto& [suffix, type] : types) {
        if (ext == suffix) {
            return type;
        }
    }
    return "application/octet-stream";
}

std::vector<unsigned char> brotli(const std::string& data) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC,
                               data.size(), reinterpret_cast<const std::uint8_t*>(data.data()),
                               &size, out.data())) {
        throw Failure{"brotli compression failed"};
    }
    out.resize(size);
    return out;
}

std::string sha256_base64(const std::string& data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        throw Failure{"SHA-256 failed"};
    }
    std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                        digest.data(), static_cast<int>(length));
    encoded.resize(static_cast<std::size_t>(written));
    return encoded;
}

// A C++ string literal for any bytes; octal escapes cannot run into the next character.
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
            out += escaped;
        }
    }
    return out + "\"";
}

// Local script files that index.html loads, as paths relative to the page directory.
std::vector<std::string> loaded_scripts(const std::string& html) {
    static const std::regex script(R"re(<script\b[^>]*\bsrc\s*=\s*["']([^"']+)["'])re",
                                   std::regex::icase);
    std::vector<std::string> scripts;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), script);
         it != std::sregex_iterator(); ++it) {
        std::string src = (*it)[1];
        if (src.find("://") != std::string::npos || src.starts_with("//")) {
            continue;
        }
        src = src.substr(0, src.find_first_of("?#"));
        while (src.starts_with("./") || src.starts_with("/")) {
            src.erase(0, src.front() == '/' ? 1 : 2);
        }
        scripts.push_back(src);
    }
    return scripts;
}

struct Entry {
    std::string key;
    std::string type;
    std::vector<unsigned char> data;
    std::size_t size;
};

std::string generate(const nlohmann::json& config, const fs::path& page) {
    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(page)) {
        if (item.is_regular_file()) {
            files.push_back(item.path());
        }
    }
    std::sort(files.begin(), files.end());

    std::vector<Entry> entries;
    for (const auto& file : files) {
        const auto content = read_file(file);
        entries.push_back({"/" + fs::relative(file, page).generic_string(), content_type(file),
                           brotli(content), content.size()});
    }
    if (!fs::is_regular_file(page / "index.html")) {
        throw Failure{"the page has no index.html: " + page.string()};
    }
    std::vector<std::string> hashes;
    for (const auto& script : loaded_scripts(read_file(page / "index.html"))) {
        hashes.push_back("sha256-" + sha256_base64(read_file(page / script)));
    }
    if (hashes.empty()) {
        throw Failure{"index.html loads no local script"};
    }

    const auto& window = config.at("window");
    std::ostringstream out;
    out << "// Generated by lumenvine-embed from config/lumenvine.json and the built page.\n"
           "// Do not edit.\n"
           "#include \"shell/generated_context.hpp\"\n\n"
           "namespace lumenvine::shell {\nnamespace {\n\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out << "// " << entries[i].key << "\nconstexpr unsigned char asset_" << i << "[] = {";
        for (std::size_t b = 0; b < entries[i].data.size(); ++b) {
            out << (b % 20 == 0 ? "\n    " : "") << static_cast<unsigned>(entries[i].data[b])
                << ',';
        }
        out << "\n};\n";
    }
    out << "\nconstexpr EmbeddedAsset assets[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out << "    {" << literal(entries[i].key) << ", " << literal(entries[i].type) << ", asset_"
            << i << ", " << entries[i].size << "},\n";
    }
    out << "};\n\nconstexpr std::string_view script_hashes[] = {\n";
    for (const auto& hash : hashes) {
        out << "    " << literal(hash) << ",\n";
    }
    out << "};\n\nconstexpr std::string_view opener_schemes[] = {\n";
    for (const auto& scheme : config.at("opener").at("schemes")) {
        out << "    " << literal(scheme.get<std::string>()) << ",\n";
    }
    out << "};\n\nconstexpr GeneratedContext context{\n"
        << "    .identifier = " << literal(config.at("identifier")) << ",\n"
        << "    .product_name = " << literal(config.at("productName")) << ",\n"
        << "    .version = " << literal(config.at("version")) << ",\n"
        << "    .window = {.label = " << literal(window.at("label"))
        << ",\n               .title = " << literal(window.at("title"))
        << ",\n               .url = " << literal(window.at("url"))
        << ",\n               .width = " << window.at("width").get<int>()
        << ",\n               .height = " << window.at("height").get<int>()
        << ",\n               .min_width = " << window.at("minWidth").get<int>()
        << ",\n               .min_height = " << window.at("minHeight").get<int>()
        << ",\n               .resizable = "
        << (window.at("resizable").get<bool>() ? "true" : "false")
        << ",\n               .center = " << (window.at("center").get<bool>() ? "true" : "false")
        << "},\n"
        << "    .csp = " << literal(config.at("security").at("csp")) << ",\n"
        << "    .opener_schemes = opener_schemes,\n"
        << "    .assets = assets,\n"
        << "    .script_hashes = script_hashes,\n"
        << "};\n\n}  // namespace\n\n"
        << "const GeneratedContext& generated_context() noexcept { return context; }\n\n"
        << "}  // namespace lumenvine::shell\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: lumenvine-embed <config.json> <page dir> <output.cpp>\n";
        return 2;
    }
    try {
        const auto config = nlohmann::json::parse(read_file(argv[1]));
        const auto generated = generate(config, argv[2]);
        const fs::path output = argv[3];
        if (fs::exists(output) && read_file(output) == generated) {
            return 0;
        }
        std::ofstream out(output, std::ios::binary | std::ios::trunc);
        out << generated;
        if (!out.flush()) {
            throw Failure{"cannot write " + output.string()};
        }
        return 0;
    } catch (const Failure& failure) {
        std::cerr << "lumenvine-embed: " << failure.message << '\n';
    } catch (const std::exception& error) {
        std::cerr << "lumenvine-embed: " << error.what() << '\n';
    }
    return 1;
}
