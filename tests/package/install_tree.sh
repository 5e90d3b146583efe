#!/usr/bin/env bash
# `make install PREFIX=/opt/kestovan DESTDIR=D` lays out exactly the expected files under
# D/opt/kestovan, nothing elsewhere, and the unit starts the installed program.
#
#   install_tree.sh SOURCE BUILD
source "$(dirname "$0")/lib.sh"

source_dir=$1
build=$2

prefix=/opt/kestovan
# The make running the tests must not lend its job slots to this one.
quietly "make install" env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
    make -s -C "$source_dir" install BUILD="$build" PREFIX="$prefix" DESTDIR="$work/root"

(cd "$work/root" && find . -type f | sort) >"$work/installed"
cat >"$work/expected" <<EOF
.$prefix/bin/kestovan
.$prefix/bin/t417sim
.$prefix/lib/systemd/system/kestovan-log@.service
.$prefix/share/bash-completion/completions/kestovan
.$prefix/share/doc/kestovan/README.md
.$prefix/share/doc/kestovan/changelog
.$prefix/share/doc/kestovan/copyright
.$prefix/share/doc/kestovan/examples/KESTOVAN.CFG
.$prefix/share/doc/kestovan/examples/telegraf-kestovan.conf
.$prefix/share/man/man1/kestovan.1
.$prefix/share/man/man1/t417sim.1
EOF
# The Python module, where Debian's python3 looks under a prefix other than /usr, when the build
# made it.
if [ -d "$build/python/kestovan" ]; then
    version=$(/usr/bin/python3 -c 'import sys; print("python%d.%d" % sys.version_info[:2])')
    modules=.$prefix/lib/$version/dist-packages/kestovan
    for file in __init__.py __init__.pyi py.typed "$(cd "$build/python/kestovan" && echo _kestovan*.so)"; do
        echo "$modules/$file"
    done >>"$work/expected"
    printf '%s\n' ".$prefix/share/doc/python3-kestovan/changelog" \
        ".$prefix/share/doc/python3-kestovan/copyright" >>"$work/expected"
    sort -o "$work/expected" "$work/expected"
fi
diff -u "$work/expected" "$work/installed" || fail "the installed files differ (- expected, + installed)"

installed=$work/root$prefix
for program in kestovan t417sim; do
    [ -x "$installed/bin/$program" ] || fail "bin/$program is not executable"
done
grep -qx "ExecStart=$prefix/bin/kestovan read .*" \
    "$installed/lib/systemd/system/kestovan-log@.service" ||
    fail "the unit does not start $prefix/bin/kestovan"
echo "install_tree: $(wc -l <"$work/installed") files under $prefix"
