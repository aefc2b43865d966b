// Writes the page's record types, defaults, ranges and field names (ui/src/generated/records.ts)
// from the records' field tables, so the page never keeps a copy of its own.
//
//   records_ts             the file's text on standard output
//   records_ts --write F   F rewritten when it differs (left alone, time stamp and all, if not)
//   records_ts --check F   exit status 1, naming the command that rewrites it, when F differs

#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "models/records.hpp"

namespace lumenvine {
namespace {

// The records the page exchanges, by the name its code knows them by.
template <class Record>
constexpr std::string_view ts_name = {};
template <>
constexpr std::string_view ts_name<SkillCategory> = "SkillCategory";
template <>
constexpr std::string_view ts_name<Skill> = "Skill";
template <>
constexpr std::string_view ts_name<CreateCategoryRequest> = "CreateCategoryRequest";
template <>
constexpr std::string_view ts_name<UpdateCategoryRequest> = "UpdateCategoryRequest";
template <>
constexpr std::string_view ts_name<CreateSkillRequest> = "CreateSkillRequest";
template <>
constexpr std::string_view ts_name<UpdateSkillRequest> = "UpdateSkillRequest";
template <>
constexpr std::string_view ts_name<CategoryStat> = "CategoryStat";
template <>
constexpr std::string_view ts_name<DashboardStats> = "DashboardStats";
template <>
constexpr std::string_view ts_name<AppSettings> = "AppSettings";

// An update request is its create request and the id: written as an extension of it.
template <class Record>
struct ts_base {
    using type = void;
};
template <>
struct ts_base<UpdateCategoryRequest> {
    using type = CreateCategoryRequest;
};
template <>
struct ts_base<UpdateSkillRequest> {
    using type = CreateSkillRequest;
};

template <class Record>
bool has_field(std::string_view name) {
    return !for_each_field<Record>(
        [&](const auto& field, auto /*index*/) { return field.name != name; });
}

template <class Value>
struct TsType {
    static std::string name() {
        if constexpr (std::is_same_v<Value, std::string>) {
            return "string";
        } else {
            static_assert(std::is_arithmetic_v<Value>, "a field type the page has no name for");
            return "number";
        }
    }
};
template <class Value>
struct TsType<std::vector<Value>> {
    static std::string name() { return std::string(ts_name<Value>) + "[]"; }
};

template <class Value>
constexpr bool is_optional = false;
template <class Value>
constexpr bool is_optional<std::optional<Value>> = true;

// SkillCategory -> SKILL_CATEGORY
std::string constant_prefix(std::string_view name) {
    std::string prefix;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            if (i != 0) {
                prefix += '_';
            }
            prefix += c;
        } else {
            prefix += static_cast<char>(c - 'a' + 'A');
        }
    }
    return prefix;
}

std::string quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "'";
}

std::string value_text(std::string_view text) {
    return quoted(text);
}
std::string value_text(std::int64_t number) {
    // Thousands grouped as the page's own sources write them.
    std::string digits = std::to_string(number < 0 ? -number : number);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0 && digits.size() > 4) {
            grouped += '_';
        }
        grouped += digits[i];
    }
    return (number < 0 ? "-" : "") + grouped;
}

// `export const NAME = { a: 1, b: 2 } as const;`, broken over lines when it would not fit.
void write_object(std::ostream& out, const std::string& name,
                  const std::vector<std::pair<std::string_view, std::string>>& entries) {
    if (entries.empty()) {
        return;
    }
    std::string line = "export const " + name + " = { ";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        line += std::string(entries[i].first) + ": " + entries[i].second;
        line += i + 1 < entries.size() ? ", " : " } as const;";
    }
    constexpr std::size_t print_width = 110;
    if (line.size() <= print_width) {
        out << line << "\n";
        return;
    }
    out << "export const " << name << " = {\n";
    for (const auto& [key, value] : entries) {
        out << "  " << key << ": " << value << ",\n";
    }
    out << "} as const;\n";
}

template <class Record>
void write_interface(std::ostream& out) {
    using Base = typename ts_base<Record>::type;
    out << "export interface " << ts_name<Record>;
    if constexpr (!std::is_void_v<Base>) {
        out << " extends " << ts_name<Base>;
    }
    out << " {\n";
    for_each_field<Record>([&](const auto& field, auto /*index*/) {
        using Value = typename std::decay_t<decltype(field)>::value_type;
        if constexpr (!std::is_void_v<Base>) {
            if (has_field<Base>(field.name)) {
                return true;  // the base's, of the same type (both take the record's facts)
            }
        }
        if constexpr (is_optional<Value>) {
            out << "  " << field.name << "?: " << TsType<typename Value::value_type>::name()
                << ";\n";
        } else {
            out << "  " << field.name << ": " << TsType<Value>::name() << ";\n";
        }
        return true;
    });
    out << "}\n";
}

