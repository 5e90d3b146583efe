// The serial communication menu, the exit prompts and KESTOVAN.CFG at program start and end.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <unistd.h>

#include <csignal>
#include <string>

#include "app/program_start.h"
#include "support/test_machine.h"

namespace kestovan::testing {
namespace {

// The exact text of the status line shown when KESTOVAN.CFG is missing or rejected. Several tests
// check its presence through showed().
const std::string read_message = "Unable to read KESTOVAN.CFG file, press any key to continue";

TEST(SerialMenu, FirstStartReportsTheMissingFileThenShowsTheMenu) {
    TestMachine m;
    m.terminal.press(" ");
    EXPECT_EQ(m.run(), -1);

    ASSERT_GE(m.terminal.screens().size(), 2u);
    // Screen text stores each row as 80 columns plus a newline. The message padded with 21 blanks
    // fills the row, and those 81 characters start the first screen.
    EXPECT_EQ(m.terminal.screens().front().substr(0, 81),
              read_message + std::string(21, ' ') + "\n");
    EXPECT_EQ(m.at(6, 22, 26), "SERIAL COMMUNICATION  MENU");
    EXPECT_EQ(m.row(10),
              std::string(19, ' ') + "1) Baud Rate              9600" + std::string(31, ' '));
    EXPECT_EQ(m.row(12),
              std::string(19, ' ') + "2) Serial port            COM1:" + std::string(30, ' '));
    EXPECT_EQ(m.row(14),
              std::string(19, ' ') + "3) Input buffer           512  bytes" + std::string(25, ' '));
    EXPECT_EQ(m.at(16, 20, 27), "4) Serial check            ");
    EXPECT_EQ(m.at(18, 16, 12), "Enter) Start");
    EXPECT_EQ(m.at(20, 18, 17), "Esc) Exit program");
    // Every row that holds no menu text must be fully blank.
    for (int r : {1, 2, 3, 4, 5, 7, 8, 9, 11, 13, 15, 17, 19, 21, 22, 23, 24, 25})
        EXPECT_EQ(m.row(r), std::string(80, ' ')) << "row " << r;
}

TEST(SerialMenu, KeyOneStepsTheRateAndComesBackAfterSix) {
    // The sixth press wraps from 300 back to 9600. "600 " and "300 " check that the fourth column
    // is cleared when a shorter rate replaces a longer one.
    const char* rates[] = {"9600", "4800", "2400", "1200", "600 ", "300 ", "9600"};
    for (int presses = 0; presses <= 6; ++presses) {
        TestMachine m;
        m.terminal.press(" " + std::string(presses, '1'));
        m.run();
        EXPECT_EQ(m.at(10, 46, 4), rates[presses]) << presses << " presses";
    }
}

TEST(SerialMenu, KeyTwoSwapsThePortAndTurnsAnyOtherNameIntoCom1) {
    struct Case {
        // An empty keys entry shows what the file's name looks like before any key. A name other
        // than COM1: or COM2: is shown unchanged until key 2 replaces it with COM1:.
        std::string file_port, keys, shown;
    } cases[] = {
        {"COM1:", "2", "COM2:"}, {"COM1:", "22", "COM1:"}, {"COM2:", "2", "COM1:"},
        {"COM7:", "", "COM7:"},  {"COM7:", "2", "COM1:"},
    };
    for (const auto& c : cases) {
        TestMachine m;
        // The port name is the quoted third field of the second CRLF line. The other values stay
        // fixed across cases.
        m.write_file("KESTOVAN.CFG",
                     "0,135,161,7,0,0\r\n0,0,\"" + c.file_port +
                         "\",512,1,0,1,10,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,1,0,0\r\n");
        m.terminal.press(c.keys);
        m.run();
        // A file is present, so no read message appears and the menu shows directly.
        EXPECT_FALSE(m.terminal.showed(read_message));
        EXPECT_EQ(m.at(12, 46, 5), c.shown) << c.file_port << " after '" << c.keys << "'";
    }
}

// The port name ends row 12, which has room from column 46 to 80: a longer name from the file
// is a read failure, and the menu never writes past the row.
TEST(SerialMenu, APortNameLongerThanItsRowIsNotShownOrKept) {
    struct Case {
        std::size_t length;
        bool read_message;
        std::string shown;
    } cases[] = {
        {35, false, std::string(35, 'P')},
        {36, true, "COM1:" + std::string(30, ' ')},
        {10000, true, "COM1:" + std::string(30, ' ')},
    };
    for (const auto& c : cases) {
        TestMachine m;
        m.write_file("KESTOVAN.CFG",
                     "0,135,161,7,0,0\r\n0,0,\"" + std::string(c.length, 'P') +
                         "\",512,1,0,1,10,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,1,0,0\r\n");
        m.terminal.press(" ");
        m.run();
        EXPECT_EQ(m.terminal.showed(read_message), c.read_message) << c.length;
        EXPECT_EQ(m.at(12, 46, 35), c.shown) << c.length;
        EXPECT_EQ(m.row(13), std::string(80, ' ')) << c.length;
    }

    // A name set in memory bypasses the file check. serial_menu must still cut it at column 80
    // rather than wrap it onto row 13.
    TestMachine m;
    m.load_first_start_settings();
    m.program.port_name = std::string(100, 'P');
    m.perform([](Program& p) { serial_menu(p); });
    EXPECT_EQ(m.row(12),
              std::string(19, ' ') + "2) Serial port            " + std::string(35, 'P'));
    EXPECT_EQ(m.row(13), std::string(80, ' '));
}

TEST(SerialMenu, BufferSizeTakesOnlyOneTo32767RoundedHalfToEven) {
    struct Case {
        std::string typed;
        // The cases trace the rules. 0.5 rounds to 0 and 32768 exceeds 32767, so both keep 512.
        // 2.5 rounds to 2 and 3.5 to 4, half to even. An empty line also keeps 512.
        std::string shown;  // columns 45 on of row 14
    } cases[] = {
        {"0.5", " 512  bytes"},     {"0", " 512  bytes"}, {"32768", " 512  bytes"},
        {"-3", " 512  bytes"},      {"2.5", " 2  bytes"}, {"3.5", " 4  bytes"},
        {"32767", " 32767  bytes"}, {"1", " 1  bytes"},   {"", " 512  bytes"},
    };
    for (const auto& c : cases) {
        TestMachine m;
        // The leading space dismisses the missing-file message and 3 opens the buffer prompt.
        m.terminal.press(" 3" + c.typed + "\r");
        m.run();
        EXPECT_EQ(m.at(14, 45, static_cast<int>(c.shown.size())), c.shown) << "typed " << c.typed;
    }
}

TEST(SerialMenu, BufferSizePromptSitsOnTheStatusLineAndAsksAgainForText) {
    TestMachine m;
    m.terminal.press(" 3");
    m.run();
    EXPECT_EQ(m.row(25), "            Buffer size (bytes) 1-32767? " + std::string(39, ' '));

    // A line that is not a number, and one too large for single precision, are asked again on
    // the status line, the typed text gone; the messages stand on the rows above it, which
    // scroll up (the menu's last item moves up with them).
    TestMachine again;
    // "12x" is not a number. A single message line scrolls the rows up once, so the Esc item moves
    // from row 20 to row 19.
    again.terminal.press(" 312x\r");
    again.run();
    EXPECT_EQ(again.rows(19, 25),
              "                 Esc) Exit program\n"
              "\n\n\n\n"
              "Redo from start\n"
              "            Buffer size (bytes) 1-32767?");

    TestMachine overflow;
    // 1E39 exceeds single precision. Two message lines scroll twice, which puts the Esc item on
    // row 18.
    overflow.terminal.press(" 31E39\r");
    overflow.run();
    EXPECT_EQ(overflow.rows(18, 25),
              "                 Esc) Exit program\n"
              "\n\n\n\n"
              "Overflow\n"
              "Redo from start\n"
              "            Buffer size (bytes) 1-32767?");

    TestMachine corrected;
    // The typed 559 loses two characters to the backspaces, and 2 follows the remaining 5, giving
    // 52.
    corrected.terminal.press(" 3559\b\b2\r");
    corrected.run();
    EXPECT_EQ(corrected.at(14, 45, 10), " 52  bytes");
}

TEST(SerialMenu, LettersOnlyRedrawTheMenu) {
    TestMachine m;
    // None of these keys is a menu key, so the rate stays at 9600 and the menu is simply drawn
    // again.
    m.terminal.press(" ayQ\t");
    m.run();
    EXPECT_EQ(m.at(10, 46, 4), "9600");
    EXPECT_EQ(m.at(6, 22, 26), "SERIAL COMMUNICATION  MENU");
}

TEST(ExitPrompts, YesYesSavesTheFirstStartFileAndExitsWithStatusZero) {
    // Lower case is accepted. In the third case, x at the save prompt and q at the exit prompt are
    // passed over without answering.
    for (const char* keys : {" \x1bYY", " \x1byy", " \x1bxYqY"}) {
        TestMachine m;
        m.terminal.press(keys);
        EXPECT_EQ(m.run(), 0);
        EXPECT_EQ(m.read_file("KESTOVAN.CFG"), first_start_file) << keys;
        EXPECT_EQ(m.at(12, 20, 21), "EXIT PROGRAM ? (Y/N) ");
    }
}

TEST(ExitPrompts, NoNoReturnsToTheMenuWithNothingWritten) {
    TestMachine m;
    // Declining both prompts returns to the menu.
    m.terminal.press(" \x1bnn");
    EXPECT_EQ(m.run(), -1);
    EXPECT_TRUE(m.terminal.showed("SAVE CONFIGURATION DATA ? (Y/N) "));
    EXPECT_TRUE(m.terminal.showed("EXIT PROGRAM ? (Y/N) "));
    EXPECT_EQ(m.at(6, 22, 26), "SERIAL COMMUNICATION  MENU");
    EXPECT_FALSE(std::filesystem::exists(m.directory.path() / "KESTOVAN.CFG"));
}

TEST(ExitPrompts, ChangedSettingsAreSavedAndReadAtTheNextStart) {
    TestMachine m;
    m.terminal.press(
        " 1123"
        "2048\r"
        "\x1bYY");
    ASSERT_EQ(m.run(), 0);
    std::string file = m.read_file("KESTOVAN.CFG");
    // 2400 is third in the rate order 9600, 4800, 2400, so the file stores its index as 2.
    EXPECT_NE(file.find("0,2,\"COM2:\",2048,"), std::string::npos) << file;

    // A fresh state with the same directory makes the program read the file it just wrote.
    m.program.state() = ProgramState{};  // the next start of the program
    m.run();
    EXPECT_EQ(m.at(10, 46, 4), "2400");
    EXPECT_EQ(m.at(12, 46, 5), "COM2:");
    EXPECT_EQ(m.at(14, 45, 12), " 2048  bytes");
}

// A save that cannot complete must leave the file that was there.
class FailingSave : public ::testing::Test {
  protected:
    void limit(int resource, rlim_t value) {
        rlimit old{};
        getrlimit(resource, &old);
        saved_.push_back({resource, old});
        rlimit lowered = old;
        // Only the soft limit is lowered, and the old pair is kept so that TearDown can put it
        // back.
        lowered.rlim_cur = value;
        setrlimit(resource, &lowered);
    }
    void TearDown() override {
        // Restoring the saved limits and the default SIGXFSZ action keeps the lowered limits from
        // reaching later tests.
        for (auto& [resource, old] : saved_) setrlimit(resource, &old);
        saved_.clear();
        std::signal(SIGXFSZ, SIG_DFL);
    }
    std::vector<std::pair<int, rlimit>> saved_;
    // Every setting differs from the first-start file (rate, port, buffer and timing). Any
    // rewrite, even a partial one, would change the bytes.
    const std::string old_file =
        "0,135,161,3,0,0\r\n0,1,\"COM2:\",999,1,0,1,10.00064,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,1,0,"
        "0\r\n";
};

TEST_F(FailingSave, WhenTheNewFileCannotBeWrittenTheOldOneStaysByteForByte) {
    TestMachine m;
    m.write_file("KESTOVAN.CFG", old_file);
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of ending the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    limit(RLIMIT_FSIZE, 16);  // the record is longer than that
    m.terminal.press("1\x1bY YY");
    EXPECT_EQ(m.run(), 0);
    EXPECT_TRUE(m.terminal.showed("Unable to save KESTOVAN.CFG file, press any key to continue"));
    EXPECT_EQ(m.read_file("KESTOVAN.CFG"), old_file);
    // Only KESTOVAN.CFG remains, so nothing written during the failed save is left in the
    // directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m.directory.path()),
                            std::filesystem::directory_iterator{}),
              1);
}

TEST_F(FailingSave, WhenTheNewFileCannotBeCreatedTheOldOneStaysByteForByte) {
    TestMachine m;
    m.write_file("KESTOVAN.CFG", old_file);
    double t = m.clock.absolute();
    m.terminal.press("1\x1b");
    // No descriptor is left for the new file once the file has been read.
    m.clock.schedule(t + 1, [&] {
        // dup returns the lowest free descriptor. With the limit set to that number, no further
        // descriptor can be opened.
        int lowest_free = dup(0);
        close(lowest_free);
        limit(RLIMIT_NOFILE, static_cast<rlim_t>(lowest_free));
    });
    m.terminal.press_at(t + 2, "Y ");
    // The limits come back before the final Y, so the exit itself can proceed.
    m.clock.schedule(t + 3, [&] { TearDown(); });
    m.terminal.press_at(t + 4, "Y");
    EXPECT_EQ(m.run(), 0);
    EXPECT_TRUE(m.terminal.showed("Unable to save KESTOVAN.CFG file, press any key to continue"));
    EXPECT_EQ(m.read_file("KESTOVAN.CFG"), old_file);
}

}  // namespace
}  // namespace kestovan::testing
