// Crash safety: a child process writes through the dispatcher (creates, updates, deletes,
// settings; now and then it closes and reopens the database, which checkpoints the log) and
// tells the parent over a pipe what it is about to do and what was acknowledged. The parent
// kills it with SIGKILL at a random moment, then checks that the file is sound and holds every
// acknowledged write, plus at most the one write that was under way.
//
// LUMENVINE_KILL_ROUNDS sets the number of kills (default 60, a third of it in a sanitized build);
// LUMENVINE_KILL_SEED replays a run (the seed is printed).

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/startup.hpp"
#include "models/json_writer.hpp"
#include "support.hpp"
#include "support/session_cipher.hpp"

namespace lumenvine::reliability {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// What the parent knows is stored: category and skill fields by id, and the settings.
struct Model {
    std::map<std::string, json> categories;  // id -> {name, icon, color}
    std::map<std::string, json> skills;      // id -> {category_id, name, level, ...}
    json settings = json::array({5, 5});

    friend bool operator==(const Model&, const Model&) = default;
};

json category_fields(const json& record) {
    return {
        {"name", record.at("name")}, {"icon", record.at("icon")}, {"color", record.at("color")}};
}

json skill_fields(const json& record) {
    json fields;
    for (const char* key : {"category_id", "name", "level", "progress", "target_level", "notes"}) {
        fields[key] = record.at(key);
    }
    return fields;
}

// The update requests carry every field with a value, so they give the stored fields directly.
json request_fields(const json& req, bool skill) {
    return skill ? skill_fields(req) : category_fields(req);
}

// `cipher`: the session's, kept by the caller (a reopened state is locked).
Model read_model(const AppState& state, const FieldCipher& cipher) {
    Model model;
    for (const auto& c : json::parse(to_json(state.db.get_categories(cipher).value()))) {
        model.categories[c.at("id").get<std::string>()] = category_fields(c);
    }
    for (const auto& s : json::parse(to_json(state.db.get_skills(cipher).value()))) {
        model.skills[s.at("id").get<std::string>()] = skill_fields(s);
    }
    const AppSettings settings = state.db.get_settings();
    model.settings = json::array({settings.auto_lock_minutes, settings.max_level});
    return model;
}

std::string describe(const Model& model) {
    return json{
        {"categories", model.categories}, {"skills", model.skills}, {"settings", model.settings}}
        .dump(1);
}

// Applies one write to the model. A creation's id is known from its acknowledgement, or, for
// one that was under way, from the stored row that carries its unique name (if any).
void apply(Model& model, const json& intent, const std::optional<std::string>& created_id) {
    const auto op = intent.at("op").get<std::string>();
    const json& args = intent.at("args");
    if (op == "create_category" || op == "create_skill") {
        if (!created_id) {
            return;
        }
        json fields = args.at("req");
        if (op == "create_category") {
            model.categories[*created_id] = category_fields(fields);
        } else {
            model.skills[*created_id] = skill_fields(fields);
        }
    } else if (op == "update_category") {
        model.categories[args["req"]["id"].get<std::string>()] = request_fields(args["req"], false);
    } else if (op == "update_skill") {
        model.skills[args["req"]["id"].get<std::string>()] = request_fields(args["req"], true);
    } else if (op == "delete_category") {
        const auto id = args.at("id").get<std::string>();
        model.categories.erase(id);
        std::erase_if(model.skills, [&](const auto& s) { return s.second["category_id"] == id; });
    } else if (op == "delete_skill") {
        model.skills.erase(args.at("id").get<std::string>());
    } else if (op == "merge_categories") {
        const auto from = args.at("id").get<std::string>();
        for (auto& [id, fields] : model.skills) {
            if (fields["category_id"] == from) {
                fields["category_id"] = args.at("target_id");
            }
        }
        model.categories.erase(from);
    } else if (op == "move_skills") {
        for (const auto& id : args.at("ids")) {
            model.skills[id.get<std::string>()]["category_id"] = args.at("category_id");
        }
    } else if (op == "delete_skills") {
        for (const auto& id : args.at("ids")) {
            model.skills.erase(id.get<std::string>());
        }
    } else if (op == "save_settings") {
        model.settings =
            json::array({args["settings"]["auto_lock_minutes"], args["settings"]["max_level"]});
    }
}

// ---- the child: writes until it is killed ----

class Writer {
public:
    Writer(const std::filesystem::path& dir, int pipe_fd, std::uint64_t seed)
        : dir_(dir), fd_(pipe_fd), rng_(seed), tag_(std::to_string(seed)) {}

