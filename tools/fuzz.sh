#!/usr/bin/env bash
# fuzz.sh [SECONDS] [TARGET...]: builds the libFuzzer targets with clang into build/fuzz and runs
# each for SECONDS (default 60) under AddressSanitizer, LeakSanitizer and UBSan, as many at
# once as there are cores.
# Targets: dispatcher, args, import, vault, backup, sync, sync_header, sync_state (default: all
# eight).
# Fails on any crash, leak, undefined behaviour, hang or broken check; the input that did
# it is kept in build/fuzz/artifacts/ and replays with: build/fuzz/bin/fuzz_<target> <file>.
# New inputs accumulate in build/fuzz/corpus/<target>/, so later runs start where earlier ones
# stopped; the committed seeds are in tests/fuzz/corpus/<target>/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(dispatcher args import vault backup sync sync_header sync_state)
dir=$root/build/fuzz

echo "== building the fuzz targets (clang) in $dir"
CC=clang CXX=clang++ "$root/tools/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    -DLUMENVINE_FUZZ=ON -DLUMENVINE_WERROR=ON -DLUMENVINE_BUILD_TESTS=OFF -DLUMENVINE_BUILD_BENCH=OFF \
    -DLUMENVINE_BUILD_SHELL=OFF -DLUMENVINE_BUILD_UI=OFF -DLUMENVINE_BUILD_DEVSERVER=OFF

mkdir -p "$dir/artifacts" "$dir/logs"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1
# One target per core at a time; each writes its own log, read back once all have ended.
run_target() {
    local target=$1 corpus=$dir/corpus/$1
    mkdir -p "$corpus"
    "$dir/bin/fuzz_$target" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
        -dict="$root/tests/fuzz/$target.dict" -artifact_prefix="$dir/artifacts/$target-" \
        "$corpus" "$root/tests/fuzz/corpus/$target" >"$dir/logs/$target.log" 2>&1
}
jobs=$(nproc)
pids=()
for target in "${targets[@]}"; do
    echo "== fuzz_$target for ${seconds}s"
    run_target "$target" &
    pids+=($!)
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
done
failed=0
summary=()
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    log=$dir/logs/$target.log
    status=0
    wait "${pids[$i]}" || status=$?
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$log"
        echo "fuzz_$target FAILED (exit $status); log: $log" >&2
        failed=1
        continue
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    summary+=("fuzz_$target: ${runs:-?} executions in ${seconds}s (${rate:-?}/s), corpus $(ls "$dir/corpus/$target" | wc -l) inputs")
done
printf '%s\n' "${summary[@]}"
exit "$failed"