// A stored record's field names in order, its defaults, its integer ranges and text lengths.
template <class Record>
void write_facts(std::ostream& out) {
    const std::string prefix = constant_prefix(ts_name<Record>);
    std::vector<std::string_view> names;
    std::vector<std::pair<std::string_view, std::string>> defaults;
    std::vector<std::pair<std::string_view, std::string>> ranges;
    std::vector<std::pair<std::string_view, std::string>> lengths;
    for_each_field<Record>([&](const auto& field, auto /*index*/) {
        names.push_back(field.name);
        if constexpr (!std::is_same_v<typename std::decay_t<decltype(field)>::default_type,
                                      std::monostate>) {
            if (field.fallback) {
                if constexpr (std::is_same_v<std::decay_t<decltype(*field.fallback)>,
                                             std::string_view>) {
                    defaults.emplace_back(field.name, value_text(*field.fallback));
                } else {
                    defaults.emplace_back(field.name,
                                          value_text(static_cast<std::int64_t>(*field.fallback)));
                }
            }
        }
        if (field.min && field.max) {
            ranges.emplace_back(field.name, "{ min: " + value_text(*field.min) +
                                                ", max: " + value_text(*field.max) + " }");
        }
        if (field.max_length) {
            lengths.emplace_back(field.name,
                                 value_text(static_cast<std::int64_t>(*field.max_length)));
        }
        return true;
    });
    std::string list = "export const " + prefix + "_FIELDS = [";
    for (std::size_t i = 0; i < names.size(); ++i) {
        list += (i == 0 ? "" : ", ") + quoted(names[i]);
    }
    list += "] as const satisfies readonly (keyof " + std::string(ts_name<Record>) + ")[];";
    if (list.size() <= 110) {
        out << list << "\n";
    } else {
        out << "export const " << prefix << "_FIELDS = [\n";
        for (const std::string_view name : names) {
            out << "  " << quoted(name) << ",\n";
        }
        out << "] as const satisfies readonly (keyof " << ts_name<Record> << ")[];\n";
    }
    write_object(out, prefix + "_DEFAULTS", defaults);
    write_object(out, prefix + "_RANGES", ranges);
    write_object(out, prefix + "_MAX_LENGTHS", lengths);
}

std::string records_ts() {
    std::ostringstream out;
    out << "// Written by tools/page_tables/records_ts.cpp from the records' field tables "
           "(src/models/records.hpp):\n"
           "// do not edit. The build rewrites it; a test fails while it differs.\n"
           "//\n"
           "// Defaults are what the backend stores when a create leaves a field out. Ranges "
           "(inclusive) and\n"
           "// lengths (in Unicode code points) are what the page lets the user enter.\n";
    const auto section = [&](auto write) {
        out << "\n";
        write();
    };
    section([&] { write_interface<SkillCategory>(out); });
    section([&] { write_interface<Skill>(out); });
    section([&] { write_interface<CreateCategoryRequest>(out); });
    section([&] { write_interface<UpdateCategoryRequest>(out); });
    section([&] { write_interface<CreateSkillRequest>(out); });
    section([&] { write_interface<UpdateSkillRequest>(out); });
    section([&] { write_interface<CategoryStat>(out); });
    section([&] { write_interface<DashboardStats>(out); });
    section([&] { write_interface<AppSettings>(out); });
    section([&] { write_facts<SkillCategory>(out); });
    section([&] { write_facts<Skill>(out); });
    section([&] { write_facts<AppSettings>(out); });
    return out.str();
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace
}  // namespace lumenvine

int main(int argc, char** argv) {
    const std::string text = lumenvine::records_ts();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cout << text;
        return 0;
    }
    if (args.size() != 2 || (args[0] != "--write" && args[0] != "--check")) {
        std::cerr << "usage: records_ts [--write FILE | --check FILE]\n";
        return 2;
    }
    const std::string& path = args[1];
    const bool same = lumenvine::read_file(path) == text;
    if (args[0] == "--check") {
        if (!same) {
            std::cerr << path << " differs from the field tables; rewrite it with\n"
                      << "  cmake --build <build directory> --target page_records_ts\n";
            return 1;
        }
        return 0;
    }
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
