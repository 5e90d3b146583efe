#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build folder for SECONDS each, JOBS of them side by side, each
# on its own growing corpus in BUILD/runs/TARGET (seeded from tests/fuzz/corpus/TARGET), and
# prints executions, corpus size and findings per target. Fails when any target found something.
# Usage: fuzz_all.sh BUILD SECONDS [JOBS]
set -euo pipefail
build=$(realpath "$1")
seconds=$2
jobs=${3:-1}
here=$(dirname "$(realpath "$0")")
targets=(configuration_file number_entry number_format program)

run_one() {
    local target=$1
    bash "$here/run_fuzzer.sh" "$build/${target}_fuzzer" "$build/runs/$target" \
        "$here/corpus/$target" -max_total_time="$seconds" -timeout=60 \
        >"$build/runs/$target.log" 2>&1 || true
}

mkdir -p "$build/runs"
echo "fuzzing ${targets[*]} for $seconds s each, $jobs at a time; logs in $build/runs/"
running=0
for target in "${targets[@]}"; do
    run_one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

status=0
printf '%-20s %12s %8s %8s %s\n' target executions exec/s corpus findings
for target in "${targets[@]}"; do
    log="$build/runs/$target.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    corpus=$(find "$build/runs/$target/corpus" -type f | wc -l)
    findings=$(find "$build/runs/$target/findings" -type f | wc -l)
    printf '%-20s %12s %8s %8s %s\n' "$target" "${runs:-?}" "${rate:-?}" "$corpus" "$findings"
    if [ "$findings" -gt 0 ] || [ -z "$runs" ]; then status=1; fi
done
exit $status
