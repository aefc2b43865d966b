#include "shell/close_guard.hpp"

namespace lumenvine::shell {

CloseGuard::Step CloseGuard::requested(bool quit) {
    switch (state_) {
        case State::closing:
            quit_ = quit_ || quit;
            return Step::close;
        case State::page_answering:
            quit_ = quit_ || quit;
            return Step::none;
        case State::idle:
        case State::user_deciding:
            // While the user decides, a page that has hung since must not hold the window.
            quit_ = quit;
            state_ = State::page_answering;
            ++question_;
            return Step::ask_page;
    }
    return Step::none;
}

CloseGuard::Step CloseGuard::page_answered(std::uint64_t asked, bool holds) {
    if (state_ != State::page_answering || asked != question_) {
        return Step::none;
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
