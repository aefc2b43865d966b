#pragma once

// Texts typed into a data directory through the commands and read back through every answer
// that carries them, and the check that no copy of them is left in a process's memory.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "support/memory_scan.hpp"

namespace lumenvine::test {

// Held here only masked: a category name, a skill name short enough for a string's inline
// buffer, and the head of long notes.
inline constexpr auto typed_category_name = masked_text("Kategorie-Lumen-Probe-3b9e71c4");
inline constexpr auto typed_skill_name = masked_text("Zq8#Lw2!vK");
inline constexpr auto typed_notes_head = masked_text("Notizen-Probe-d41f0a6c");

// One command call that must succeed, and its answer.
using CommandCall =
    std::function<nlohmann::json(std::string_view command, const nlohmann::json& args)>;

// Types the texts in, has every answer that carries them built (the lists, the dashboard, the
// history, the export and an import of it, a backup restored), and ends with updates, a long one
// and a short one, so that the last requests before the lock bring them too.
inline void type_and_read_back(const CommandCall& call) {
    using nlohmann::json;
    const auto notes = [] { return typed_notes_head.reveal() + std::string(5000, 'n'); };
    const std::string category_id =
        call("create_category", {{"req", {{"name", typed_category_name.reveal()}}}})["id"];
    json skill = {
        {"category_id", category_id}, {"name", typed_skill_name.reveal()}, {"notes", notes()}};
    skill["id"] = call("create_skill", {{"req", skill}})["id"];
    call("get_categories", json::object());
    call("get_skills", json::object());
    call("get_dashboard", json::object());
    call("get_skill_history", {{"id", skill["id"]}});
    const json document = call("export_data", json::object());
    call("import_data", {{"document", document}});
    call("create_backup", json::object());
    call("restore_backup", {{"id", call("list_backups", json::object()).at(0)["id"]}});
    skill["level"] = 2;
    call("update_skill", {{"req", skill}});
    call("update_category",
         {{"req", {{"id", category_id}, {"name", typed_category_name.reveal()}}}});
}

// Under AddressSanitizer the heap is the sanitizer's (freed blocks wait in its quarantine) and its
// shadow maps terabytes: the scan is of the heap the executables have.
class MemoryScanTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
        GTEST_SKIP() << "not under AddressSanitizer";
#endif
    }
};

template <class Text>
void expect_no_copy(pid_t pid, const Text& text, std::string_view what) {
    const MemoryHits hits = find_in_memory(pid, text.masked());
    EXPECT_EQ(hits.count, 0U) << what << " found at:\n" << hits.regions;
}

// In the memory of `pid` (this process when 0).
inline void expect_no_typed_text(pid_t pid) {
    expect_no_copy(pid, typed_category_name, "the category name");
    expect_no_copy(pid, typed_skill_name, "the skill name");
    expect_no_copy(pid, typed_notes_head, "the notes");
}

}  // namespace lumenvine::test