    [[noreturn]] void run() {
        open();
        send(json{{"ready", true}});
        for (int op = 0;; ++op) {
            if (std::uniform_int_distribution(0, 60)(rng_) == 0) {
                state_.reset();  // closing checkpoints the log into the file
                open();
            }
            write_one(op);
        }
    }

private:
    void open() {
        auto opened = open_app_state(dir_);
        if (!opened) {
            die("open: " + opened.error().debug());
        }
        state_ = std::move(*opened);
        if (call(*state_, "unlock", crash_password_args) != "ok null") {
            die("unlock failed");
        }
    }

    [[noreturn]] void die(const std::string& why) {
        send(json{{"fail", why}});
        _exit(3);
    }

    // One message per write(2), below PIPE_BUF, so a kill never leaves half a message.
    void send(const json& message) {
        const std::string line = message.dump() + "\n";
        if (line.size() > PIPE_BUF ||
            ::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            _exit(4);
        }
    }

    template <class Container>
    std::string pick(const Container& ids) {
        auto it = ids.begin();
        std::advance(it, std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(rng_));
        return *it;
    }

    int number(int low, int high) { return std::uniform_int_distribution(low, high)(rng_); }

    std::string notes(int op) {
        // Long enough now and then to spill over pages and make the log grow.
        return "n" + tag_ + "-" + std::to_string(op) +
               std::string(static_cast<std::size_t>(number(0, 3) == 0 ? number(0, 900) : 0), 'x');
    }

    json choose(int op) {
        const Model model = read_model(*state_, test::session_cipher(*state_));
        std::vector<std::string> categories;
        for (const auto& [id, fields] : model.categories) {
            categories.push_back(id);
        }
        std::vector<std::string> skills;
        for (const auto& [id, fields] : model.skills) {
            skills.push_back(id);
        }
        const std::string unique = tag_ + "-" + std::to_string(op);
        const int kind = number(0, 9);
        if (categories.size() < 2 || (kind == 0 && categories.size() < 8)) {
            return {
                {"op", "create_category"},
                {"args", {{"req", {{"name", "c" + unique}, {"icon", "🌱"}, {"color", "#123"}}}}}};
        }
        if (kind == 1) {
            const std::string id = pick(categories);
            return {{"op", "update_category"},
                    {"args",
                     {{"req",
                       {{"id", id},
                        {"name", model.categories.at(id)["name"]},
                        {"icon", "🔥"},
                        {"color", "#" + unique}}}}}};
        }
        if (kind == 2 && categories.size() > 3) {
            // Writes of several records at once, one transaction each, now and then.
            const std::string from = pick(categories);
            std::string into = pick(categories);
            while (into == from) {
                into = pick(categories);
            }
            switch (number(0, 3)) {
                case 0:
                    return {{"op", "merge_categories"},
                            {"args", {{"id", from}, {"target_id", into}}}};
                case 1:
                    if (skills.size() >= 3) {
                        return {{"op", "move_skills"},
                                {"args",
                                 {{"ids", {skills[0], skills[skills.size() / 2], skills.back()}},
                                  {"category_id", into}}}};
                    }
                    break;
                case 2:
                    if (skills.size() >= 3) {
                        return {{"op", "delete_skills"},
                                {"args", {{"ids", {skills.front(), skills.back()}}}}};
                    }
                    break;
                default:
                    break;
            }
            return {{"op", "delete_category"}, {"args", {{"id", pick(categories)}}}};
        }
        if (kind <= 5 || skills.size() < 3) {
            if (skills.size() < 40) {
                return {{"op", "create_skill"},
                        {"args",
                         {{"req",
                           {{"category_id", pick(categories)},
                            {"name", "s" + unique},
                            {"level", number(1, 5)},
                            {"progress", number(0, 100)},
                            {"target_level", 5},
                            {"notes", notes(op)}}}}}};
            }
            return {{"op", "delete_skill"}, {"args", {{"id", pick(skills)}}}};
        }
        if (kind <= 8) {
            const std::string id = pick(skills);
            return {{"op", "update_skill"},
                    {"args",
                     {{"req",
                       {{"id", id},
                        {"category_id", pick(categories)},
                        {"name", model.skills.at(id)["name"]},
                        {"level", number(1, 5)},
                        {"progress", number(0, 100)},
                        {"target_level", number(1, 9)},
                        {"notes", notes(op)}}}}}};
        }
        return {
            {"op", "save_settings"},
            {"args",
             {{"settings", {{"auto_lock_minutes", number(1, 60)}, {"max_level", number(1, 10)}}}}}};
    }

