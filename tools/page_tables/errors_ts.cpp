// errors_ts: writes the page's copy of the backend's error table, beside the catalogues
// (ui/src/i18n/generated/errors.ts).
//   errors_ts                 the file's text on standard output
//   errors_ts --write FILE    FILE rewritten when its text differs
//   errors_ts --check FILE    exit status 1, naming the command that rewrites it, when it differs
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error_texts.hpp"

namespace {

using lumenvine::error_texts;
using lumenvine::ErrorTextRole;

// Writes text as a single-quoted TypeScript literal, escaping quotes and backslashes with a
// backslash: it's becomes 'it\'s'. Every other character, line feeds included, is copied
// unchanged.
std::string ts_string(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "'";
}

std::string key_of(std::string_view name) {
    return ts_string("error." + std::string(name));
}

// Distinct kinds in the order they first appear in the table, so the union type follows the
// table's order; repeated kinds are dropped by a linear search.
std::vector<std::string_view> kinds() {
    std::vector<std::string_view> out;
    for (const auto& row : error_texts) {
        if (std::find(out.begin(), out.end(), row.kind) == out.end()) {
            out.push_back(row.kind);
        }
    }
    return out;
}

std::string generated() {
    std::ostringstream out;
    out << "// Written by tools/page_tables/errors_ts from the backend's error table\n"
           "// (src/errors/error_texts.hpp); `cmake --build <build> --target errors_ts_update`\n"
           "// writes it again. Not edited by hand.\n\n"
           "/** The backend's failure kinds, and the bridge's own answers. */\n"
           "export type ErrorKind =\n";
    const auto all = kinds();
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Only the last member ends with a semicolon, which closes the type.
        out << "  | " << ts_string(all[i]) << (i + 1 == all.size() ? ";\n" : "\n");
    }
    out << "\n"
           "/** Each text exactly as the backend sends it; {name} where a detail follows. */\n"
           "export const errorTextsZh = {\n";
    // Both lists follow the table's order, and their keys come from the same key_of, so each
    // ERROR_TEXTS key names an entry of errorTextsZh.
    for (const auto& row : error_texts) {
        out << "  " << key_of(row.name) << ": " << ts_string(row.text) << ",\n";
    }
    out << "} as const;\n\n"
           "export type ErrorKey = keyof typeof errorTextsZh;\n\n"
           "export interface ErrorTextRow {\n"
           "  readonly key: ErrorKey;\n"
           "  readonly kind: ErrorKind;\n"
           "  /** A whole answer, or a text found inside the detail of one. */\n"
           "  readonly role: 'whole' | 'detail';\n"
           "}\n\n"
           "export const ERROR_TEXTS: readonly ErrorTextRow[] = [\n";
    for (const auto& row : error_texts) {
        // Any role other than whole is written as 'detail'.
        out << "  { key: " << key_of(row.name) << ", kind: " << ts_string(row.kind)
            << ", role: " << (row.role == ErrorTextRole::whole ? "'whole'" : "'detail'") << " },\n";
    }
    out << "];\n";
    return out.str();
}

// Read in binary so that the comparison with the generated text is byte for byte; false only when
// the file cannot be opened.
bool read_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string text = generated();
    if (argc == 1) {
        std::cout << text;
        return 0;
    }
    const std::string_view mode = argv[1];
    if (argc != 3 || (mode != "--write" && mode != "--check")) {
        std::cerr << "usage: errors_ts [--write FILE | --check FILE]\n";
        return 2;
    }
    const std::string path = argv[2];
    std::string current;
    // A file that is missing or unreadable counts as different, so --check fails and --write
    // creates the file.
    const bool same = read_file(path, current) && current == text;
    if (mode == "--check") {
        if (!same) {
            std::cerr << path << " differs from the backend's error table; rewrite it with\n"
                      << "  cmake --build <build dir> --target errors_ts_update\n";
            return 1;
        }
        return 0;
    }
    // Written only when it differs, so an unchanged file keeps its time stamp; the flush result
    // reports whether the write succeeded.
    if (!same) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::cerr << "cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
