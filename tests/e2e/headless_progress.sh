#!/usr/bin/env bash
# The progress line of `read` when standard error is a terminal (a tmux pane), rows going to a
# file: one line drawn over in place, with the readings so far, their rate, the elapsed time, the
# last volts and the time left, ended when the run ends so the shell starts on a line of its own.
# With --quiet the terminal stays empty, and the rows are the same; rows going to the terminal
# get no progress line among them.
# Usage: headless_progress.sh KESTOVAN
source "$(dirname "$0")/lib.sh"
kestovan=$(realpath "$1")  # the pane runs in a folder of its own
check_rows=$(realpath "$(dirname "$0")/check_rows.py")

# No KESTOVAN.CFG in the pane's folder: one note before the progress line.
config_note="kestovan: KESTOVAN.CFG not found: the built-in settings"
progress='^[0-9]+ readings, [0-9]+\.[0-9]/s, 00:00:[0-9]{2}, last +-?[0-9]*\.[0-9]{6} V, 00:00:[0-9]{2} left$'
readings=1500

# The pane's rows below the line the pane's runner writes first.
output_rows() { term_screen | sed -e '0,/^e2e: the command starts$/d' -e '/^e2e\$/,$d'; }
progress_shown() { output_rows | grep -qE "$progress"; }

term_start "$kestovan" read --simulate --rate 1027.96 --count "$readings" -o "$E2E_WORK/rows.csv"
E2E_WAIT=20 e2e_poll progress_shown || term_fail "no progress line"
status=$(term_status 30)
[ "$status" = 0 ] || term_fail "exit status $status"
term_wait_for_line "e2e$"
# The note, then one progress line drawn over in place, ended by a line end: nothing of the
# earlier drawings is left beside it.
rows=$(output_rows | sed '/^$/d')
[ "$(sed -n 1p <<<"$rows")" = "$config_note" ] || term_fail "the note is not first"
[ "$(wc -l <<<"$rows")" = 2 ] && sed -n 2p <<<"$rows" | grep -qE "$progress" ||
    term_fail "not one progress line below the note"
python3 "$check_rows" readout "$E2E_WORK/rows.csv" --rows "$readings"

term_start "$kestovan" read --simulate --rate 1027.96 --count 20 --quiet -o "$E2E_WORK/quiet.csv"
status=$(term_status 30)
[ "$status" = 0 ] || term_fail "--quiet: exit status $status"
term_wait_for_line "e2e$"
[ -z "$(output_rows | sed '/^$/d')" ] || term_fail "--quiet wrote to the terminal"
python3 "$check_rows" readout "$E2E_WORK/quiet.csv" --rows 20
# Rows going to the terminal show themselves: no progress line among them.
term_start "$kestovan" read --simulate --rate 1027.96 --count 30
status=$(term_status 30)
[ "$status" = 0 ] || term_fail "rows to the terminal: exit status $status"
term_wait_for_line "e2e$"
! term_screen | grep -q 'readings, ' || term_fail "a progress line among the rows"
# The rows are longer than the pane is wide: the last one ends with averaging 1 and DAC 0, and
# the line on how the run ended follows it.
term_screen | grep -B 1 '^# end ' | head -n 1 | grep -qE ',1,0$' ||
    term_fail "the line before the end line on the terminal is not the end of a row"
echo "headless_progress: ok"
