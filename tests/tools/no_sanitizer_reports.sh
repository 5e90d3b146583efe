#!/usr/bin/env bash
# Runs a test command with the sanitizers writing their reports to files in DIR, and fails when
# any program the test started left one there: a program that runs in a terminal pane has no
# other place to say it.
# Usage: no_sanitizer_reports.sh DIR COMMAND [ARG...]
set -uo pipefail
dir=$1
shift
rm -rf "$dir"
mkdir -p "$dir"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$dir/asan"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$dir/ubsan"
"$@"
status=$?
reports=("$dir"/*)
if [ -e "${reports[0]}" ]; then
    cat "${reports[@]}" >&2
    echo "no_sanitizer_reports: the sanitizers reported the findings above" >&2
    exit 1
fi
exit "$status"
