#!/usr/bin/env bash
# What the programs' --help lists is what their manual pages describe and what bash completion
# offers: every command and option of kestovan, and every option of t417sim, is in its manual
# page; the completion offers exactly the commands and each command's options, and the values
# of each option that takes one of a few words; it leaves out the options that those already
# typed exclude, finds the command after options given before it, and offers after --port the
# devices kestovan --list-ports lists.
#
#   documented_options.sh KESTOVAN KESTOVAN_PAGE COMPLETION T417SIM T417SIM_PAGE
set -euo pipefail

kestovan=$1
kestovan_page=$2
completion=$3
t417sim=$4
t417sim_page=$5
failed=0
fail() {
    echo "documented_options: $*" >&2
    failed=1
}

# The options of a help text, one a line: "  -o,--output FILE" gives -o and --output.
options_in() { sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n' | sort -u; }
# "--baud 300|600|..." lines of a help text: the option, a blank, the words.
choices_in() { sed -n 's/^  \(-[^ ]*\) \([^ ]*|[^ ]*\).*/\1 \2/p'; }

# A manual page as text: its escapes and font changes gone.
page_text() { sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\%//g' "$1"; }
# Whether the page names a word as a whole ("--a" is not found in "--averaging").
in_page() { grep -qE -- "(^|[^a-z0-9-])$2([^a-z0-9-]|\$)" <<<"$1"; }

# shellcheck source=/dev/null
source "$completion"
# Outside a completion, compopt would only complain.
compopt() { :; }
# The completion asks the program it completes for the devices: the one under test.
kestovan() { "$kestovan_program" "$@"; }
kestovan_program=$kestovan
# What the completion offers for a command line whose last word is being typed.
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _kestovan
    if [ ${#COMPREPLY[@]} -gt 0 ]; then printf '%s\n' "${COMPREPLY[@]}" | sort -u; fi
}

# The options of one help text against the page and the completion; then their values.
check_help() {
    local help=$1 page=$2
    shift 2
    local option
    for option in $(options_in <<<"$help"); do
        in_page "$page" "$option" || fail "$* $option: not in the manual page"
    done
    [ $# -gt 0 ] || return 0
    local expected
    # --split only follows --record.
    expected=$(options_in <<<"$help" | grep -vxF -- --split || true)
    [ "$(offered "$@" -)" = "$expected" ] ||
        fail "completion of '$* -' offers: $(offered "$@" - | tr '\n' ' ')"
    local words word offer
    while read -r option words; do
        offer=$(offered "$@" "$option" "")
        for word in ${words//|/ }; do
            # Placeholders (PATH, N) and the elision of a long list are no words to offer.
            [[ $word =~ ^[A-Z.]+$ ]] && continue
            grep -qxF -- "$word" <<<"$offer" || fail "completion of '$* $option' lacks $word"
        done
    done < <(choices_in <<<"$help")
}

program_help=$("$kestovan" --help)
kestovan_text=$(page_text "$kestovan_page")
check_help "$program_help" "$kestovan_text" kestovan
commands=$(sed -n '/^Commands:/,/^$/s/^  \([a-z]\+\) .*/\1/p' <<<"$program_help")
[ -n "$commands" ] || fail "kestovan --help lists no commands"
[ "$(offered kestovan "")" = "$(sort <<<"$commands")" ] ||
    fail "completion of 'kestovan' offers: $(offered kestovan "" | tr '\n' ' ')"
for command in $commands; do
    in_page "$kestovan_text" "kestovan $command" || fail "kestovan $command: not in the manual page"
    check_help "$("$kestovan" "$command" --help)" "$kestovan_text" kestovan "$command"
done

# Options that those typed exclude are not offered; those that need another follow it.
offers() {  # option words...
    local option=$1
    shift
    grep -qxF -- "$option" <<<"$(offered "$@")"
}
while read -r expect option words; do
    # shellcheck disable=SC2086 # the words of a command line
    if [ "$expect" = offered ]; then
        offers "$option" $words - || fail "completion of '$words -' lacks $option"
    else
        ! offers "$option" $words - || fail "completion of '$words -' offers $option"
    fi
done <<'LINES'
offered --split kestovan read --record logs
offered --split kestovan scan --plot p.svg --record logs
missing --split kestovan read -o x.csv
missing --output kestovan read --record logs
missing -o kestovan scan --record logs
missing --record kestovan read --output x.csv
missing --duration kestovan read --count 5
missing --duration kestovan scan --scans 5
missing --count kestovan read --duration 5m
missing --scans kestovan scan --duration 5m
missing --unipolar kestovan read --bipolar
missing --bipolar kestovan scan --unipolar
offered --duration kestovan read --bipolar
offered --channel kestovan --simulate read
offered --channel kestovan --port /dev/ttyUSB0 --com1 = /dev/ttyS0 read
offered --a kestovan --baud 300 dac
missing --record kestovan --port /dev/ttyUSB0
missing --version kestovan --quiet
missing --port kestovan --list-ports
offered --port kestovan --simulate
LINES
# A command may follow the options, but not the program's own.
[ "$(offered kestovan --simulate --port /dev/ttyUSB0 "")" = "$(sort <<<"$commands")" ] ||
    fail "completion of 'kestovan --simulate --port PATH' offers: $(offered kestovan --simulate --port /dev/ttyUSB0 "" | tr '\n' ' ')"
[ -z "$(offered kestovan --record logs "")" ] || fail "completion offers a command after --record"
# After --port: the devices the program lists, and the two port names.
listed=$( (
    "$kestovan" --list-ports
    printf '%s\n' COM1: COM2:
) | sort -u)
[ "$(offered kestovan read --port "")" = "$listed" ] ||
    fail "completion of 'kestovan read --port' offers: $(offered kestovan read --port "" | tr '\n' ' ')"

check_help "$("$t417sim" --help)" "$(page_text "$t417sim_page")"
exit $failed