    void write_one(int op) {
        const json intent = choose(op);
        send(intent);
        const Reply reply =
            dispatch(*state_, intent["op"].get<std::string>(), intent["args"].dump());
        if (reply.status != Reply::Status::ok) {
            die(intent["op"].get<std::string>() + ": " + reply.json);
        }
        const json result = json::parse(reply.json);
        send(json{{"ack", result.is_object() ? result.value("id", "") : ""}});
    }

    std::filesystem::path dir_;
    int fd_;
    std::mt19937_64 rng_;
    std::string tag_;
    std::unique_ptr<AppState> state_;
};

// Changes the master password again and again: "<prefix>1", "<prefix>2", ... starting from
// `current`, announcing each change before it starts and acknowledging it once it returned.
[[noreturn]] void change_passwords(const std::filesystem::path& dir, int fd, std::string current,
                                   const std::string& prefix) {
    const auto send = [fd](const json& message) {
        const std::string line = message.dump() + "\n";
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            _exit(4);
        }
    };
    auto opened = open_app_state(dir);
    if (!opened || call(**opened, "unlock", json{{"password", current}}.dump()) != "ok null") {
        send(json{{"fail", "open or unlock"}});
        _exit(3);
    }
    send(json{{"ready", true}});
    for (int n = 1;; ++n) {
        const std::string next = prefix + std::to_string(n);
        send(json{{"op", "change_master_password"}, {"to", next}});
        const std::string answer = call(**opened, "change_master_password",
                                        json{{"password", current}, {"new_password", next}}.dump());
        if (answer != "ok null") {
            send(json{{"fail", answer}});
            _exit(3);
        }
        // An answer takes a moment to reach the page; a kill in it finds the change stored but
        // not acknowledged, the case the parent must accept too.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        send(json{{"ack", ""}});
        current = next;
    }
}

// ---- the parent ----

struct Round {
    std::vector<json> messages;
    bool ready = false;
};

// When to kill: a time after the start; or, once some writes were acknowledged, at a point
// within the next write, a fraction of the time the writes took so far (so that kills land
// inside writes whatever the speed of the build).
struct KillPlan {
    bool early = false;
    Clock::duration delay{};  // early
    std::size_t after_acks = 0;
    double fraction = 0.0;
};

// Reads messages until the plan says kill, kills, and collects what was still in the pipe.
Round run_and_kill(pid_t child, int fd, const KillPlan& plan) {
    Round round;
    std::string pending;
    std::size_t acks = 0;
    Clock::time_point intent_seen{};
    Clock::duration writing{};  // time from intent to acknowledgement, summed
    bool armed = plan.early;
    auto deadline = Clock::now() + (armed ? plan.delay : std::chrono::seconds(60));
    const auto note = [&](const json& message) {
        if (message.contains("ack")) {
            ++acks;
            writing += Clock::now() - intent_seen;
        } else if (message.contains("op")) {
            intent_seen = Clock::now();
            if (!armed && acks > 0 && acks >= plan.after_acks) {
                armed = true;
                const auto typical = writing / static_cast<long>(acks);
                deadline = intent_seen +
                           std::chrono::duration_cast<Clock::duration>(typical * plan.fraction);
            }
        }
    };
    const auto take = [&](bool block_until_eof) {
        std::array<char, 4096> buffer{};
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{fd, POLLIN, 0};
            const int timeout =
                block_until_eof ? 1000 : static_cast<int>(std::max<long>(0, left.count()));
            if (poll(&p, 1, timeout) <= 0) {
                return;
            }
            const ssize_t n = read(fd, buffer.data(), buffer.size());
            if (n <= 0) {
                return;
            }
            pending.append(buffer.data(), static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                json message = json::parse(pending.substr(0, end));
                pending.erase(0, end + 1);
                if (message.contains("ready") && !round.ready) {
                    round.ready = true;
                } else {
                    note(message);
                    round.messages.push_back(std::move(message));
                }
            }
            if (!block_until_eof && Clock::now() >= deadline) {
                return;
            }
        }
    };
    take(false);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    take(true);  // what it wrote before dying is still in the pipe
    EXPECT_TRUE(pending.empty()) << "half a message: " << pending;
    return round;
}

