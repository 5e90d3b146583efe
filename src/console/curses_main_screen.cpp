// In a file of its own: the header of the terminal descriptions names every capability by a macro
// (columns, lines, bell ...), which would rename half the terminal's code.
#include "console/curses_main_screen.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace kestovan {

void forget_entering_the_alternate_screen() {
    enter_ca_mode = nullptr;
}

void forget_leaving_the_alternate_screen() {
    exit_ca_mode = nullptr;
}

}  // namespace kestovan
