/*
 * Checks how parse_command_line reads the --record option. The directory comes either as the next
 * argument or after an equals sign. A missing, empty or misspelt one is a usage error, and the
 * help text must name the option.
 */
#include <gtest/gtest.h>

#include "cli/command_line.h"

namespace kestovan {
namespace {

TEST(RecordOption, TakesTheDirectoryAsTheNextArgumentOrAfterEquals) {
    struct Case {
        std::vector<std::string> args;
        CommandLine::Action action;
        std::string directory;
    } cases[] = {
        {{}, CommandLine::Action::run, ""},
        {{"--record", "data"}, CommandLine::Action::run, "data"},
        {{"--simulate", "--record=/tmp/k r"}, CommandLine::Action::run, "/tmp/k r"},
        {{"--record"}, CommandLine::Action::usage_error, ""},
        {{"--record="}, CommandLine::Action::usage_error, ""},
        {{"--record", ""}, CommandLine::Action::usage_error, ""},
        {{"--recording"}, CommandLine::Action::usage_error, ""},
    };
    for (const auto& c : cases) {
        CommandLine line = parse_command_line(c.args);
        // Streams the last argument so a failing case can be told apart; the first case has no
        // arguments, so nothing is streamed.
        EXPECT_EQ(line.action, c.action) << (c.args.empty() ? "" : c.args.back());
        // A usage error's directory is not checked, so only runs compare it.
        if (c.action == CommandLine::Action::run) {
            EXPECT_EQ(line.record_directory, c.directory);
        }
    }
    EXPECT_NE(parse_command_line({"--help"}).help.find("--record DIR"), std::string::npos);
}

}  // namespace
}  // namespace kestovan
