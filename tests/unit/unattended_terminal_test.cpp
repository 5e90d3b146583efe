// The console of a command without a screen: the signals that stop a run reach it through
// read_keys, one TerminateRequest each, and wake the program's waits.

#include "console/unattended_terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace kestovan {
namespace {

bool readable(int fd) {
    struct pollfd p {
        fd, POLLIN, 0
    };
    return ::poll(&p, 1, 0) == 1;
}

int status_of(UnattendedTerminal& terminal) {
    std::string keys;
    try {
        terminal.read_keys(keys);
    } catch (const TerminateRequest& request) {
        return request.status;
    }
    return 0;
}

TEST(UnattendedTerminal, EachStopSignalIsOneTerminateRequest) {
    UnattendedTerminal terminal;
    EXPECT_FALSE(readable(terminal.wait_handle()));
    EXPECT_EQ(status_of(terminal), 0);

    std::raise(SIGTERM);
    EXPECT_TRUE(readable(terminal.wait_handle()));
    EXPECT_EQ(status_of(terminal), 128 + SIGTERM);
    EXPECT_EQ(status_of(terminal), 0) << "raised once";
    EXPECT_FALSE(readable(terminal.wait_handle()));

    std::raise(SIGHUP);
    EXPECT_EQ(status_of(terminal), 128 + SIGHUP);
}

// SIGQUIT and SIGALRM stop a run as SIGTERM does; SIGUSR1 only asks for a progress line.
TEST(UnattendedTerminal, QuitAndAlarmStopARunAndUser1AsksForProgress) {
    UnattendedTerminal terminal;
    std::raise(SIGQUIT);
    EXPECT_EQ(status_of(terminal), 128 + SIGQUIT);
    std::raise(SIGALRM);
    EXPECT_EQ(status_of(terminal), 128 + SIGALRM);

    EXPECT_FALSE(terminal.take_progress_request());
    std::raise(SIGUSR1);
    std::raise(SIGUSR1);
    EXPECT_TRUE(readable(terminal.wait_handle())) << "it wakes the waits";
    EXPECT_EQ(status_of(terminal), 0) << "the run goes on";
    EXPECT_FALSE(readable(terminal.wait_handle()));
    EXPECT_TRUE(terminal.take_progress_request());
    EXPECT_FALSE(terminal.take_progress_request()) << "two at once are one line";
}

// The third signal is the program's to handle, as the first two; only a fourth, for a program
// held up outside its waits, ends the process from the handler.
TEST(UnattendedTerminal, AFourthStopSignalEndsTheProcess) {
    {
        UnattendedTerminal terminal;
        for (int i = 0; i < 3; ++i) std::raise(SIGTERM);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(status_of(terminal), 128 + SIGTERM);
    }
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        UnattendedTerminal terminal;
        for (int i = 0; i < 4; ++i) std::raise(SIGINT);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
}

// nohup starts a run with SIGHUP ignored, and a script's background job has SIGINT ignored.
TEST(UnattendedTerminal, AStopSignalIgnoredFromTheStartStaysIgnored) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    sigaction(SIGHUP, &ignore, &before);
    {
        UnattendedTerminal terminal;
        std::raise(SIGHUP);
        EXPECT_FALSE(readable(terminal.wait_handle()));
        EXPECT_EQ(status_of(terminal), 0);
        std::raise(SIGTERM);
        EXPECT_EQ(status_of(terminal), 128 + SIGTERM) << "the others still stop the run";
    }
    struct sigaction after {};
    sigaction(SIGHUP, &before, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN) << "still ignored once the terminal is gone";
}

TEST(UnattendedTerminal, AClosedPipeIsAFailedWriteNotASignalThatEndsTheProcess) {
    {
        UnattendedTerminal terminal;
        struct sigaction now {};
        sigaction(SIGPIPE, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
    }
    struct sigaction after {};
    sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL) << "put back as it was";
}

}  // namespace
}  // namespace kestovan
