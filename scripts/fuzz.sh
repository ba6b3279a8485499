#!/bin/bash
# Builds the libFuzzer programs (clang, address and undefined-behaviour
# sanitizers) in build-fuzz/ and runs each for a bounded time, two at a time.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# SECONDS per target, default 300. TARGET names without the fuzz_ prefix,
# default all. Corpora grow in build-fuzz/corpus/<target>, starting from
# fuzz/seeds/<target>; crashing inputs land in build-fuzz/crashes/<target>.
# FUZZ_FLAGS adds libFuzzer flags to every run, e.g. "-fork=1
# -ignore_crashes=1" to go on past a finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
seconds=${1:-300}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(header_block mail_date session_reader settings_record account_record
        header_cache_file sign_in_file token_answer scram_server trusted_certificates
        secret_command_output imap_reader)
fi
jobs=${FUZZ_JOBS:-2}

cxx=${CXX_FUZZ:-clang++-14}
cc=${CC_FUZZ:-clang-14}
# The fuzzed libraries take flags of their own, which the shared precompiled
# headers were not made with.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
    -DQUORVAMEL_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

run_one() {
    local name=$1
    local corpus=$build/corpus/$name crashes=$build/crashes/$name rc=0
    mkdir -p "$corpus" "$crashes"
    local extra=()
    read -r -a extra <<<"${FUZZ_FLAGS:-}"
    # The readers' limits lie far beyond libFuzzer's default input size; its
    # runs that expand to megabytes cost as much as thousands of short ones,
    # so the faster inputs are mutated more often.
    case $name in
    session_reader | imap_reader) extra+=(-max_len=16384 -entropic_scale_per_exec_time=1) ;;
    esac
    local dict=$root/fuzz/seeds/$name.dict
    [ -f "$dict" ] && extra+=(-dict="$dict")
    local seeds=()
    [ -d "$root/fuzz/seeds/$name" ] && seeds+=("$root/fuzz/seeds/$name")
    "$build/fuzz/fuzz_$name" "$corpus" "${seeds[@]}" "${extra[@]}" \
        -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -print_final_stats=1 \
        -artifact_prefix="$crashes/" >"$build/fuzz_$name.log" 2>&1 || rc=$?
    # libFuzzer's closing figures; in fork mode, its last report.
    local log=$build/fuzz_$name.log stats
    stats=$(grep -E '^#[0-9]+.*DONE|^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' \
        "$log" | tr '\n' ' ' || true)
    [ -n "$stats" ] || stats=$(grep -E '^#[0-9]+: ' "$log" | tail -n 1 || true)
    echo "fuzz_$name: exit $rc; $stats"
    return $rc
}

status=0
pids=()
names=()
for name in "${targets[@]}"; do
    run_one "$name" &
    pids+=($!)
    names+=("$name")
    if [ ${#pids[@]} -ge "$jobs" ]; then
        wait "${pids[0]}" || status=1
        pids=("${pids[@]:1}")
        names=("${names[@]:1}")
    fi
done
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
[ $status -eq 0 ] && echo "fuzz.sh: no findings" || echo "fuzz.sh: findings, see $build/crashes/"
exit $status
