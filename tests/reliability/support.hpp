#pragma once

// Small helpers shared by the reliability suites.

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "commands/app_state.hpp"
#include "commands/dispatcher.hpp"
#include "support/data_key_probe.hpp"
#include "support/files.hpp"
#include "support/session_cipher.hpp"

namespace lumenvine::reliability {

// The shared helpers (scratch files, the devserver process) by their plain names.
using namespace test;

// One dispatcher call, answered as "ok <json>" or "rejected <json>" so that a failing
// expectation shows both the outcome and the text.
inline std::string call(AppState& state, std::string_view command, std::string_view args = "") {
    const Reply reply = dispatch(state, command, args);
    switch (reply.status) {
        case Reply::Status::ok:
            return "ok " + reply.json;
        case Reply::Status::rejected:
            return "rejected " + reply.json;
        case Reply::Status::unknown_command:
            break;
    }
    return "unknown " + reply.json;
}

// Everything stored, as text: the export document, the settings and the vault row. Reads
// only, and needs no unlocked session: the caller keeps the session's cipher.
inline std::string stored_state(const AppState& state, const FieldCipher& cipher) {
    const Database& db = state.db;
    std::string text = db.export_data(cipher).value_or("<export failed>");
    const AppSettings settings = db.get_settings();
    text += "\nsettings " + std::to_string(settings.auto_lock_minutes) + " " +
            std::to_string(settings.max_level);
    if (auto row = db.get_master_key()) {
        text += "\nvault " + row->salt + " " + row->verifier + " " + row->encrypted_data_key;
    } else {
        text += "\nno vault";
    }
    return text;
}

// A plain connection of its own, for checks behind the Database's back.
class RawDb {
public:
    explicit RawDb(const std::filesystem::path& file, int flags = SQLITE_OPEN_READWRITE) {
        if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error("cannot open " + file.string() + ": " + message);
        }
        sqlite3_busy_timeout(db_, 5000);
    }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;
    ~RawDb() { sqlite3_close(db_); }

    // Runs SQL; "" on success, else the engine's message.
    std::string exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) {
            return "";
        }
        std::string text = message != nullptr ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return text;
    }

    // Every row's columns joined by '|', rows joined by '\n'; "ERROR: ..." on failure.
    std::string rows(const std::string& sql) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
            return std::string("ERROR: ") + sqlite3_errmsg(db_);
        }
        const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw,
                                                                              &sqlite3_finalize);
        std::string out;
        int code = SQLITE_OK;
        while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
            if (!out.empty()) {
                out += '\n';
            }
            for (int i = 0; i < sqlite3_column_count(raw); ++i) {
                const auto* text = sqlite3_column_text(raw, i);
                out += i > 0 ? "|" : "";
                out += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
            }
        }
        if (code != SQLITE_DONE) {
            return std::string("ERROR: ") + sqlite3_errmsg(db_);
        }
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

// The bridge token the suites start lumenvine-devserver with.
inline constexpr std::string_view bridge_token = "reliability-token_0123456789abcdef";

// A data-key slot after a wipe, or a key that must not be one.
inline constexpr std::array<std::uint8_t, Key32::size> zero_key{};

// The master password of the crash suites' data directories, as `unlock` takes it.
inline constexpr std::string_view crash_password_args = R"({"password":"crash"})";

// A number from the environment (LUMENVINE_KILL_ROUNDS, LUMENVINE_KILL_SEED), else `fallback`.
inline std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtoull(value, nullptr, 10) : fallback;
}

// The kills a crash test makes by default. Under the sanitizers each kill costs several times
// as much and what they look for is memory misuse, not rare timings: a third of the rounds.
inline constexpr std::uint64_t default_kills(std::uint64_t release_rounds) {
#ifdef LUMENVINE_FEWER_KILLS
    return std::max<std::uint64_t>(1, release_rounds / 3);
#else
    return release_rounds;
#endif
}

// "ok" for a sound file (page structure and foreign keys).
inline std::string integrity(const std::filesystem::path& file) {
    RawDb db(file);
    std::string result = db.rows("PRAGMA integrity_check");
    const std::string orphans = db.rows("PRAGMA foreign_key_check");
    if (!orphans.empty()) {
        result += "; foreign_key_check: " + orphans;
    }
    return result;
}

}  // namespace lumenvine::reliability
