# shellcheck shell=bash
# Helpers for the package tests; source this file from a test script.
#
#   $work               a fresh folder, removed when the script ends
#   fail MESSAGE        report, and end the test with status 1
#   quietly WHAT CMD... run CMD; if it fails, show what it said and fail with "WHAT failed"
#   make_package BUILD VERSION   CPack makes the package of the build folder BUILD in $work/out;
#                       sets $package to its path
set -euo pipefail

test_name=$(basename "$0" .sh)
work=$(mktemp -d "${TMPDIR:-/tmp}/kestovan-$test_name.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "$test_name: $*" >&2
    exit 1
}

quietly() {
    local what=$1
    shift
    "$@" >"$work/said" 2>&1 || {
        cat "$work/said" >&2
        fail "$what failed"
    }
}

make_package() {
    local build=$1 version=$2
    (cd "$work" && quietly cpack cpack --config "$build/CPackConfig.cmake" -B "$work/out")
    package=$work/out/kestovan_${version}_$(dpkg --print-architecture).deb
    [ -f "$package" ] || fail "no $(basename "$package"); cpack made: $(ls "$work/out")"
}
