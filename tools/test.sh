#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# the release build's full suite (page, end to end, desktop under Xvfb),
# then the core suites again under AddressSanitizer and UBSan.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Each phase's start is printed with the seconds since the script began: CI has a time budget.
phase() { echo "== [$SECONDS s] $*"; }

phase "dependencies"
"$root/tools/deps.sh"

xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    display=:$((90 + RANDOM % 100))
    Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=$display
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
fi
export NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1

# Line tables are all a failing test's backtrace needs; full debug info costs a quarter of the
# compile time. Each suite's files are compiled in batches (see LUMENVINE_UNITY_TESTS).
phase "release build and full suite"
"$root/tools/build.sh" "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMENVINE_WERROR=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DLUMENVINE_UNITY_TESTS=ON
ctest --test-dir "$root/build/test" --output-on-failure --parallel "$(nproc)" --timeout 600

phase "sanitizer build (address, undefined) of the core suites"
"$root/tools/build.sh" "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DLUMENVINE_SANITIZE=ON -DLUMENVINE_WERROR=ON \
    -DLUMENVINE_BUILD_SHELL=OFF -DLUMENVINE_BUILD_BENCH=OFF -DLUMENVINE_BUILD_UI=OFF -DLUMENVINE_UNITY_TESTS=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$root/build/asan" --output-on-failure --parallel "$(nproc)" --timeout 900 -LE 'ui|e2e|desktop|lint'

if [ -x "$root/tools/fuzz.sh" ]; then
    phase "fuzzing (short runs)"
    "$root/tools/fuzz.sh" "${FUZZ_SECONDS:-30}"
fi
phase "all tests passed"
