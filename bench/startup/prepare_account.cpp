// Prepares a data directory as a later start finds it: a database with a master password.
//   bench-prepare-account <data dir>
#include <cstdio>

#include "commands/dispatcher.hpp"
#include "commands/startup.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bench-prepare-account <data dir>\n", stderr);
        return 2;
    }
    auto state = lumenvine::open_app_state(argv[1]);
    if (!state) {
        std::fprintf(stderr, "%s\n", state.error().debug().c_str());
        return 1;
    }
    const auto has = lumenvine::dispatch(**state, "check_has_master_password", "");
    if (has.json == "true") {
        return 0;
    }
    const auto reply =
        lumenvine::dispatch(**state, "setup_master_password", R"({"password":"bench"})");
    return reply.status == lumenvine::Reply::Status::ok ? 0 : 1;
}
