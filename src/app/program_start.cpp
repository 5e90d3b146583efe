/*
 * Runs the program's outer loop and its serial communication menu. run_program calls program_start
 * again and again; program_start loads the configuration and enters serial_menu, which redraws
 * after every key and never returns on its own. A RestartProgram thrown from anywhere below
 * unwinds to run_program, which closes any recordings and the port and resets the program state
 * before the next pass. ExitProgram, thrown by the exit prompt, carries the exit status out of the
 * loop.
 */
#include "app/program_start.h"

#include <cmath>

#include "config/configuration_file.h"
#include "config/configuration_ranges.h"
#include "console/keys.h"
#include "converter/control_register.h"
#include "link/link.h"
#include "program/enter_number.h"
#include "program/waiting.h"
#include "readout/live_readout.h"
#include "record/recorder.h"
#include "session/sign_on.h"

namespace kestovan {

namespace {
// Key 1 steps baud_index modulo this count, so index 5 wraps to 0; baud_names is indexed by it and
// so needs this many names.
constexpr int baud_rate_count = 6;

void draw_serial_menu(Program& p) {
    Console& c = p.console;
    c.clear_screen();
    c.print_at(6, 22, "SERIAL COMMUNICATION  MENU", Ending::line);
    c.print_at(10, 20, "1) Baud Rate              " + p.baud_names[p.baud_index], Ending::line);
    // The name ends the row: more than fits would wrap onto the rows below.
    c.print_at(12, 20, "2) Serial port            " + p.port_name.substr(0, longest_port_name),
               Ending::stay);
    c.print_at(14, 20, "3) Input buffer          ", Ending::stay);
    c.print_number(int32_t{p.input_buffer_size}, Ending::stay);
    c.print_text(" bytes", Ending::line);
    c.print_at(16, 20, "4) Serial check           ", Ending::line);
    c.print_at(18, 16, "Enter) Start", Ending::stay);
    c.print_at(20, 18, "Esc) Exit program", Ending::stay);
}

void ask_buffer_size(Program& p) {
    p.console.move_cursor(25, 1);
    p.entry_value = static_cast<float>(enter_number(p, "            Buffer size (bytes) 1-32767",
                                                    EntryStyle::ask, NumberType::single));
    // An entry outside 1 to 32767 leaves the buffer size as it was; the bounds also keep the
    // rounded value within int16_t.
    if (p.entry_value >= 1 && p.entry_value <= 32767)
        p.input_buffer_size = static_cast<int16_t>(round_half_even(p.entry_value));
}

void run_serial_check(Program& p) {
    // The flag is raised only around the sign-on, so sign_on can tell a serial check from a normal
    // start, and is lowered once the reset byte has gone.
    p.serial_check_requested = TRUE;
    sign_on(p);
    send_reset_byte(p);
    p.serial_check_requested = FALSE;
}

// Asks until the answer is Y or N.
bool yes_to(Program& p, const char* question) {
    for (;;) {
        p.console.clear_screen();
        p.console.print_at(12, 20, question, Ending::line);
        // Upper-casing lets y and n count too; any other key redraws the question and waits again.
        p.key = upper(wait_key(p));
        if (p.key == "Y") return true;
        if (p.key == "N") return false;
    }
}
}  // namespace

int run_program(Program& p) {
    // The guard closes the port on every way out of run_program, including the return of an exit
    // status.
    struct ClosePortOnExit {
        SerialPort& port;
        ~ClosePortOnExit() { port.close(); }
    } close_port{p.port};
    for (;;) {
        try {
            program_start(p);
        } catch (const RestartProgram&) {
            // What was being recorded is complete before the program begins again.
            if (p.recorder) p.recorder->close_all();
            p.port.close();
            // Every setting goes back to its default; the next program_start reads the
            // configuration again.
            p.state() = ProgramState{};
        } catch (const ExitProgram& e) {
            return e.status;
        }
    }
}

void program_start(Program& p) {
    load_configuration(p);
    serial_menu(p);
}

void serial_menu(Program& p) {
    for (;;) {
        draw_serial_menu(p);
        p.key = wait_key(p);
        if (p.key == "1") {
            p.baud_index = static_cast<int16_t>((p.baud_index + 1) % baud_rate_count);
        } else if (p.key == "2") {
            // Toggles between the two names; a name that is neither becomes COM1:.
            p.port_name = p.port_name == "COM1:" ? "COM2:" : "COM1:";
        } else if (p.key == "3") {
            ask_buffer_size(p);
        } else if (p.key == "4") {
            run_serial_check(p);
        } else if (p.key == enter_key) {
            live_readout(p);
        } else if (p.key == esc_key) {
            exit_prompts(p);
        }
    }
}

void exit_prompts(Program& p) {
    if (yes_to(p, "SAVE CONFIGURATION DATA ? (Y/N) ")) save_configuration(p);
    // ExitProgram{0} unwinds to run_program, which returns 0; answering N returns to the menu.
    if (yes_to(p, "EXIT PROGRAM ? (Y/N) ")) throw ExitProgram{0};
}

}  // namespace kestovan