TEST(CrashSafety, KilledWritersLoseNoAcknowledgedWrite) {
    const auto rounds = env_number("LUMENVINE_KILL_ROUNDS", default_kills(60));
    const auto seed = env_number("LUMENVINE_KILL_SEED", std::random_device{}());
    std::cout << "[ figures ] kill rounds " << rounds << ", seed " << seed
              << " (LUMENVINE_KILL_SEED replays)\n";
    std::mt19937_64 rng(seed);

    TempDir dir;
    const auto file = dir.path() / "lumenvine.db";
    Model model;
    std::optional<FieldCipher> cipher;
    {
        auto opened = open_app_state(dir.path());
        ASSERT_TRUE(opened) << opened.error().debug();
        ASSERT_EQ(call(**opened, "setup_master_password", crash_password_args), "ok null");
        cipher.emplace(test::session_cipher(**opened));
        model = read_model(**opened, *cipher);
    }

    std::uint64_t acknowledged = 0;
    std::uint64_t under_way = 0;
    std::uint64_t landed = 0;
    std::uint64_t before_ready = 0;
    for (std::uint64_t r = 0; r < rounds; ++r) {
        SCOPED_TRACE("round " + std::to_string(r) + ", seed " + std::to_string(seed));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::uint64_t child_seed = rng();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            Writer(dir.path(), fds[1], child_seed).run();
        }
        close(fds[1]);
        // Mostly among the writes; every fourth kill counted from the start, so that some land
        // in opening, recovery and unlocking.
        KillPlan plan;
        plan.early = std::uniform_int_distribution(0, 3)(rng) == 0;
        plan.delay = std::chrono::microseconds(std::uniform_int_distribution(0, 150'000)(rng));
        plan.after_acks = std::uniform_int_distribution<std::size_t>(1, 30)(rng);
        plan.fraction = std::uniform_real_distribution(0.0, 1.3)(rng);
        const Round round = run_and_kill(child, fds[0], plan);
        close(fds[0]);
        before_ready += round.ready ? 0U : 1U;

        // Replay the acknowledged writes; keep the last unacknowledged one aside.
        Model expected = model;
        std::optional<json> intent;
        for (const json& message : round.messages) {
            ASSERT_FALSE(message.contains("fail")) << message.dump();
            if (message.contains("ack")) {
                ASSERT_TRUE(intent.has_value());
                apply(expected, *intent, message["ack"].get<std::string>());
                intent.reset();
                ++acknowledged;
            } else {
                intent = message;
            }
        }

        ASSERT_EQ(integrity(file), "ok");
        auto reopened = open_app_state(dir.path());
        ASSERT_TRUE(reopened) << reopened.error().debug();
        const Model stored = read_model(**reopened, *cipher);
        reopened->reset();

        if (stored == expected) {
            under_way += intent ? 1U : 0U;
        } else {
            ASSERT_TRUE(intent.has_value())
                << "acknowledged writes are missing\nexpected " << describe(expected) << "\nstored "
                << describe(stored);
            // The write under way may have landed: then the state is the expected one with it.
            std::optional<std::string> created;
            const json& req = (*intent)["args"].value("req", json::object());
            for (const auto& [id, fields] :
                 intent->at("op") == "create_skill" ? stored.skills : stored.categories) {
                if (req.contains("name") && fields["name"] == req["name"] &&
                    !expected.categories.contains(id) && !expected.skills.contains(id)) {
                    created = id;
                }
            }
            Model with_intent = expected;
            apply(with_intent, *intent, created);
            ASSERT_EQ(stored, with_intent)
                << "neither before nor after the write under way: " << intent->dump() << "\nstored "
                << describe(stored);
            ++under_way;
            ++landed;
        }
        model = stored;
    }
    std::cout << "[ figures ] kills survived " << rounds << " (" << before_ready
              << " before the writer was ready), acknowledged writes " << acknowledged
              << ", kills during a write " << under_way << " (" << landed
              << " of those writes had landed)\n";
}

// A kill at any moment of a password change leaves exactly one of the two passwords working,
// and it still unlocks the one data key. Argon2 makes each round slow, so a fifth of the
// rounds of the test above.
TEST(CrashSafety, KilledPasswordChangeLeavesExactlyOnePasswordWorking) {
    const auto rounds =
        std::max<std::uint64_t>(1, env_number("LUMENVINE_KILL_ROUNDS", default_kills(60)) / 5);
    const auto seed = env_number("LUMENVINE_KILL_SEED", std::random_device{}());
    std::cout << "[ figures ] password-change kill rounds " << rounds << ", seed " << seed << '\n';
    std::mt19937_64 rng(seed);

    TempDir dir;
    std::string current = "start";
    // Each change moves the data to a new key: whichever password opens the file must open
    // every stored value with the key it unwraps.
    json stored;
    const auto unlocks = [&](const std::string& password) {
        auto opened = open_app_state(dir.path());
        EXPECT_TRUE(opened) << opened.error().debug();
        if (!opened || call(**opened, "unlock", json{{"password", password}}.dump()) != "ok null") {
            return false;
        }
        const std::string skills = call(**opened, "get_skills");
        EXPECT_TRUE(skills.starts_with("ok ") && json::parse(skills.substr(3)) == stored)
            << "a value fails to open: " << skills.substr(0, 200);
        return true;
    };
    {
        auto opened = open_app_state(dir.path());
        ASSERT_TRUE(opened) << opened.error().debug();
        ASSERT_EQ(call(**opened, "setup_master_password", json{{"password", current}}.dump()),
                  "ok null");
        const std::string category = call(**opened, "create_category", R"({"req":{"name":"c"}})");
        ASSERT_TRUE(category.starts_with("ok ")) << category;
        const json id = json::parse(category.substr(3))["id"];
        for (int i = 0; i < 200; ++i) {
            ASSERT_TRUE(
                call(**opened, "create_skill",
                     json{{"req", {{"category_id", id}, {"name", std::to_string(i)}}}}.dump())
                    .starts_with("ok "));
        }
        stored = json::parse(call(**opened, "get_skills").substr(3));
    }

    std::uint64_t changes = 0;
    std::uint64_t under_way = 0;
    std::uint64_t landed = 0;
    for (std::uint64_t r = 0; r < rounds; ++r) {
        SCOPED_TRACE("round " + std::to_string(r) + ", seed " + std::to_string(seed));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::string prefix = "r" + std::to_string(r) + "-";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            change_passwords(dir.path(), fds[1], current, prefix);
        }
        close(fds[1]);
        KillPlan plan;
        plan.early = std::uniform_int_distribution(0, 4)(rng) == 0;
        plan.delay = std::chrono::milliseconds(std::uniform_int_distribution(0, 400)(rng));
        plan.after_acks = std::uniform_int_distribution<std::size_t>(1, 2)(rng);
        plan.fraction = std::uniform_real_distribution(0.0, 1.2)(rng);
        const Round round = run_and_kill(child, fds[0], plan);
        close(fds[0]);

        std::optional<std::string> pending;
        for (const json& message : round.messages) {
            ASSERT_FALSE(message.contains("fail")) << message.dump();
            if (message.contains("ack")) {
                ASSERT_TRUE(pending.has_value());
                current = *pending;
                pending.reset();
                ++changes;
            } else {
                pending = message.at("to").get<std::string>();
            }
        }

        ASSERT_EQ(integrity(dir.path() / "lumenvine.db"), "ok");
        const bool old_works = unlocks(current);
        if (!pending) {
            ASSERT_TRUE(old_works) << "the acknowledged password " << current << " fails";
            continue;
        }
        ++under_way;
        const bool new_works = unlocks(*pending);
        ASSERT_NE(old_works, new_works)
            << "old " << current << ": " << old_works << ", new " << *pending << ": " << new_works;
        if (new_works) {
            current = *pending;
            ++landed;
        }
    }
    std::cout << "[ figures ] acknowledged password changes " << changes
              << ", kills during a change " << under_way << " (" << landed
              << " of those changes had landed)\n";
}

