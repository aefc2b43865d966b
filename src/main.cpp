/*
 * Entry point: hands control to lumenvine::run; main then returns 0.
 */
#include "run.hpp"

int main() {
    lumenvine::run();
}
