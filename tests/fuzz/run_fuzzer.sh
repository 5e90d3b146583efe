#!/usr/bin/env bash
# Runs one fuzz target on its corpus: DIR/corpus takes the inputs it finds, the committed seeds
# are only read, and a finding lands in DIR/findings. With --fresh the corpus starts empty (a
# test run); otherwise it grows from one run to the next.
# Usage: run_fuzzer.sh [--fresh] TARGET DIR SEEDS [libFuzzer option...]
set -euo pipefail
fresh=false
if [ "${1:-}" = --fresh ]; then
    fresh=true
    shift
fi
target=$1 dir=$2 seeds=$3
shift 3
if $fresh; then rm -rf "$dir"; fi
mkdir -p "$dir/corpus" "$dir/findings"
# The targets that run the whole program give each input a folder of its own, and a save syncs
# the file to the disk: in memory that costs nothing, on a disk it costs most of the time.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    TMPDIR=$(mktemp -d /dev/shm/kestovan-fuzz.XXXXXX)
    export TMPDIR
    trap 'rm -rf "$TMPDIR"' EXIT
fi
"$target" -artifact_prefix="$dir/findings/" -print_final_stats=1 "$@" "$dir/corpus" "$seeds"
