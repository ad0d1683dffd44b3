// The connection doctor over the emulated adapters: each situation gets its verdict and names
// its cause.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <ostream>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/RunCommand.h"
#include "support/TempFolder.h"

namespace {

using Result = halvenmark::testing::CommandResult;
using halvenmark::testing::runCommand;

// The doctor under usb-run with OPTIONS; what follows "--doctor-option" goes to the doctor.
Result doctor(std::string options) {
    // Stays empty when the marker is absent, so the doctor then gets no arguments and all of
    // OPTIONS goes to usb-run.
    std::string doctorArgs;
    if (const auto at = options.find("--doctor-option "); at != std::string::npos) {
        // 16 is the length of "--doctor-option " with its space: for "--adapter none
        // --doctor-option --fix", at is 15, so the doctor gets "--fix" and usb-run gets "--adapter
        // none ".
        doctorArgs = options.substr(at + 16);
        options = options.substr(0, at);
    }
    // The bench and doctor macros must be string literals for this adjacent-literal pasting to
    // compile; 2>&1 puts the doctor's error output in result.out too, where the checks look for
    // it.
    return runCommand(HALVENMARK_BENCH " usb-run " + options + " -- " HALVENMARK_DOCTOR " " +
                      doctorArgs + " 2>&1");
}

// One row of the table: what usb-run emulates, the doctor's exit code, its verdict and the
// fragments its report must contain.
struct Situation {
    const char* name;
    std::string options;
    int exitCode;
    // The whole verdict text: the test frames it with the line break before it and the exit line
    // after it.
    std::string verdict;
    // Each fragment is a plain substring, found in any order and anywhere in the output.
    std::vector<std::string> named;  // what the report must say about the cause
};

// Failures name the case, not its bytes.
void PrintTo(const Situation& c, std::ostream* out) {
    *out << c.name;
}

// Every Situation below runs through the same test body.
class DoctorTest : public ::testing::TestWithParam<Situation> {};

TEST_P(DoctorTest, GivesTheVerdictAndNamesTheCause) {
    const Situation& s = GetParam();
    const Result result = doctor(s.options);
    EXPECT_EQ(result.exitCode, s.exitCode) << result.out;
    // The framing makes a verdict that is only the start of the printed one fail, as would any
    // verdict not directly followed by the exit line.
    EXPECT_NE(result.out.find("\nverdict: " + s.verdict + "\nexit: "), std::string::npos)
        << result.out;
    for (const std::string& text : s.named) {
        EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
    }
    // Every fix runs as printed on an installed system: it names no file of the source tree, and
    // the files it names are the system's own or the package's.
    std::istringstream lines(result.out);
    // Every line of the output is scanned; only those containing "fix: " are checked.
    for (std::string line; std::getline(lines, line);) {
        const auto fix = line.find("fix: ");
        if (fix == std::string::npos)
            continue;
        // A command that only looks is a check, never a fix.
        EXPECT_EQ(line.find("lsusb"), std::string::npos) << line;
        // The option named here only inspects the firmware, so it may appear on a check line but
        // never on a fix line.
        EXPECT_EQ(line.find("--check-firmware"), std::string::npos) << line;
        // The offset 5 skips "fix: ". Splitting on whitespace makes tokens such as "&&" or "sudo"
        // pass, since only words with a slash are taken for paths.
        std::istringstream words(line.substr(fix + 5));
        for (std::string word; words >> word;) {
            if (word.find('/') == std::string::npos)
                continue;
            // rfind with position 0 is a starts-with test: a word passes if it starts with one of
            // the two prefixes or is exactly the package's rules file.
            EXPECT_TRUE(word.rfind("/etc/udev/rules.d/", 0) == 0 || word.rfind("/dev/", 0) == 0 ||
                        word == "/usr/lib/udev/rules.d/70-halvenmark-adapters.rules")
                << "a fix names " << word << ": " << line;
        }
    }
}

// Shared by several rows. CbusNotIo appends a clause to it, so its verdict still names the
// programmer that opens.
const std::string kOpensProgrammer =
    "the updater would open the Halvenmark Device Programmer on bus 1 port 1 (serial HM000001)";
const std::string kOpensNone = "the updater would open no adapter";

// The last argument names each instance after Situation::name, so a failure reads as, for example,
// Usb/DoctorTest.GivesTheVerdictAndNamesTheCause/Busy.
INSTANTIATE_TEST_SUITE_P(
    Usb, DoctorTest,
    ::testing::Values(
        Situation{"AnAdapterThatOpens",
                  "",
                  0,
                  kOpensProgrammer,
                  {"adapter: Device Programmer (the updater's first choice)", "opens: yes",
                   "CBUS pin 2: I/O mode", "latency timer: set to 2 ms, reads 2 ms",
                   "Backend: libftdi1"}},
        Situation{"NoPermission",
                  "--usb-fault no-permission",
                  1,
                  kOpensNone,
                  {"no permission to open its device node /dev/bus/usb/001/002", "mode 0444",
                   "fix: sudo udevadm control --reload-rules && sudo udevadm trigger"}},
        Situation{"Busy",
                  "--usb-fault busy",
                  1,
                  kOpensNone,
                  {"another program has claimed it", "fix: close "}},
        Situation{"KernelDriver",
                  "--usb-fault kernel-driver",
                  0,
                  kOpensProgrammer,
                  {"the kernel's serial driver ftdi_sio holds it: libftdi1 takes it over"}},
        Situation{"CbusNotIo",
                  "--usb-fault cbus-not-io",
                  1,
                  kOpensProgrammer +
                      ", but can wake no device through it: its CBUS pin 2 is not in I/O mode",
                  {"CBUS pin 2 is not in I/O mode in its EEPROM",
                   "fix: halvenmark-doctor --fix-cbus --adapter HM000001"}},
        Situation{"AClaimThatFails",
                  "--usb-fault claim-fails",
                  1,
                  kOpensNone,
                  {"opens: no, its interface cannot be claimed: No such device"}},
        Situation{"ALatencyTimerThatDoesNotReadBack",
                  "--usb-fault latency-unread",
                  0,
                  kOpensProgrammer,
                  {"latency timer: it did not read back after being set to 2 ms; it was set back "
                   "to 16 ms"}},
        Situation{"AnotherFtdiDevice",
                  "--usb-fault product=FT232R-USB-UART",
                  1,
                  kOpensNone,
                  {"\"FT232R-USB-UART\"", "not an adapter of the updater",
                   "no adapter of the updater is plugged in"}},
        Situation{"TwoAdapters",
                  "--adapter serial-link,telemetry",
                  0,
                  "the updater would open the Halvenmark Telemetry Station on bus 1 port 2 (serial "
                  "HM000002)",
                  {"adapter: Serial Link (the updater's third choice)",
                   "adapter: Telemetry Station (the updater's second choice)"}},
        Situation{"NoneAtAll",
                  "--adapter none",
                  1,
                  kOpensNone,
                  {"FTDI devices on USB (vendor 0403): 0", "check: lsusb | grep 0403"}}),
    [](const ::testing::TestParamInfo<Situation>& info) { return std::string(info.param.name); });

// The program holding a busy adapter is named: here a process of the test's own, which keeps the
// node open while the doctor looks.
TEST(DoctorHolderTest, TheProgramThatHoldsABusyAdapterIsNamedByItsNameAndPid) {
    // The background sleep keeps the emulated node open as its stdin for 5 s. The 0.3 s pause lets
    // it open the node before the doctor runs. The shell then prints the holder's pid and kills
    // it.
    const std::string command = HALVENMARK_BENCH
        " usb-run --usb-fault busy -- sh -c '"
        "sleep 5 < /dev/bus/usb/001/002 & holder=$!; sleep 0.3; " HALVENMARK_DOCTOR
        "; echo \"holder: $holder\"; kill $holder' 2>&1";
    const Result result = runCommand(command);
    const auto at = result.out.find("holder: ");
    ASSERT_NE(at, std::string::npos) << result.out;
    // 8 is the length of "holder: "; "holder: 4242\n" yields "4242".
    const std::string pid = result.out.substr(at + 8, result.out.find('\n', at) - at - 8);
    // The doctor must name the holder by its command name and by that same pid.
    EXPECT_NE(result.out.find("open in sleep (pid " + pid + ")"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("fix: close sleep, or: kill " + pid), std::string::npos)
        << result.out;
}

// FTDI's library for another machine where the loader looks for it: the loader passes over it
// as if it were not there, the doctor says what it is.
TEST(DoctorD2xxTest, ALibraryForAnotherMachineIsSaidToBeOfAnotherArchitecture) {
    const halvenmark::testing::TempFolder folder;
    // 512 zero bytes; only the fields set below differ from zero.
    std::vector<char> header(512, 0);
    const char identity[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    std::copy(std::begin(identity), std::end(identity), header.begin());
    header[16] = 3;  // a shared object
    header[20] = 1;  // of the one ELF version
#if defined(__aarch64__)
    // The machine is always the one this test is not built for, so the file is foreign on either
    // host.
    header[18] = 62;  // x86-64
#else
    header[18] = static_cast<char>(183);  // AArch64
#endif
    // The temporary stream is flushed and closed at the end of this statement, before the doctor
    // runs.
    std::ofstream(folder.path / "libftd2xx.so", std::ios::binary).write(header.data(), 512);
    // The variable is set on the bench, so the folder is searched by the bench and by the doctor
    // it starts.
    const Result result =
        runCommand("LD_LIBRARY_PATH=" + folder.path.string() + " " +
                   HALVENMARK_BENCH " usb-run --adapter none -- " + HALVENMARK_DOCTOR " 2>&1");
    // The message must give the file's full path inside the temporary folder.
    EXPECT_NE(result.out.find("(the vendor's D2XX library libftd2xx.so cannot be used, it is "
                              "built for another architecture than this program (" +
                              (folder.path / "libftd2xx.so").string() + "))"),
              std::string::npos)
        << result.out;
}

TEST(DoctorUsageTest, AnUnknownOptionIsAUsageError) {
    // doctor() passes "--adapter none" to usb-run and "--fix" to the doctor alone.
    const Result result = doctor("--adapter none --doctor-option --fix");
    // 2 is the exit code the doctor uses for a usage error, unlike the 0 and 1 verdicts in the
    // table.
    EXPECT_EQ(result.exitCode, 2) << result.out;
    EXPECT_NE(result.out.find("unknown or misplaced option '--fix'"), std::string::npos)
        << result.out;
}

}  // namespace
