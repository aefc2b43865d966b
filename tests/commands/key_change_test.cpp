// A new password is a new data key: setup while unlocked and the password change move every
// sealed value to it, with the kept deletes, the sync state and the recovery slot, and the old
// password opens nothing written after. The recovery code opens the session once.

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "commands/app_driver.hpp"
#include "commands/session.hpp"
#include "crypto/subkeys.hpp"
#include "support/files.hpp"
#include "sync/sync_state_file.hpp"

namespace lumenvine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class KeyChangeApp : public test::AppDriver {
public:
    explicit KeyChangeApp(std::string_view password)
        : AppDriver("lumenvine-key-change", password) {}

    // Two categories with skills and history, and one skill deleted (kept for undo).
    void fill() {
        for (const std::string tag : {"甲", "乙"}) {
            const json category = ok("create_category", {{"req", {{"name", tag + "类"}}}});
            for (int i = 0; i < 3; ++i) {
                const json skill = ok("create_skill", {{"req",
                                                        {{"category_id", category["id"]},
                                                         {"name", tag + std::to_string(i)},
                                                         {"notes", tag + "笔记"}}}});
                json update = skill;
                update["level"] = 2;
                update["notes"] = tag + "新笔记";  // the replaced notes are kept as a version
                ok("update_skill", {{"req", update}});
            }
        }
        deleted_skill = ok("get_skills")[0]["id"];
        ok("delete_skill", {{"id", deleted_skill}});
    }

    Key32 key() { return require_unlocked(state()).value(); }

    // What the user sees: records, history, every skill's notes versions and kept deletes.
    json seen() {
        json all = everything();
        for (const json& skill : all["skills"]) {
            all["versions"][skill["id"].get<std::string>()] =
                ok("get_note_versions", {{"id", skill["id"]}});
        }
        all["deleted"] = ok("list_deleted");
        return all;
    }

    std::string deleted_skill;
};

Result<std::vector<Skill>> skills_under(KeyChangeApp& app, const Key32& key) {
    return app.state().db.get_skills(field_cipher(key).value());
}

std::vector<std::uint8_t> file_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool state_opens_under(const fs::path& file, const Key32& data_key) {
    return sync::read_sync_state(derive_subkey(data_key, KeyPurpose::sync_state).value(),
                                 file_bytes(file))
        .has_value();
}

// Each way to a new password, from an unlocked session holding data.
struct Way {
    const char* name;
    const char* command;
    json args;
};
const std::vector<Way> ways = {
    {"setup while unlocked", "setup_master_password", {{"password", "new"}}},
    {"change", "change_master_password", {{"password", "old"}, {"new_password", "new"}}},
};

TEST(KeyChange, EverythingStaysReadableUnderTheNewKeyAndNothingNewUnderTheOld) {
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        KeyChangeApp app("old");
        app.fill();
        const json backup = app.ok("create_backup");
        const json before = app.seen();
        const json records_before = app.everything();
        const Key32 old_key = app.key();

        app.ok(way.command, way.args);
        const Key32 new_key = app.key();
        EXPECT_FALSE(new_key == old_key);
        EXPECT_EQ(app.seen(), before);
        // Written after the change: the old key opens none of it, nor what was resealed.
        const json category = app.ok("get_categories")[0];
        app.ok("create_skill", {{"req", {{"category_id", category["id"]}, {"name", "新"}}}});
        // (a record that does not open is left out of the list and reported)
        ASSERT_TRUE(skills_under(app, old_key));
        EXPECT_TRUE(skills_under(app, old_key)->empty());
        EXPECT_FALSE(app.state().db.get_integrity_report(field_cipher(old_key).value())->empty());
        EXPECT_TRUE(app.state().db.get_integrity_report(field_cipher(new_key).value())->empty());
        ASSERT_TRUE(skills_under(app, new_key));
        EXPECT_EQ(skills_under(app, new_key)->size(), 6U);

        // The backups made before keep the old password and say so; one was made just before.
        const json listed = app.ok("list_backups");
        ASSERT_EQ(listed.size(), 2U);
        for (const json& entry : listed) {
            EXPECT_EQ(entry["old_password"], true) << entry;
        }
        const json after_change = app.seen();
        app.ok("create_backup");
        EXPECT_EQ(app.ok("list_backups")[0]["old_password"], false);

        app.ok("lock");
        EXPECT_EQ(app.refused("unlock", {{"password", "old"}}), "主密码错误");
        app.reopen();
        app.ok("unlock", {{"password", "new"}});
        EXPECT_EQ(app.seen(), after_change);
        app.ok("restore_deleted", {{"id", app.deleted_skill}});  // the kept delete opens too
        EXPECT_EQ(app.ok("get_note_versions", {{"id", app.deleted_skill}}).size(), 1U);

        // An old-password backup needs its password, and its records come back under the key
        // in force: the password stays the new one.
        EXPECT_EQ(app.refused("restore_backup", {{"id", backup["id"]}}), "需要该备份的主密码");
        app.ok("restore_backup", {{"id", backup["id"]}, {"password", "old"}});
        EXPECT_EQ(app.everything(), records_before);
        app.ok("lock");
        EXPECT_EQ(app.refused("unlock", {{"password", "old"}}), "主密码错误");
        app.ok("unlock", {{"password", "new"}});
        EXPECT_EQ(app.everything(), records_before);
        EXPECT_TRUE(skills_under(app, app.key()));
    }
}

