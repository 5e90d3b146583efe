#!/usr/bin/env bash
# Checks what `make package` built in the build folder BUILD: the manual pages with mandoc's and
# groff's lint, the systemd unit with systemd-analyze verify, and the package with lintian. Each
# must be silent: a warning fails the check as an error does.
#
#   packaging/check-package.sh BUILD
set -euo pipefail

build=$1
shopt -s nullglob
packages=("$build"/kestovan_*.deb)
if [ ${#packages[@]} -ne 1 ]; then
    echo "check-package: expected one kestovan_*.deb in $build, found ${#packages[@]}" >&2
    exit 1
fi
package=${packages[0]}
work=$(mktemp -d "${TMPDIR:-/tmp}/kestovan-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# Runs a check; anything it says, or a failure, fails the whole.
silent() {
    local what=$1
    shift
    if ! "$@" >"$work/said" 2>&1 || [ -s "$work/said" ]; then
        echo "check-package: $what:" >&2
        cat "$work/said" >&2
        failed=1
    else
        echo "check-package: $what: clean"
    fi
}

dpkg-deb -x "$package" "$work/root"
for page in "$work"/root/usr/share/man/man1/*.1.gz; do
    name=$(basename "$page" .gz)
    gzip -dc "$page" >"$work/$name"
    silent "mandoc -T lint $name" mandoc -T lint "$work/$name"
    silent "groff -ww -z -man $name" groff -ww -z -man "$work/$name"
done

# systemd-analyze verify looks for the unit's program and its manual page on this machine: the
# unit is checked as shipped, but for its program's path, which leads into the unpacked package.
mkdir "$work/units"
sed "s|^ExecStart=/usr/bin/|ExecStart=$work/root/usr/bin/|" \
    "$work/root/usr/lib/systemd/system/kestovan-log@.service" >"$work/units/kestovan-log@.service"
silent "systemd-analyze verify kestovan-log@ttyUSB0.service" \
    env MANPATH="$work/root/usr/share/man" \
    systemd-analyze verify "$work/units/kestovan-log@ttyUSB0.service"

# lintian gives its warnings and errors (not its pedantic and informational notes). Run as root
# it says that it would rather not be: that alone is no finding.
lintian_findings() {
    local said status=0
    said=$(lintian --fail-on error,warning "$1" 2>&1) || status=$?
    printf '%s' "$said" | grep -vx 'running with root privileges is not recommended!' || true
    return $status
}
silent "lintian $(basename "$package")" lintian_findings "$package"

if [ $failed -ne 0 ]; then exit 1; fi
echo "check-package: $package"
