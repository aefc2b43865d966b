/*
 * Parses a PHC string into views of the caller's text, checking the form only and not the meaning.
 * parse caps the length, splits after the leading '$' into '$'-separated fields, and then reads
 * them in a fixed order: the algorithm, an optional "v=" version, an optional parameter list
 * (chosen because the field contains '='), an optional salt and an optional B64 hash. Every view
 * stays valid only as long as the text passed in.
 */
#include "crypto/phc.hpp"

#include <algorithm>

#include "crypto/base64.hpp"

namespace lumenvine::phc {
namespace {

// This caps the algorithm identifier and the parameter names alike.
constexpr std::size_t max_symbol_length = 32;
constexpr std::size_t max_value_length = 64;

bool is_symbol_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// The PHC value alphabet: B64 plus '.' and '-'.
bool is_value_char(char c) {
    // '=' and '$' are not in this set, so a value can never hold a separator.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '+' || c == '.' || c == '-';
}

bool is_symbol(std::string_view text) {
    return !text.empty() && text.size() <= max_symbol_length &&
           std::all_of(text.begin(), text.end(), is_symbol_char);
}

bool is_value(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_value_char);
}

// A trailing or doubled comma leaves an empty item with no '=', which is rejected. "m=1,t=2,m=3"
// fails on the second m.
tl::expected<std::vector<Param>, std::string> parse_params(std::string_view field) {
    std::vector<Param> params;
    while (true) {
        const std::size_t comma = field.find(',');
        const std::string_view item = field.substr(0, comma);
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            return tl::unexpected("parameter without '=': \"" + std::string(item) + "\"");
        }
        const Param param{item.substr(0, eq), item.substr(eq + 1)};
        if (!is_symbol(param.name)) {
            return tl::unexpected("invalid parameter name \"" + std::string(param.name) + "\"");
        }
        if (!is_value(param.value) || param.value.size() > max_value_length) {
            return tl::unexpected("invalid value for parameter " + std::string(param.name));
        }
        // This is a linear scan over the names seen so far; it is enough for the few parameters a
        // field of at most 1024 characters can hold.
        const bool duplicate = std::any_of(params.begin(), params.end(),
                                           [&](const Param& p) { return p.name == param.name; });
        if (duplicate) {
            return tl::unexpected("parameter " + std::string(param.name) + " given twice");
        }
        params.push_back(param);
        if (comma == std::string_view::npos) {
            return params;
        }
        field.remove_prefix(comma + 1);
    }
}

// The '$'-separated fields after the leading '$'; none may be empty.
tl::expected<std::vector<std::string_view>, std::string> split_fields(std::string_view rest) {
    std::vector<std::string_view> fields;
    while (true) {
        // A trailing '$' or "$$" yields an empty field, which is rejected. The error message
        // counts fields from 1, so "$a$$b" fails at field 2.
        const std::size_t dollar = rest.find('$');
        fields.push_back(rest.substr(0, dollar));
        if (fields.back().empty()) {
            return tl::unexpected("field " + std::to_string(fields.size()) + " is empty");
        }
        if (dollar == std::string_view::npos) {
            return fields;
        }
        rest.remove_prefix(dollar + 1);
    }
}

}  // namespace

tl::expected<PhcString, std::string> parse(std::string_view text) {
    if (text.empty()) {
        return tl::unexpected(std::string("empty string"));
    }
    if (text.size() > max_length) {
        return tl::unexpected("longer than " + std::to_string(max_length) + " characters");
    }
    if (text.front() != '$') {
        return tl::unexpected(std::string("does not begin with '$'"));
    }

    // The first field must be the algorithm, and it may be the only one: "$argon2id" parses, with
    // no salt or hash.
    auto split = split_fields(text.substr(1));
    if (!split) {
        return tl::unexpected(std::move(split.error()));
    }
    const std::vector<std::string_view>& fields = *split;

    PhcString out;
    out.algorithm = fields[0];
    if (!is_symbol(out.algorithm)) {
        return tl::unexpected(std::string("invalid algorithm identifier"));
    }
    std::size_t next = 1;
    // The version is tested before the parameters. A field such as "v=1,m=2" is taken as a version
    // and then rejected, because "1,m=2" is not all digits.
    if (next < fields.size() && fields[next].starts_with("v=")) {
        const std::string_view version = fields[next].substr(2);
        if (version.empty() || !std::all_of(version.begin(), version.end(),
                                            [](char c) { return c >= '0' && c <= '9'; })) {
            return tl::unexpected(std::string("version is not a decimal number"));
        }
        out.version = version;
        ++next;
    }
    // Without a parameter field the next field is read as the salt. is_value excludes '=', so a
    // salt can never be mistaken for parameters.
    if (next < fields.size() && fields[next].find('=') != std::string_view::npos) {
        auto params = parse_params(fields[next]);
        if (!params) {
            return tl::unexpected(std::move(params.error()));
        }
        out.params = std::move(*params);
        ++next;
    }
    if (next < fields.size()) {
        if (!is_value(fields[next])) {
            return tl::unexpected(std::string("invalid salt field"));
        }
        out.salt = fields[next];
        ++next;
    }
    if (next < fields.size()) {
        std::vector<std::uint8_t> ignored;
        // The decoded bytes are thrown away; this decode only guarantees callers that the hash is
        // valid unpadded B64.
        if (auto valid = base64_decode_to(fields[next], false, ignored); !valid) {
            return tl::unexpected("invalid hash field: " + valid.error());
        }
        out.hash = fields[next];
        ++next;
    }
    // A sixth field, or a fifth one after a missing part, is rejected here.
    if (next < fields.size()) {
        return tl::unexpected(std::string("too many fields"));
    }
    return out;
}

}  // namespace lumenvine::phc
