// t417sim: a simulated T417 module on a pseudo-terminal. Prints the device path, then serves
// until SIGINT or SIGTERM; SIGUSR1 prints the conversions served so far.

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pty_host.h"
#include "simulation_switches.h"

namespace {

// Takes the signals in a thread of their own, so nothing runs inside a signal handler: SIGUSR1
// prints one line "conversions N", SIGINT and SIGTERM end the serving.
void answer_signals(const sigset_t& signals, kestovan::sim::PtyHost& host) {
    for (;;) {
        int signal = 0;
        if (::sigwait(&signals, &signal) != 0) continue;
        if (signal == SIGUSR1) {
            std::printf("conversions %" PRIu64 "\n", host.conversions_served());
            std::fflush(stdout);
        } else {
            host.request_stop();
            return;
        }
    }
}

const char usage[] =
    "Usage: t417sim [switches]\n"
    "Serves a simulated T417 module on a pseudo-terminal: prints the device path on one line,\n"
    "then answers on it until SIGINT or SIGTERM. On SIGUSR1 it prints one line\n"
    "\"conversions N\": the conversion replies served so far.\n"
    "\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "  --trace-sent FILE   write a line \"SECONDS BYTE\" to FILE for every byte the module\n"
    "                      sends, stamped when it is written to the line (CLOCK_MONOTONIC);\n"
    "                      a byte the line lost has the line \"SECONDS BYTE lost\"\n"
    "  --line-buffer N     the line holds at most N bytes the program has not read; the\n"
    "                      module's bytes beyond them are lost, as a serial port's\n"
    "                      receiver overruns (without it the module waits for the program)\n";

// One line per byte, stamped as it becomes readable on the slave side, with the clock other
// programs on the machine can read too: a benchmark compares the stamps with the times the
// program on the other end shows the bytes.
void trace_sent(std::FILE* trace, const char* bytes, size_t count, const char* mark = "") {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    for (size_t i = 0; i < count; ++i) {
        std::fprintf(trace, "%lld.%06ld %u%s\n", static_cast<long long>(now.tv_sec),
                     now.tv_nsec / 1000, static_cast<unsigned char>(bytes[i]), mark);
    }
    std::fflush(trace);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> switches;
    std::FILE* trace = nullptr;
    size_t line_limit = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(usage, stdout);
            std::fputs(kestovan::sim::simulation_switches_help, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("t417sim %s\n", KESTOVAN_VERSION);
            return 0;
        }
        if (arg == "--trace-sent" && i + 1 < argc) {
            trace = std::fopen(argv[++i], "w");
            if (trace == nullptr) {
                std::fprintf(stderr, "t417sim: cannot write %s\n", argv[i]);
                return 2;
            }
            continue;
        }
        if (arg == "--line-buffer" && i + 1 < argc) {
            char* end = nullptr;
            long bytes = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || bytes < 1) {
                std::fprintf(stderr, "t417sim: --line-buffer takes a number of bytes\n");
                return 2;
            }
            line_limit = static_cast<size_t>(bytes);
            continue;
        }
        switches.push_back(arg);
    }
    kestovan::sim::SimulationSetup setup;
    if (std::optional<std::string> why =
            kestovan::sim::apply_simulation_switches(switches, setup)) {
        std::fprintf(stderr, "t417sim: %s (try --help)\n", why->c_str());
        return 2;
    }
    // Blocked in every thread, so only the signal thread's sigwait() receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        kestovan::sim::PtyHost host(setup);
        if (trace != nullptr) {
            host.on_sent(
                [trace](const char* bytes, size_t count) { trace_sent(trace, bytes, count); });
            host.on_lost([trace](const char* bytes, size_t count) {
                trace_sent(trace, bytes, count, " lost");
            });
        }
        host.set_line_limit(line_limit);
        std::printf("%s\n", host.slave_path().c_str());
        std::fflush(stdout);
        std::thread signal_thread([&signals, &host] { answer_signals(signals, host); });
        host.run();
        // The serving may also end on its own (the line failed): end the signal thread too.
        pthread_kill(signal_thread.native_handle(), SIGTERM);
        signal_thread.join();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "t417sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
