#!/usr/bin/env bash
# The package's maintainer scripts, which look after the logging service: executable shell scripts
# in the package, and what each does in each of dpkg's situations, run with systemctl,
# deb-systemd-invoke and deb-systemd-helper standing in for the real ones (they only note their
# arguments). On a machine that runs systemd the scripts reload it, restart running instances on
# an upgrade and stop them all on removal; on one that does not they leave systemd alone. A purge,
# run into a root of its own (DPKG_ROOT), removes the instances' enable links and nothing else.
# The whole life of the service under a real systemd is service.sh.
#
#   maintainer_scripts.sh BUILD VERSION
source "$(dirname "$0")/lib.sh"

build=$1
version=$2
make_package "$build" "$version"

control=$work/control
dpkg-deb -e "$package" "$control"
for script in postinst prerm postrm; do
    [ -f "$control/$script" ] || fail "the package has no $script"
    [ "$(stat -c %a "$control/$script")" = 755 ] ||
        fail "$script has mode $(stat -c %a "$control/$script"), not 755"
    [ "$(head -n 1 "$control/$script")" = "#!/bin/sh" ] || fail "$script is no /bin/sh script"
    sh -n "$control/$script" || fail "$script: sh finds a syntax error"
done

# The stand-ins, first on the PATH.
mkdir "$work/bin"
for command in systemctl deb-systemd-invoke deb-systemd-helper; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$command" "$work/calls" >"$work/bin/$command"
    chmod +x "$work/bin/$command"
done

# Runs a script with its arguments; prints the commands it called, one a line.
calls_of() {
    rm -f "$work/calls"
    PATH="$work/bin:$PATH" "$control/$1" "${@:2}" || fail "$* failed"
    if [ -f "$work/calls" ]; then cat "$work/calls"; fi
}
expect_calls() {
    local expected=$1
    shift
    local got
    got=$(calls_of "$@")
    [ "$got" = "$expected" ] || fail "$*: called \"$got\", expected \"$expected\""
}

reload="systemctl --system daemon-reload"
restart="deb-systemd-invoke try-restart kestovan-log@*.service"
stop="deb-systemd-invoke stop kestovan-log@*.service"
purge="deb-systemd-helper purge kestovan-log@.service"
if [ -d /run/systemd/system ]; then
    running="systemd runs here"
else
    # Without systemd nothing is asked of it.
    running="no systemd here"
    reload="" restart="" stop=""
fi
unset DPKG_ROOT
expect_calls "$reload" postinst configure
expect_calls "$reload${restart:+
$restart}" postinst configure 0.0.1
expect_calls "" prerm upgrade "$version"
expect_calls "$stop" prerm remove
expect_calls "" postrm upgrade "$version"
expect_calls "$reload" postrm remove

# A purge into a root of its own: the enable links of the instances go, whatever the device's name;
# the links of other units, and the administrator's own files, stay. systemd is not asked then.
export DPKG_ROOT=$work/root
units=$DPKG_ROOT/etc/systemd/system
mkdir -p "$units/multi-user.target.wants" "$units/kestovan-log@.service.d"
for link in 'multi-user.target.wants/kestovan-log@ttyUSB0.service' \
    'multi-user.target.wants/kestovan-log@serial-by\x2did-usb\x2dFTDI.service' \
    'multi-user.target.wants/ssh.service'; do
    ln -s /usr/lib/systemd/system/"$(basename "$link" | sed 's/@.*\.service/@.service/')" \
        "$units/$link"
done
echo "[Service]" >"$units/kestovan-log@.service.d/override.conf"
expect_calls "$purge" postrm purge
left=$(cd "$units" && find . ! -type d | sort | tr '\n' ' ')
[ "$left" = "./kestovan-log@.service.d/override.conf ./multi-user.target.wants/ssh.service " ] ||
    fail "after the purge: $left"
for script in postinst prerm; do
    expect_calls "" "$script" configure
done
expect_calls "" prerm remove
echo "maintainer_scripts: $running; scripts of $(basename "$package") as expected"
