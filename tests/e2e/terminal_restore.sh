#!/usr/bin/env bash
# The real terminal: the first screen in an 80x25 pane, the notice while the window is too
# small, and a terminal given back as it was found however the program is ended, with the
# program's last screen in view and the shell's prompt below it.
# Usage: terminal_restore.sh KESTOVAN T417SIM
# shellcheck source=lib.sh disable=SC2119
source "$(dirname "$0")/lib.sh"
kestovan=$(realpath "$1")  # the pane runs in a folder of its own

first_screen="Unable to read KESTOVAN.CFG file, press any key to continue"
notice="KESTOVAN needs an 80x25 terminal; this one is 80x24"

# Checks that the pane is back at the shell in the state it was before the program started, below
# the program's last screen (its first here).
expect_terminal_restored() {
    local how=$1
    [ "$(term_format '#{alternate_on}')" = 0 ] || term_fail "$how: still on the alternate screen"
    [ "$(term_format '#{cursor_flag}')" = 1 ] || term_fail "$how: the cursor is still hidden"
    [ "$(term_format '#{keypad_cursor_flag}#{keypad_flag}')" = 00 ] ||
        term_fail "$how: the keypad is still in application mode"
    [ "$(term_stty_after)" = "$(term_stty_before)" ] ||
        term_fail "$how: terminal modes not restored: $(term_stty_after) instead of $(term_stty_before)"
    # The last screen stays, the prompt on the row below it (below the shell's word on a crash);
    # the shell echoes and answers.
    term_wait_for_line "e2e$"
    term_expect_row 1 "$first_screen"
    local prompt_row
    prompt_row=$(term_screen | grep -nx 'e2e\$' | head -n 1 | cut -d : -f 1)
    case $prompt_row in
    2) ;;
    3) [ -n "$(term_row 2)" ] || term_fail "$how: a blank row between the last screen and the prompt" ;;
    *) term_fail "$how: the prompt is on row $prompt_row, not below the last screen" ;;
    esac
    # shellcheck disable=SC2016 # the shell in the pane expands it
    term_type 'echo $((6 * 7))'
    term_keys Enter
    term_wait_for "echo \$((6 * 7))"
    term_wait_for_line "42"
}

# Without a terminal the program says so once, in one line, and ends with status 1.
set +e
complaint=$("$kestovan" </dev/null 2>&1 >/dev/null)
status=$?
set -e
[ "$complaint" = "kestovan: standard input and output must both be a terminal" ] ||
    term_fail "without a terminal: \"$complaint\""
[ "$status" = 1 ] || term_fail "without a terminal: exit status $status, expected 1"

# The window shrinks below 80x25 and grows back while the program waits for a key.
term_start "$kestovan"
term_wait_for "$first_screen"
# The main screen, which keeps the last screen when the program ends.
[ "$(term_format '#{alternate_on}#{keypad_cursor_flag}')" = 01 ] ||
    term_fail "the program runs on the alternate screen or without keypad mode"
term_resize 80 24
term_wait_for "$notice"
term_wait_gone "$first_screen"
term_resize 80 25
term_wait_for "$first_screen"
term_wait_gone "KESTOVAN needs"
# The text ends with a line end: the terminal's cursor stands where the screen's does.
[ "$(term_char 1 1)$(term_char 1 8)" = "Ut" ] || term_fail "the first screen is not at the top left"
[ "$(term_format '#{cursor_y},#{cursor_x}')" = 1,0 ] ||
    term_fail "cursor at $(term_format '#{cursor_y},#{cursor_x}') (0-based), not at row 2, column 1"

# Keys that "press any key" once missed: each ends the wait, and the one press leaves nothing
# behind that the menu would take as a key of its own.
for key in Tab F12 C-a é; do
    term_start "$kestovan"
    term_wait_for "$first_screen"
    if [ "$key" = é ]; then term_type é; else term_keys "$key"; fi
    term_wait_for "SERIAL COMMUNICATION  MENU" 5
    term_keys 1
    term_wait_for "1) Baud Rate              4800" 5
done

# Every way of ending the program from outside, with the status a shell then reports (128 + the
# signal's number): the signals that would terminate end it through its normal unwinding, a
# crash and the signals that would dump core through the handler.
while read -r how; do
    term_start "$kestovan"
    term_wait_for "$first_screen"
    case $how in
    signal:*)
        kill -s "${how#signal:}" "$(term_pid)"
        expected=$((128 + $(kill -l "${how#signal:}")))
        ;;
    key:C-c)
        term_keys C-c
        expected=130
        ;;
    esac
    status=$(term_status)
    [ "$status" = "$expected" ] || term_fail "$how: exit status $status, expected $expected"
    expect_terminal_restored "$how"
done <<'EOF'
signal:TERM
signal:HUP
signal:INT
key:C-c
signal:SEGV
signal:ABRT
signal:USR1
signal:USR2
signal:ALRM
signal:PWR
signal:XCPU
signal:RTMIN
EOF

echo "PASS"
