#include "shell/close_guard.hpp"

namespace lumenvine::shell {

CloseGuard::Step CloseGuard::requested(bool quit) {
    switch (state_) {
        case State::closing:
            quit_ = quit_ || quit;
            return Step::close;
        case State::page_answering:
            // Its answer may tell of a question the user has answered since: it is asked again.
            quit_ = quit_ || quit;
            asked_again_ = true;
            return Step::none;
        case State::idle:
        case State::user_deciding:
            // While the user decides, a page that has hung since must not hold the window.
            quit_ = quit;
            return ask();
    }
    return Step::none;
}

CloseGuard::Step CloseGuard::ask() {
    state_ = State::page_answering;
    asked_again_ = false;
    ++question_;
    return Step::ask_page;
}

CloseGuard::Step CloseGuard::page_answered(std::uint64_t asked, bool holds) {
    if (state_ != State::page_answering || asked != question_) {
        return Step::none;
    }
    if (holds && asked_again_) {
        return ask();
    }
    if (holds) {
        state_ = State::user_deciding;
        return Step::none;
    }
    return close();
}

CloseGuard::Step CloseGuard::timed_out(std::uint64_t asked) {
    if (state_ != State::page_answering || asked != question_) {
        return Step::none;
    }
    return close();
}

CloseGuard::Step CloseGuard::page_confirmed() {
    return state_ == State::idle ? Step::none : close();
}

CloseGuard::Step CloseGuard::close() {
    state_ = State::closing;
    return Step::close;
}

}  // namespace lumenvine::shell
