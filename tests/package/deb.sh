#!/usr/bin/env bash
# The Debian package CPack makes of this build folder: its control fields, its dependencies
# computed from the programs, compressed manual pages and changelog, programs that run from the
# unpacked package, and one version everywhere: the package, --version, the manual pages, the
# changelog and the header of a record file. With `hardened`, the programs show the hardening of
# dpkg-buildflags: relocations read-only and bound at start, the checked string and memory
# functions, and the stack protector.
#
#   deb.sh BUILD VERSION hardened|plain
source "$(dirname "$0")/lib.sh"

build=$1
version=$2
hardening=$3

make_package "$build" "$version"

field() { dpkg-deb -f "$package" "$1"; }
[ "$(field Package)" = kestovan ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = electronics ] || fail "Section: $(field Section)"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"
# dpkg-shlibdeps names the C library and the terminal library the programs are linked with.
depends=$(field Depends)
[[ $depends =~ (^|, )libc6\ \(\>= ]] || fail "Depends has no libc6: $depends"
[[ $depends =~ (^|, )libncurses ]] || fail "Depends has no ncurses library: $depends"

root=$work/root
dpkg-deb -x "$package" "$root"
for document in usr/share/man/man1/kestovan.1.gz usr/share/man/man1/t417sim.1.gz \
    usr/share/doc/kestovan/changelog.gz usr/share/doc/kestovan/copyright; do
    [ -f "$root/$document" ] || fail "no $document"
done
gzip -t "$root"/usr/share/man/man1/*.gz "$root/usr/share/doc/kestovan/changelog.gz" ||
    fail "a compressed document is not gzip"

[ "$("$root/usr/bin/kestovan" --version)" = "kestovan $version" ] || fail "kestovan --version"
[ "$("$root/usr/bin/t417sim" --version)" = "t417sim $version" ] || fail "t417sim --version"
for page in kestovan t417sim; do
    gzip -dc "$root/usr/share/man/man1/$page.1.gz" | head -n 1 | grep -qF "\"kestovan $version\"" ||
        fail "$page.1 does not carry version $version"
done
gzip -dc "$root/usr/share/doc/kestovan/changelog.gz" | head -n 1 | grep -qF "kestovan ($version)" ||
    fail "the changelog's newest entry is not version $version"

if [ "$hardening" = hardened ]; then
    for program in kestovan t417sim; do
        # Read whole first: grep -q ending early would cut readelf's pipe.
        binary=$root/usr/bin/$program
        headers=$(readelf -W -l -d "$binary")
        symbols=$(readelf -W --dyn-syms "$binary")
        grep -q GNU_RELRO <<<"$headers" || fail "$program: no read-only relocations"
        grep -Eq 'BIND_NOW|FLAGS_1.* NOW' <<<"$headers" || fail "$program: not bound at start"
        grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program: no stack protector"
    done
    # The checked variants of the string and memory functions kestovan calls (__snprintf_chk ...).
    grep -Eq '__[a-z]+_chk@' <<<"$(readelf -W --dyn-syms "$root/usr/bin/kestovan")" ||
        fail "kestovan: no checked string or memory functions"
fi

# Three readings from the simulated module, from the unpacked program, in an empty folder.
mkdir "$work/run"
(cd "$work/run" && "$root/usr/bin/kestovan" read --simulate --count 3 --quiet) >"$work/rows" ||
    fail "kestovan read --simulate --count 3 failed"
grep -qx "# KESTOVAN $version live readout record" "$work/rows" ||
    fail "the record header does not carry version $version: $(head -n 1 "$work/rows")"
rows=$(grep -vc '^#' "$work/rows" || true)
[ "$rows" -eq 4 ] || fail "expected the column names and 3 rows, got $rows lines"
echo "deb: $(basename "$package"), Depends: $depends"
