#!/usr/bin/env bash
# Installs the Debian packages KESTOVAN needs, and only those that are missing. `make run`,
# `make test` and .ci/run all go through here.
#
#   tools/install-deps.sh        what building and running takes: make, CMake, g++, ncurses, the
#                                CLI11 headers, libmosquitto (publishing to an MQTT broker), and
#                                for the Python module pybind11, Python's headers and numpy
#   tools/install-deps.sh test   that, and what the tests take: GoogleTest, tmux, python3 (the
#                                end-to-end tests read CSV and SVG with it), bc (their sums), the
#                                mosquitto broker and its clients and openssl (the publishing
#                                tests), what CPack needs to build the package a test unpacks
#                                (dpkg-shlibdeps from dpkg-dev, file), pytest, mypy and matplotlib
#   tools/install-deps.sh package   what building takes, CPack's tools, and the checks of
#                                `make package`: lintian, mandoc, groff, systemd-analyze (systemd)
#   tools/install-deps.sh fuzz   what building takes, and clang++ with libFuzzer (make fuzz; the
#                                tests run the fuzz targets briefly only when these are there)
#
# As root the missing packages are installed with apt-get, without questions. Anyone else is
# shown the one apt-get line to run, and the script fails, so nothing is built half-equipped.
set -euo pipefail

purpose=${1:-run}
case $purpose in
run | test | fuzz | package) ;;
*)
    echo "usage: $0 [run|test|fuzz|package]" >&2
    exit 2
    ;;
esac

# A tool counts as there when it is on the PATH, wherever it came from; a library counts as
# there when its Debian development package is installed (its headers and the library the
# build links).
has_command() { command -v "$1" >/dev/null 2>&1; }
has_package() {
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}
# Python counts as there with its whole standard library, not only python3-minimal's part.
has_python() { has_command python3 && python3 -c 'import csv, xml.dom.minidom' >/dev/null 2>&1; }
# libFuzzer counts as there when clang++ links a fuzz target with it.
has_libfuzzer() {
    has_command clang++ || return 1
    local probe
    probe=$(mktemp -d)
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) {' \
        'return 0; }' >"$probe/probe.cpp"
    clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1
    local status=$?
    rm -rf "$probe"
    return $status
}

missing_packages() {
    has_command make || echo make
    has_command cmake || echo cmake
    has_command c++ || has_command g++ || echo g++
    has_package libncurses-dev || echo libncurses-dev
    has_package libcli11-dev || echo libcli11-dev
    has_package libmosquitto-dev || echo libmosquitto-dev
    # The Python module is built for Debian's own python3, whatever python3 the PATH finds.
    if [ "$purpose" != fuzz ]; then
        has_package pybind11-dev || echo pybind11-dev
        has_package python3-dev || echo python3-dev
        has_package python3-numpy || echo python3-numpy
    fi
    if [ "$purpose" = test ]; then
        has_package libgtest-dev || echo libgtest-dev
        has_command tmux || echo tmux
        has_python || echo python3
        has_command bc || echo bc
        has_package python3-pytest || echo python3-pytest
        has_package python3-mypy || echo python3-mypy
        has_package python3-matplotlib || echo python3-matplotlib
        # The broker runs from its own folder in the tests, never as the system's service.
        [ -x /usr/sbin/mosquitto ] || has_command mosquitto || echo mosquitto
        has_command mosquitto_sub || echo mosquitto-clients
        has_command openssl || echo openssl
    fi
    if [ "$purpose" = test ] || [ "$purpose" = package ]; then
        has_command dpkg-shlibdeps || echo dpkg-dev
        has_command file || echo file
    fi
    if [ "$purpose" = package ]; then
        has_command lintian || echo lintian
        has_command mandoc || echo mandoc
        has_command groff || echo groff-base
        has_command systemd-analyze || echo systemd
    fi
    if [ "$purpose" = fuzz ]; then
        has_command clang++ || echo clang
        has_libfuzzer || echo libclang-rt-dev
    fi
}

mapfile -t missing < <(missing_packages)
[ ${#missing[@]} -eq 0 ] && exit 0

say() { echo "install-deps: $*" >&2; }

if ! has_command apt-get || ! has_command dpkg-query; then
    say "missing: ${missing[*]}"
    say "this is not a Debian system: install the equivalents of these Debian packages"
    exit 1
fi

if [ "$(id -u)" != 0 ]; then
    say "missing: ${missing[*]}"
    if has_command sudo; then
        say "install them with this line, then run the command again:"
        echo "sudo apt-get install -y ${missing[*]}" >&2
    else
        say "install them as root with this line, then run the command again:"
        echo "apt-get install -y ${missing[*]}" >&2
    fi
    exit 1
fi

say "installing ${missing[*]} (apt-get install, about a minute)"
export DEBIAN_FRONTEND=noninteractive
# A failing third-party source need not stop the install from Debian's own. dpkg's progress
# lines go; its complaints stay.
apt-get update -qq || say "apt-get update reported errors; installing all the same"
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

mapfile -t still < <(missing_packages)
if [ ${#still[@]} -gt 0 ]; then
    say "still missing after apt-get: ${still[*]}"
    exit 1
fi
