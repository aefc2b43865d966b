#pragma once

// Export documents of a given size for the benchmarks that fill a data directory through
// import_data: fixed ids, so two documents of one shape name the same records.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace lumenvine::bench {

inline std::string uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// `categories` categories sharing `skills` skills; `edition` changes every skill's level,
// progress and notes, so a later edition edits all of them.
inline std::string document(int categories, int skills, int edition = 0) {
    nlohmann::json doc{{"categories", nlohmann::json::array()},
                       {"skills", nlohmann::json::array()}};
    for (int c = 0; c < categories; ++c) {
        doc["categories"].push_back({{"id", uuid(c)},
                                     {"name", "分类 " + std::to_string(c)},
                                     {"icon", "📚"},
                                     {"color", "#30b0c7"},
                                     {"sort_order", c + 1},
                                     {"created_at", "2026-01-01T00:00:00+00:00"}});
    }
    for (int s = 0; s < skills; ++s) {
        doc["skills"].push_back({{"id", uuid(100'000 + s)},
                                 {"category_id", uuid(s % categories)},
                                 {"name", "技能 " + std::to_string(s)},
                                 {"level", 1 + (s + edition) % 5},
                                 {"progress", (s + edition) % 100},
                                 {"target_level", 5},
                                 {"notes", "练习笔记 " + std::to_string(s + edition)},
                                 {"started_at", "2026-01-01T00:00:00+00:00"},
                                 {"updated_at", "2026-02-01T00:00:00+00:00"}});
    }
    return doc.dump();
}

}  // namespace lumenvine::bench
