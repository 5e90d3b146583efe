// t417sim: a simulated T417 module on a pseudo-terminal. Prints the device path, then serves
// until SIGINT or SIGTERM.

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

#include "pty_host.h"

namespace {

std::atomic<kestovan::sim::PtyHost*> serving{nullptr};

extern "C" void on_signal(int) {
    if (kestovan::sim::PtyHost* host = serving.load()) host->request_stop();
}

const char usage[] =
    "Usage: t417sim [fault switches]\n"
    "Serves a simulated T417 module on a pseudo-terminal: prints the device path on one line,\n"
    "then answers on it until SIGINT or SIGTERM.\n"
    "\n"
    "  --help              this text\n"
    "  --silent            answer nothing at all\n"
    "  --wrong-rate-echo   echo another rate index than the one requested\n"
    "  --wrong-read-back   read the mode registers back with the middle byte changed\n"
    "  --wrong-token       start replies to requests with a wrong token\n"
    "  --wrong-echo        answer every test byte of the echo phase with 0\n"
    "  --bad-checksum      send a checksum reply one more than the sum\n";

bool apply_switch(const std::string& arg, kestovan::sim::Faults& faults) {
    if (arg == "--silent") {
        faults.silent = true;
    } else if (arg == "--wrong-rate-echo") {
        faults.wrong_rate_echo = true;
    } else if (arg == "--wrong-read-back") {
        faults.wrong_read_back = true;
    } else if (arg == "--wrong-token") {
        faults.wrong_token = true;
    } else if (arg == "--wrong-echo") {
        faults.wrong_echo = true;
    } else if (arg == "--bad-checksum") {
        faults.bad_checksum = true;
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    kestovan::sim::Faults faults;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (!apply_switch(arg, faults)) {
            std::fprintf(stderr, "t417sim: unknown option %s (try --help)\n", arg.c_str());
            return 2;
        }
    }
    try {
        kestovan::sim::PtyHost host(faults);
        serving.store(&host);
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        std::printf("%s\n", host.slave_path().c_str());
        std::fflush(stdout);
        host.run();
        serving.store(nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "t417sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
