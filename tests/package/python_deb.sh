#!/usr/bin/env bash
# The python3-kestovan package CPack makes of this build folder: its control fields, its
# dependencies (the extension's libraries as dpkg-shlibdeps finds them, numpy, the Python it was
# built for), nothing of the kestovan package in it and none of it in that one, and a module that
# imports from the unpacked package with its version.
#
#   python_deb.sh BUILD VERSION
source "$(dirname "$0")/lib.sh"

build=$1
version=$2

cd "$work"
quietly cpack cpack --config "$build/CPackPythonConfig.cmake" -B "$work/out"
package=$work/out/python3-kestovan_${version}_$(dpkg --print-architecture).deb
[ -f "$package" ] || fail "no $(basename "$package"); cpack made: $(ls "$work/out")"

field() { dpkg-deb -f "$package" "$1"; }
[ "$(field Package)" = python3-kestovan ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Section)" = python ] || fail "Section: $(field Section)"
[ "$(field Source)" = kestovan ] || fail "Source: $(field Source)"
depends=$(field Depends)
python=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
for needed in 'libc6 (>=' 'libstdc++6 (>=' python3-numpy "python3 (>= $python)" 'python3 (<< '; do
    [[ $depends == *"$needed"* ]] || fail "Depends has no $needed: $depends"
done

dpkg-deb -c "$package" | grep -q ' ./usr/bin/' && fail "python3-kestovan carries programs"
cpack_main=$build/CPackConfig.cmake
quietly cpack cpack --config "$cpack_main" -B "$work/main"
dpkg-deb -c "$work/main"/kestovan_*.deb | grep -q python && fail "kestovan carries the Python module"

root=$work/root
dpkg-deb -x "$package" "$root"
[ -f "$root/usr/share/doc/python3-kestovan/changelog.gz" ] || fail "no changelog.gz"
[ -f "$root/usr/lib/python3/dist-packages/kestovan/py.typed" ] || fail "no py.typed"
said=$(cd "$work" && PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import kestovan
print(kestovan.__file__, kestovan.__version__)
') || fail "the module does not import from the package"
[ "$said" = "$root/usr/lib/python3/dist-packages/kestovan/__init__.py $version" ] ||
    fail "imported: $said"
echo "python_deb: $(basename "$package"), Depends: $depends"
