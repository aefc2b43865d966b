#include "run.hpp"

#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "commands/startup.hpp"
#include "shell/app_context.hpp"
#include "shell/gtk_shell.hpp"

namespace lumenvine {
namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;
constexpr int context_failure_status = 101;
constexpr int startup_failure_status = 1;

[[noreturn]] void fatal(std::string_view message, int status) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::exit(status);  // NOLINT(concurrency-mt-unsafe): the process ends here
}

struct ContextJob {
    tl::expected<shell::AppContext, std::string> result = tl::unexpected(std::string());
};

void* build_context_job(void* job) {
    pthread_setname_np(pthread_self(), "build-context");
    auto& context_job = *static_cast<ContextJob*>(job);
    try {
        context_job.result = shell::build_context(shell::generated_context());
    } catch (const std::exception& error) {
        context_job.result = tl::unexpected(std::string(error.what()));
    }
    return nullptr;
}

// The context is built on its own thread with a large stack; the main thread waits for it.
shell::AppContext build_context_on_thread() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_size);
    ContextJob job;
    pthread_t thread{};
    const int created = pthread_create(&thread, &attributes, build_context_job, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        fatal("unable to create thread with 8MiB stack", context_failure_status);
    }
    pthread_join(thread, nullptr);
    if (!job.result) {
        fatal("the generated application context failed during creation: " + job.result.error(),
              context_failure_status);
    }
    return std::move(*job.result);
}

// The start-up hook: the per-user data directory, the database in it, a locked AppState.
std::unique_ptr<AppState> open_state(const shell::Shell& shell) {
    const auto data_dir = shell.app_data_dir();
    if (!data_dir) {
        fatal("无法获取应用数据目录: " + data_dir.error(), startup_failure_status);
    }
    auto state = open_app_state(*data_dir);
    if (!state) {
        fatal("数据库初始化失败: " + state.error().debug(), startup_failure_status);
    }
    return std::move(*state);
}

}  // namespace

void run() {
    // Argon2's 19 MiB work area goes back to the system after each unlock instead of staying
    // cached in the heap until the process ends.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const auto context = build_context_on_thread();
    std::unique_ptr<AppState> state;
    const auto shell = shell::make_shell(context);

    auto on_started = [&state](shell::Shell& started) {
        if (!state) {
            state = open_state(started);
        }
    };
    auto on_call = [&state](std::string_view command,
                            std::string_view args_json) -> shell::BridgeAnswer {
        if (!state) {
            return {.ok = false, .json = R"("应用尚未就绪")"};
        }
        auto reply = dispatch(*state, command, args_json);
        return {.ok = reply.status == Reply::Status::ok, .json = std::move(reply.json)};
    };

    const auto ran = shell->start(on_started, on_call);
    if (!ran) {
        fatal("运行应用时出错: " + ran.error(), startup_failure_status);
    }
}

}  // namespace lumenvine