// A file of an earlier version holds its texts plain until its first unlock seals them. A kill at
// any moment of that unlock (sealing, compacting, emptying the log) leaves a file that opens, and
// the next unlock finishes the job with every value intact and no plain copy left.
constexpr int plain_skill_count = 3000;

// A vault over plain rows at the version before sealing: a file an earlier version wrote.
void make_earlier_file(const std::filesystem::path& dir) {
    {
        auto opened = open_app_state(dir);
        ASSERT_TRUE(opened) << opened.error().debug();
        ASSERT_EQ(call(**opened, "setup_master_password", crash_password_args), "ok null");
    }
    RawDb raw(dir / "lumenvine.db");
    std::string sql =
        "BEGIN; INSERT INTO skill_categories VALUES ('c1', 'PLAIN-cat', 'i', '#fff', 1, 't');";
    for (int i = 0; i < plain_skill_count; ++i) {
        const std::string n = std::to_string(i);
        sql += "INSERT INTO skills VALUES ('s" + n + "', 'c1', 'PLAIN-skill-" + n +
               "', 1, 0, 5, 'PLAIN-notes-" + n + "', 't', 't');";
    }
    sql += "PRAGMA user_version = 4; COMMIT;";
    ASSERT_EQ(raw.exec(sql), "");
}