TEST(KeyChange, ARefusedChangeChangesNothing) {
    KeyChangeApp app("old");
    app.fill();
    const json before = app.seen();
    const Key32 key = app.key();
    EXPECT_EQ(app.refused("change_master_password", {{"password", "wrong"}, {"new_password", "x"}}),
              "主密码错误");
    EXPECT_EQ(app.key(), key);
    app.ok("lock");
    EXPECT_EQ(app.refused("setup_master_password", {{"password", "x"}}), "应用已锁定");
    app.ok("unlock", {{"password", "old"}});
    EXPECT_EQ(app.key(), key);
    EXPECT_EQ(app.seen(), before);
}

TEST(KeyChange, TheSyncStateMovesWithTheKey) {
    KeyChangeApp app("old");
    app.fill();
    const test::TempDir folder("lumenvine-key-change-sync");
    app.ok("set_sync_folder", {{"path", folder.path().string()}, {"password", "old"}});
    const fs::path state_file = app.dir() / "sync-state.lvstate";
    const Key32 old_key = app.key();
    ASSERT_TRUE(state_opens_under(state_file, old_key));

    app.ok("change_master_password", {{"password", "old"}, {"new_password", "new"}});
    EXPECT_TRUE(state_opens_under(state_file, app.key()));
    EXPECT_FALSE(state_opens_under(state_file, old_key));
    EXPECT_FALSE(fs::exists(fs::path(state_file).concat(".next")));
    app.ok("sync_now");
    EXPECT_EQ(app.ok("get_sync_status")["folder"], folder.path().string());

    // A kill after the commit and before the state was put in place leaves it aside: the next
    // unlock puts it in place. One sealed under a key nobody holds is forgotten.
    const Key32 key = app.key();
    const auto resealed = file_bytes(state_file);
    app.close();
    fs::rename(state_file, fs::path(state_file).concat(".next"));
    {
        std::ofstream stale(state_file, std::ios::binary);
        stale << "sealed under the old key";
    }
    app.reopen();
    app.ok("unlock", {{"password", "new"}});
    EXPECT_EQ(file_bytes(state_file), resealed);
    EXPECT_FALSE(fs::exists(fs::path(state_file).concat(".next")));
    app.ok("sync_now");
    app.ok("lock");
    {
        std::ofstream aside(fs::path(state_file).concat(".next"), std::ios::binary);
        aside << "a reseal that never committed";
    }
    app.ok("unlock", {{"password", "new"}});
    EXPECT_FALSE(fs::exists(fs::path(state_file).concat(".next")));
    EXPECT_TRUE(state_opens_under(state_file, key));
}

TEST(KeyChange, WritesBesideTheChangeLandUnderTheKeyInForce) {
    KeyChangeApp app("p0");
    app.fill();
    const std::string category = app.ok("get_categories")[0]["id"];
    std::atomic<bool> stop{false};
    std::atomic<int> created{0};
    std::thread writer([&] {
        while (!stop) {
            const Reply reply =
                dispatch(app.state(), "create_skill",
                         json{{"req", {{"category_id", category}, {"name", "旁"}}}}.dump());
            if (reply.status == Reply::Status::ok) {
                ++created;
            }
        }
    });
    for (int i = 1; i <= 3; ++i) {
        app.ok("change_master_password", {{"password", "p" + std::to_string(i - 1)},
                                          {"new_password", "p" + std::to_string(i)}});
    }
    stop = true;
    writer.join();
    EXPECT_GT(created.load(), 0);
    const json skills = app.ok("get_skills");  // every value opens under the key in force
    EXPECT_EQ(skills.size(), 5U + static_cast<std::size_t>(created.load()));
}

