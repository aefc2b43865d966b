// What the user types is held to its size by every way in: the commands, an import (refused
// whole, with no backup made) and, in the sync suites, another device's files.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/app_driver.hpp"

namespace lumenvine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Concatenates piece count times, so a count of 201 with "名" builds a name one character over the
// 200 limit; a count of zero gives an empty string.
std::string times(std::string_view piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

// Takes the request by value, so the shared skill_req stays unchanged and each call gets its own
// copy with notes replaced.
json with_notes(json req, const std::string& notes) {
    req["notes"] = notes;
    return req;
}

// Each test starts with one category and one skill inside it, made in SetUp through the command
// table, so that update calls have existing ids to name.
class TextSizes : public ::testing::Test, protected test::AppDriver {
protected:
    TextSizes() : AppDriver("lumenvine-sizes", "pw") {}

    void SetUp() override {
        category_ = ok("create_category", {{"req", {{"name", "语言"}}}});
        skill_ =
            ok("create_skill", {{"req", {{"category_id", category_["id"]}, {"name", "日语"}}}});
    }

    // Backup files in the data directory's backups folder.
    std::size_t backup_files() {
        // A missing folder counts as zero, since none may exist before the first backup; only
        // regular files are counted.
        const fs::path dir = this->dir() / "backups";
        std::size_t count = 0;
        if (fs::exists(dir)) {
            for (const auto& entry : fs::directory_iterator(dir)) {
                count += entry.is_regular_file() ? 1U : 0U;
            }
        }
        return count;
    }

    json category_;
    json skill_;
};

TEST_F(TextSizes, CreateAndUpdateRefuseATextOverItsSizeAndStoreNothing) {
    const json skill_req = {
        {"id", skill_["id"]}, {"category_id", category_["id"]}, {"name", "日语"}};
    struct Call {
        std::string command;
        json req;
        std::string refusal;
    };
    // Every call goes exactly one past a limit (201 name characters, 17 icons, 33 colour
    // characters, 100001 notes characters), and the expected text is the whole refusal message.
    const std::vector<Call> calls{
        {"create_category", {{"name", times("名", 201)}}, "名称过长（最多 200 个字符）"},
        {"create_category",
         {{"name", "a"}, {"icon", times("📚", 17)}},
         "图标过长（最多 16 个字符）"},
        {"create_category",
         {{"name", "a"}, {"color", times("f", 33)}},
         "颜色值过长（最多 32 个字符）"},
        {"update_category",
         {{"id", category_["id"]}, {"name", times("x", 201)}},
         "名称过长（最多 200 个字符）"},
        {"create_skill",
         {{"category_id", category_["id"]}, {"name", times("🦀", 201)}},
         "名称过长（最多 200 个字符）"},
        {"create_skill",
         {{"category_id", category_["id"]}, {"name", "a"}, {"notes", times("n", 100'001)}},
         "备注过长（最多 100000 个字符）"},
        {"update_skill", with_notes(skill_req, times("é", 100'001)),
         "备注过长（最多 100000 个字符）"},
    };
    // Comparing a full snapshot before and after the loop shows that no refused call stored any
    // part of its row.
    const json before = everything();
    for (const Call& c : calls) {
        EXPECT_EQ(refused(c.command, {{"req", c.req}}), c.refusal) << c.command;
    }
    EXPECT_EQ(everything(), before);

    // At the limits, counted in code points (an emoji is two UTF-16 units, four bytes).
    const json full =
        ok("create_category",
           {{"req",
             {{"name", times("🦀", 200)}, {"icon", times("📚", 16)}, {"color", times("f", 32)}}}});
    // Each emoji counts as one, so 200 of them fit exactly and the stored name comes back
    // unchanged.
    EXPECT_EQ(full["name"], times("🦀", 200));
    // Exactly 100000 notes characters are accepted, one fewer than the refused case above.
    ok("update_skill", {{"req", with_notes(skill_req, times("é", 100'000))}});
}

TEST_F(TextSizes, ARefusedImportMakesNoBackupAndChangesNothing) {
    const std::string exported = ok("export_data").get<std::string>();
    // Parses the exported text afresh for every case, so one case's edit never carries into the
    // next.
    const auto with = [&](const std::function<void(json&)>& edit) {
        json document = json::parse(exported);
        edit(document);
        return document.dump();
    };
    struct Refused {
        std::string what;
        std::string document;
        std::string refusal;
    };
    const std::vector<Refused> cases{
        {"a name over its size", with([](json& d) { d["skills"][0]["name"] = times("x", 201); }),
         "导入失败: 第 1 个技能的字段 \"name\": 名称过长（最多 200 个字符）"},
        {"notes over their size",
         with([](json& d) { d["skills"][0]["notes"] = times("x", 100'001); }),
         "导入失败: 第 1 个技能的字段 \"notes\": 备注过长（最多 100000 个字符）"},
        {"a time that is not one",
         with([](json& d) { d["categories"][0]["created_at"] = "2024-02-30T00:00:00Z"; }),
         "导入失败: 第 1 个分类的字段 \"created_at\" 不是有效的时间戳: 2024-02-30T00:00:00Z"},
        {"not JSON", "{", "导入失败: 文档不是有效的 JSON（第 2 个字节处）"},
    };
    const json before = everything();
    for (const Refused& c : cases) {
        EXPECT_EQ(refused("import_data", {{"document", c.document}}), c.refusal) << c.what;
        // Checking inside the loop pins a stray backup on the case that made it.
        EXPECT_EQ(backup_files(), 0U) << c.what;
        EXPECT_EQ(everything(), before) << c.what;
    }

    // A document that is taken gets its backup first, and another program's times are kept as
    // the same instants.
    ok("import_data", {{"document", with([](json& d) {
                            d["skills"][0]["name"] = "日本語";
                            // Written at +08:00 with six fraction digits, this is expected back in
                            // UTC as the same instant: 03:04:05 on the 2nd at +08:00 is 19:04:05
                            // on the 1st, and .458000 comes back as .458.
                            d["skills"][0]["updated_at"] = "2030-01-02T03:04:05.458000+08:00";
                        })}});
    // Exactly one backup, made for the accepted import; the refused cases before it left none.
    EXPECT_EQ(backup_files(), 1U);
    const json skill = ok("get_skills")[0];
    EXPECT_EQ(skill["name"], "日本語");
    EXPECT_EQ(skill["updated_at"], "2030-01-01T19:04:05.458+00:00");
}

}  // namespace
}  // namespace lumenvine