void expect_sealed_and_whole(const std::filesystem::path& dir) {
    auto opened = open_app_state(dir);
    ASSERT_TRUE(opened) << opened.error().debug();
    ASSERT_EQ(call(**opened, "unlock", crash_password_args), "ok null");
    const auto skills = (*opened)->db.get_skills(test::session_cipher(**opened)).value();
    ASSERT_EQ(skills.size(), static_cast<std::size_t>(plain_skill_count));
    for (const Skill& skill : skills) {
        const std::string n = skill.id.substr(1);
        ASSERT_EQ(skill.name, "PLAIN-skill-" + n);
        ASSERT_EQ(skill.notes, "PLAIN-notes-" + n);
    }
    opened->reset();
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        EXPECT_EQ(read_file(entry.path()).find("PLAIN-"), std::string::npos)
            << entry.path().filename();
    }
}

TEST(CrashSafety, KilledSealingOfAnEarlierFileFinishesAtTheNextUnlock) {
    const auto rounds =
        std::max<std::uint64_t>(1, env_number("LUMENVINE_KILL_ROUNDS", default_kills(60)) / 5);
    const auto seed = env_number("LUMENVINE_KILL_SEED", std::random_device{}());
    std::cout << "[ figures ] sealing kill rounds " << rounds << ", seed " << seed << '\n';
    std::mt19937_64 rng(seed);

    // How long a whole first unlock takes here, so that kills spread over all of it.
    Clock::duration whole{};
    {
        TempDir dir;
        make_earlier_file(dir.path());
        const auto start = Clock::now();
        auto opened = open_app_state(dir.path());
        ASSERT_TRUE(opened);
        ASSERT_EQ(call(**opened, "unlock", crash_password_args), "ok null");
        whole = Clock::now() - start;
    }

    std::uint64_t sealed_before_kill = 0;
    for (std::uint64_t r = 0; r < rounds; ++r) {
        SCOPED_TRACE("round " + std::to_string(r) + ", seed " + std::to_string(seed));
        TempDir dir;
        make_earlier_file(dir.path());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto opened = open_app_state(dir.path());
            if (opened) {
                (void)call(**opened, "unlock", crash_password_args);
            }
            _exit(0);
        }
        // A fork starts slower than a call: aim at the unlock's second half and beyond.
        const double fraction = std::uniform_real_distribution(0.3, 2.0)(rng);
        std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(whole * fraction));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_EQ(integrity(dir.path() / "lumenvine.db"), "ok");
        {
            auto reopened = open_app_state(dir.path());
            ASSERT_TRUE(reopened) << reopened.error().debug();
            sealed_before_kill += (*reopened)->db.has_pending_sealing().value() ? 0U : 1U;
        }
        expect_sealed_and_whole(dir.path());
    }
    std::cout << "[ figures ] first unlock with sealing "
              << std::chrono::duration_cast<std::chrono::milliseconds>(whole).count()
              << " ms; kills after the sealing had committed: " << sealed_before_kill << " of "
              << rounds << "\n";
}

}  // namespace
}  // namespace lumenvine::reliability
