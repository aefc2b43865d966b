#pragma once

#include <chrono>
#include <cstdint>

namespace lumenvine::shell {

// Whether the window may close now, asked of the page first: the page holds it while a form
// has unsaved changes and asks the user (see close_question_script). A page that does not
// answer within answer_limit (hung, crashed, still loading) lets the window close as before. A
// further request asks the page again (at once, or once it has answered the one in flight), and
// the page shows no second question. Platform-neutral and single-threaded:
// the backend evaluates the question in the page, runs the timer and closes the window.
class CloseGuard {
public:
    // What the backend does next.
    enum class Step {
        none,      // wait
        ask_page,  // evaluate the question in the page and start the timer for question()
        close,     // close the window, or quit the application when quit() says so
    };

    static constexpr std::chrono::milliseconds answer_limit{2000};

    // The user or the desktop asked to close the window; `quit`: to end the application.
    [[nodiscard]] Step requested(bool quit);
    // The page's answer to question `asked`: it holds the window to ask the user, or not.
    [[nodiscard]] Step page_answered(std::uint64_t asked, bool holds);
    // answer_limit passed since question `asked`.
    [[nodiscard]] Step timed_out(std::uint64_t asked);
    // The page says the user chose to discard; honoured only while a request stands.
    [[nodiscard]] Step page_confirmed();

    // The question the page is being asked.
    [[nodiscard]] std::uint64_t question() const noexcept { return question_; }
    [[nodiscard]] bool quit() const noexcept { return quit_; }

private:
    enum class State { idle, page_answering, user_deciding, closing };

    Step ask();
    Step close();

    State state_ = State::idle;
    std::uint64_t question_ = 0;
    bool quit_ = false;
    bool asked_again_ = false;  // a request came while the page was answering
};

}  // namespace lumenvine::shell
