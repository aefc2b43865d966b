/*
 * Starts the desktop application. run tunes the heap, builds the AppContext on its own thread with
 * an 8 MiB stack, and hands it to the shell. The shell's start-up hook opens the data directory,
 * the database and the idle-lock watch. The call hook forwards each bridge call to dispatch
 * against that state and answers not-ready until the state exists. Every failure along the way
 * goes through fatal, which prints the message and exits.
 */
#include "run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/data_dir_claim.hpp"
#include "commands/dispatcher.hpp"
#include "commands/idle_lock.hpp"
#include "commands/startup.hpp"
#include "errors/error_texts.hpp"
#include "serving/allocator.hpp"
#include "serving/app_context.hpp"
#include "serving/startup_texts.hpp"
#include "shell/gtk_shell.hpp"

namespace lumenvine {
namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;
// Context failures exit with 101, data and shell failures with 1, so the two kinds can be told
// apart.
constexpr int context_failure_status = 101;
constexpr int startup_failure_status = 1;

[[noreturn]] void fatal(std::string_view message, int status) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::exit(status);  // NOLINT(concurrency-mt-unsafe): the process ends here
}

struct ContextJob {
    // The result starts as an error with an empty message, so it is never left unset; the job
    // overwrites it.
    tl::expected<AppContext, std::string> result = tl::unexpected(std::string());
};

void* build_context_job(void* job) {
    pthread_setname_np(pthread_self(), "build-context");
    auto& context_job = *static_cast<ContextJob*>(job);
    // The exception is caught on the thread: one leaving the thread function would call
    // std::terminate and lose the message.
    try {
        context_job.result = build_context(generated_context());
    } catch (const std::exception& error) {
        context_job.result = tl::unexpected(std::string(error.what()));
    }
    return nullptr;
}

// The context is built on its own thread with a large stack; the main thread waits for it.
AppContext build_context_on_thread() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_size);
    ContextJob job;
    pthread_t thread{};
    const int created = pthread_create(&thread, &attributes, build_context_job, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        fatal(no_context_thread_text, context_failure_status);
    }
    // The job lives on this stack, so the thread must finish before its result is read.
    pthread_join(thread, nullptr);
    if (!job.result) {
        fatal(fatal_message(context_failed_text, job.result.error()), context_failure_status);
    }
    return std::move(*job.result);
}

// What the start-up hook opens: the per-user data directory, held for the rest of the run, and
// the database in it as a locked AppState.
struct OpenedData {
    std::optional<DataDirClaim> claim;
    std::unique_ptr<AppState> state;
};

OpenedData open_data(const shell::Shell& shell) {
    const auto data_dir = shell.app_data_dir();
    if (!data_dir) {
        fatal(fatal_message(no_data_dir_text, data_dir.error()), startup_failure_status);
    }
    auto claim = DataDirClaim::acquire(*data_dir);
    // Only a claim held by another process is fatal; any other refusal goes on without a claim.
    if (!claim && claim.error().refusal == DataDirClaim::Refusal::held) {
        fatal(DataDirClaim::held_message(*data_dir), startup_failure_status);
    }
    auto state = open_app_state(*data_dir);
    if (!state) {
        fatal(fatal_message(database_failed_text, state.error().debug()), startup_failure_status);
    }
    start_automatic_backups(**state);
    return {claim ? std::optional(std::move(*claim)) : std::nullopt, std::move(*state)};
}

}  // namespace

void run() {
    tune_allocator();
    const auto context = build_context_on_thread();
    std::optional<DataDirClaim> data_dir_claim;
    std::unique_ptr<AppState> state;
    // Drops the key once the page has sent nothing for the auto-lock time; stopped before the
    // state goes.
    std::optional<IdleLockWatch> idle_watch;
    const auto shell = shell::make_shell(context);

    // The !state guard makes a repeated start-up hook a no-op. The captured locals stay alive
    // because start runs the event loop.
    auto on_started = [&state, &data_dir_claim, &idle_watch](shell::Shell& started) {
        if (!state) {
            auto opened = open_data(started);
            data_dir_claim = std::move(opened.claim);
            state = std::move(opened.state);
            // idle_watch is declared after state, so it is destroyed before it.
            idle_watch.emplace(*state);
        }
    };
    auto on_call = [&state](std::string_view command,
                            std::string_view args_json) -> shell::BridgeAnswer {
        if (!state) {
            // Before the hook has opened the state, every call gets the not-ready text as a JSON
            // string.
            return {.ok = false, .json = '"' + error_text(ErrorText::not_ready) + '"'};
        }
        auto reply = dispatch(*state, command, args_json);
        // The call succeeds only for Reply::Status::ok; the reply's JSON is passed on either way.
        return {.ok = reply.status == Reply::Status::ok, .json = std::move(reply.json)};
    };

    const auto ran = shell->start(on_started, on_call);
    if (!ran) {
        fatal(fatal_message(shell_failed_text, ran.error()), startup_failure_status);
    }
}

}  // namespace lumenvine
