/*
 * Builds a throwaway /dev and /sys tree under a fresh temporary folder and checks what
 * list_serial_ports reports from it. The fixture's file, folder and link helpers lay out device
 * nodes, sysfs entries and by-id symlinks under root_, and TearDown removes the whole tree after
 * each test. The probe lambda stands in for opening a UART: it records every path it is asked
 * about and gives the answer, so a test checks both the listing and which devices were probed, in
 * order.
 */
#include "link/port_list.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace kestovan {
namespace {

namespace fs = std::filesystem;

class PortListTree : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "port-list-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in the string's own buffer, so afterwards pattern
        // holds the name of the folder it created.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    void file(const std::string& path) {
        fs::create_directories((root_ / path).parent_path());
        // A single newline is enough to make a plain file the lister can find.
        std::ofstream(root_ / path).put('\n');
    }
    void folder(const std::string& path) { fs::create_directories(root_ / path); }
    void link(const std::string& path, const std::string& target) {
        fs::create_directories((root_ / path).parent_path());
        fs::create_symlink(target, root_ / path);
    }

    fs::path root_;
};

TEST_F(PortListTree, ListsStableNamesAdaptersAndOnlyTheUartsThatAreThere) {
    file("dev/ttyUSB10");
    file("dev/ttyUSB2");
    file("dev/ttyACM0");
    file("dev/ttyUSBx");
    file("dev/tty0");
    for (const char* n : {"ttyS0", "ttyS1", "ttyS2", "ttyS10", "ttySAC0"})
        file("dev/" + std::string(n));
    // The target is relative to dev/serial/by-id, so going up two levels lands on dev/ttyUSB10
    // inside the tree.
    link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0", "../../ttyUSB10");
    link("dev/serial/by-id/usb-Arduino_Uno_75830-if00", "../../ttyACM0");
    // sysfs has hardware behind ttyS0, ttyS1 and ttyS10; the UART answers on ttyS1 and ttyS10.
    for (const char* n : {"ttyS0", "ttyS1", "ttyS10"})
        folder("sys/class/tty/" + std::string(n) + "/device");
    folder("sys/class/tty/ttyS2");

    std::vector<std::string> probed;
    auto probe = [&](const std::string& path) {
        probed.push_back(path);
        return path != (root_ / "dev/ttyS0").string();
    };
    // Paths come back with root_ replaced by a leading slash: by-id links first, then ttyUSB in
    // numeric order (2 before 10), then ttyACM, then the ttyS ports whose probe succeeded;
    // ttyUSBx, tty0, ttySAC0 and ttyS2 (no device folder) never appear.
    EXPECT_EQ(list_serial_ports(root_, probe),
              (std::vector<std::string>{
                  "/dev/serial/by-id/usb-Arduino_Uno_75830-if00 -> /dev/ttyACM0",
                  "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0 -> /dev/ttyUSB10",
                  "/dev/ttyUSB2",
                  "/dev/ttyUSB10",
                  "/dev/ttyACM0",
                  "/dev/ttyS1",
                  "/dev/ttyS10",
              }));
    // Only ttyS names with a sysfs device folder reach the probe, as full paths under root_ and in
    // numeric order.
    EXPECT_EQ(probed, (std::vector<std::string>{(root_ / "dev/ttyS0").string(),
                                                (root_ / "dev/ttyS1").string(),
                                                (root_ / "dev/ttyS10").string()}));
}

TEST_F(PortListTree, EmptyMachineHasNoPorts) {
    EXPECT_TRUE(list_serial_ports(root_, [](const std::string&) { return true; }).empty());
}

}  // namespace
}  // namespace kestovan