// ---- the recovery code ----

std::string without_separators_lower(std::string code) {
    std::erase(code, '-');
    for (char& c : code) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return code;
}

TEST(RecoveryCode, OpensTheSessionOnceSetsTheNewPasswordAndAnswersAFreshCode) {
    KeyChangeApp app("pw");
    app.fill();
    const json before = app.seen();
    EXPECT_EQ(
        app.refused("unlock_with_recovery_code", {{"code", "23456-78ABC"}, {"new_password", "x"}}),
        "恢复码错误");  // none made yet
    const std::string code = app.ok("create_recovery_code")["code"];
    EXPECT_TRUE(std::regex_match(code, std::regex("([2-9A-HJKMNP-Z]{5}-){5}[2-9A-HJKMNP-Z]{5}")))
        << code;
    app.ok("lock");
    EXPECT_EQ(app.refused("create_recovery_code"), "应用已锁定");

    const json answer = app.ok("unlock_with_recovery_code",
                               {{"code", without_separators_lower(code)}, {"new_password", "新"}});
    const std::string fresh = answer["code"];
    EXPECT_NE(fresh, code);
    EXPECT_EQ(app.ok("is_unlocked"), true);
    EXPECT_EQ(app.seen(), before);

    app.ok("lock");
    EXPECT_EQ(app.refused("unlock_with_recovery_code", {{"code", code}, {"new_password", "x"}}),
              "恢复码错误");  // spent
    EXPECT_EQ(app.refused("unlock", {{"password", "pw"}}), "主密码错误");
    app.ok("unlock", {{"password", "新"}});
    EXPECT_EQ(app.seen(), before);

    // A second code replaces the first.
    const std::string second = app.ok("create_recovery_code")["code"];
    app.ok("lock");
    EXPECT_EQ(app.refused("unlock_with_recovery_code", {{"code", fresh}, {"new_password", "x"}}),
              "恢复码错误");
    app.ok("unlock_with_recovery_code", {{"code", " " + second + " "}, {"new_password", "x"}});
    EXPECT_EQ(app.seen(), before);
}

TEST(RecoveryCode, KeyChangesKeepTheSlotValid) {
    KeyChangeApp app("a");
    app.fill();
    const json before = app.seen();
    const std::string code = app.ok("create_recovery_code")["code"];
    app.ok("change_master_password", {{"password", "a"}, {"new_password", "b"}});
    app.ok("setup_master_password", {{"password", "c"}});
    app.reopen();
    app.ok("unlock_with_recovery_code", {{"code", code}, {"new_password", "d"}});
    EXPECT_EQ(app.seen(), before);
    app.ok("lock");
    app.ok("unlock", {{"password", "d"}});
}

TEST(RecoveryCode, AWrongCodeChangesNothing) {
    KeyChangeApp app("pw");
    app.fill();
    const std::string code = app.ok("create_recovery_code")["code"];
    app.ok("lock");
    const auto vault = app.state().db.get_master_key().value();
    std::string altered = code;
    altered[0] = altered[0] == 'A' ? 'B' : 'A';
    const std::vector<std::string> wrong = {
        "",
        "not a code",
        altered,
        code + "A",
        code.substr(0, code.size() - 1),
        std::string(code).replace(1, 1, "0"),  // 0 is not in the alphabet
    };
    for (const std::string& typed : wrong) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(
            app.refused("unlock_with_recovery_code", {{"code", typed}, {"new_password", "x"}}),
            "恢复码错误");
        EXPECT_EQ(app.ok("is_unlocked"), false);
    }
    EXPECT_EQ(app.state().db.get_master_key()->verifier, vault.verifier);
    app.ok("unlock", {{"password", "pw"}});
    // A wipe takes the slot along.
    app.ok("wipe_all_data");
    app.ok("setup_master_password", {{"password", "pw"}});
    app.ok("lock");
    EXPECT_EQ(app.refused("unlock_with_recovery_code", {{"code", code}, {"new_password", "x"}}),
              "恢复码错误");
}

}  // namespace
}  // namespace lumenvine
