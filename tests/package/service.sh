#!/usr/bin/env bash
# The logging service's whole life under a real systemd, as an administrator lives it: the
# package installed, an instance enabled and started on a simulated module, the package
# upgraded (the instance restarts on the new program), removed (the instance stops, its enable
# link stays) and purged (the link goes); nothing is left running, restarting or linked.
#
# It installs the package on this machine, so it runs only where it can do so without harm: as
# root, with systemd running the machine, and kestovan not installed. Elsewhere it is skipped
# (status 77), and maintainer_scripts.sh checks what the scripts do.
#
#   service.sh BUILD VERSION
source "$(dirname "$0")/lib.sh"

build=$1
version=$2
skip() {
    echo "service: skipped: $*"
    exit 77
}
[ "$(id -u)" = 0 ] || skip "not root"
if [ ! -d /run/systemd/system ] || [ "$(cat /proc/1/comm)" != systemd ]; then
    skip "no systemd runs this machine"
fi
installed=$(dpkg-query -W -f='${db:Status-Status}' kestovan 2>/dev/null || true)
case $installed in
"" | not-installed) ;;
*) skip "kestovan is on this machine ($installed)" ;;
esac

make_package "$build" "$version"

sim_pid=
instance=
state_before=$([ -e /var/lib/private/kestovan ] && echo there || echo none)
cleanup() {
    if [ -n "$instance" ]; then systemctl disable --now "$instance" >/dev/null 2>&1 || true; fi
    if dpkg-query -W kestovan >/dev/null 2>&1; then dpkg --purge kestovan >/dev/null 2>&1 || true; fi
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
    if [ "$state_before" = none ]; then rm -rf /var/lib/private/kestovan /var/lib/kestovan; fi
    rm -rf "$work"
}
trap cleanup EXIT

quietly "dpkg --install" dpkg --install "$package"

# The simulated module on a pseudo-terminal the service's user (group dialout) may open.
/usr/bin/t417sim >"$work/sim.out" &
sim_pid=$!
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
device=$(head -n 1 "$work/sim.out")
[ -c "$device" ] || fail "t417sim gave no device: $device"
chgrp dialout "$device" && chmod 660 "$device"
name=$(systemd-escape "${device#/dev/}")
instance=kestovan-log@$name.service
link=/etc/systemd/system/multi-user.target.wants/$instance
records=/var/lib/private/kestovan/$name

main_pid() { systemctl show -p MainPID --value "$instance"; }
state() { systemctl show -p ActiveState --value "$instance"; }
# Waits up to 20 s for a condition.
await() {
    local what=$1
    shift
    for _ in $(seq 200); do
        if "$@"; then return 0; fi
        sleep 0.1
    done
    fail "$what: not within 20 s (state $(state), $(journalctl -u "$instance" -n 5 --no-pager 2>&1))"
}
has_rows() { [ "$(cat "$records"/readout-*.csv 2>/dev/null | grep -vc '^#')" -gt "$1" ]; }
running() { [ "$(state)" = active ] && [ "$(main_pid)" != 0 ]; }

quietly "systemctl enable --now" systemctl enable --now "$instance"
await "the instance logs readings" has_rows 2
first=$(main_pid)

# An upgrade (the same version again is one, to dpkg) restarts the running instance.
quietly "dpkg --install again" dpkg --install "$package"
await "the instance runs again" running
second=$(main_pid)
[ "$second" != "$first" ] || fail "the upgrade left the instance on the old program (pid $first)"
[ ! -e "/proc/$first" ] || fail "the old program still runs (pid $first)"

quietly "dpkg --remove" dpkg --remove kestovan
[ "$(state)" = inactive ] || fail "after the removal the instance is $(state)"
[ ! -e "/proc/$second" ] || fail "after the removal the program still runs (pid $second)"
[ -L "$link" ] || fail "the removal took the enable link, which is configuration"

quietly "dpkg --purge" dpkg --purge kestovan
[ ! -L "$link" ] || fail "the purge left the enable link $link"
# Nothing comes back after the restart pause of 10 s.
sleep 11
[ "$(state)" = inactive ] || fail "after the purge the instance is $(state)"
units=$(systemctl list-units --all --plain --no-legend 'kestovan-log@*')
[ -z "$units" ] || fail "after the purge systemd still knows: $units"
instance=
echo "service: $(basename "$package"): enabled, restarted on upgrade, stopped on removal, unlinked on purge"
