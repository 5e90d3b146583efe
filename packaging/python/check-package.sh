#!/usr/bin/env bash
# Checks the python3-kestovan package that `make package` built in the build folder BUILD: lintian
# must be silent (a warning fails as an error does), and the module must import from the unpacked
# package with Debian's python3 and read from the simulated module.
#
#   packaging/python/check-package.sh BUILD
set -euo pipefail

build=$1
shopt -s nullglob
packages=("$build"/python3-kestovan_*.deb)
if [ ${#packages[@]} -ne 1 ]; then
    echo "check-package: expected one python3-kestovan_*.deb in $build, found ${#packages[@]}" >&2
    exit 1
fi
package=${packages[0]}
work=$(mktemp -d "${TMPDIR:-/tmp}/kestovan-python-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Run as root lintian says that it would rather not be: that alone is no finding.
status=0
said=$(lintian --fail-on error,warning "$package" 2>&1) || status=$?
said=$(printf '%s' "$said" | grep -vx 'running with root privileges is not recommended!' || true)
if [ $status -ne 0 ] || [ -n "$said" ]; then
    echo "check-package: lintian $(basename "$package"):" >&2
    printf '%s\n' "$said" >&2
    exit 1
fi
echo "check-package: lintian $(basename "$package"): clean"

dpkg-deb -x "$package" "$work/root"
PYTHONPATH="$work/root/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import kestovan
with kestovan.open(simulate=True) as m:
    assert len(m.read(2)) == 2
' || {
    echo "check-package: the module of $(basename "$package") does not import and read" >&2
    exit 1
}
echo "check-package: $package"
