// The doctor's reasoning on findings the emulated adapters cannot make, and its agreement with
// the README.
#include "doctor/Diagnosis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>

#include "app/AdapterTrouble.h"
#include "doctor/Fixes.h"
#include "protocol/Messages.h"

namespace halvenmark::doctor {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Builds the baseline the tests change one field at a time: the USB list was read, the libftdi
// backend is present, and exactly one device (bus 3, port 2, serial A1, adapter 0) opens. A test
// that alters one field therefore sees that field as the only cause of any problem.
Findings oneProgrammer() {
    Findings findings;
    findings.system.usbListed = true;
    findings.system.libftdiBackend = true;
    findings.system.user = "user";
    FtdiDevice device;
    device.bus = 3;
    device.port = "2";
    device.product = "Halvenmark Device Programmer";
    device.serial = "A1";
    device.adapter = 0;
    device.access = Access::Opens;
    findings.devices.push_back(device);
    return findings;
}

// Diagnoses the findings and prints the report into a string, so a test checks the same text a
// user would read for those findings.
std::string report(const Findings& findings) {
    std::ostringstream out;
    printReport(findings, diagnose(findings), out);
    return out.str();
}

// The same held device gives two different results depending on which backend is present. The
// first check, with libftdi present, must pass before the backend is switched to D2XX only. After
// the switch, the serial driver becomes the single problem, and its one fix is to unload that
// driver.
TEST(DiagnosisTest, TheSerialDriverBlocksWhereOnlyTheVendorLibraryCouldOpen) {
    Findings findings = oneProgrammer();
    findings.devices[0].kernelDriver = "ftdi_sio";
    EXPECT_TRUE(diagnose(findings).opened.has_value());  // libftdi1 takes it over
    findings.system.libftdiBackend = false;
    findings.system.d2xxPresent = true;
    const Diagnosis diagnosis = diagnose(findings);
    EXPECT_FALSE(diagnosis.opened.has_value());
    ASSERT_EQ(diagnosis.problems.size(), 1u);
    EXPECT_THAT(diagnosis.problems[0].cause, HasSubstr("only the vendor's D2XX library"));
    EXPECT_THAT(diagnosis.problems[0].fixes, ::testing::ElementsAre(fix::kUnloadSerialDriver));
}

// Why start-up opened no adapter, as its box says it.
struct StartupCase {
    // Shown in test names and failure output through PrintTo.
    const char* name;
    // Changes the baseline from oneProgrammer into the situation under test before diagnosis.
    std::function<void(Findings&)> situation;
    std::string box;  // "" where start-up shows the box of no adapter found
};

void PrintTo(const StartupCase& c, std::ostream* out) {
    *out << c.name;
}

// Each case starts from oneProgrammer, so every expected box text is for bus 3 port 2 unless the
// situation changes it.
class WhyNoAdapterOpenedTest : public ::testing::TestWithParam<StartupCase> {};

// Whether a box appears depends only on whether whyNoAdapterOpened returns a problem. When it
// returns none, the expected text is "". The title is checked only when a box exists, because
// without a problem there is no box to take it from.
TEST_P(WhyNoAdapterOpenedTest, NamesTheAdapterWhatStopsItAndWhatFixesIt) {
    Findings findings = oneProgrammer();
    GetParam().situation(findings);
    const std::optional<Problem> problem = whyNoAdapterOpened(diagnose(findings));
    EXPECT_EQ(problem ? adapterTroubleBox(*problem, false).text : "", GetParam().box);
    if (problem) {
        EXPECT_EQ(adapterTroubleBox(*problem, false).title, text::kAdapterNotOpenedTitle);
    }
}

// Copies the first device and moves the copy to port 1 as adapter 1, then puts it at the front of
// the list. Afterwards devices[0] is the copy and the original, still adapter 0, is devices[1].
// Tests must index with that shift in mind.
Findings& telemetryToo(Findings& findings) {
    FtdiDevice telemetry = findings.devices[0];
    telemetry.port = "1";
    telemetry.product = "Halvenmark Telemetry Station";
    telemetry.adapter = 1;
    findings.devices.insert(findings.devices.begin(), telemetry);
    return findings;
}

// Every expected box ends with this line after a blank line, so each case appends it instead of
// spelling it out.
const std::string kAskTheDoctor = "\n\n" + std::string(text::kAskTheDoctorLinux);

INSTANTIATE_TEST_SUITE_P(
    Situations, WhyNoAdapterOpenedTest,
    ::testing::Values(
        StartupCase{"AnAdapterThatOpensNow", [](Findings&) {}, ""},
        StartupCase{"NoAdapterPluggedIn", [](Findings& f) { f.devices.clear(); }, ""},
        StartupCase{"ASerialDriverWhereOnlyTheVendorLibraryOpens",
                    [](Findings& f) {
                        // The held device, no libftdi and only D2XX: the same combination as the
                        // direct test above, now checked as the text of the start-up box.
                        f.devices[0].kernelDriver = "ftdi_sio";
                        f.system.libftdiBackend = false;
                        f.system.d2xxPresent = true;
                    },
                    "The Device Programmer on bus 3 port 2 is plugged in, but the updater cannot "
                    "open it: the kernel's serial driver ftdi_sio holds it, and only the vendor's "
                    "D2XX library is there to open it.\n"
                    "the vendor's library cannot open an adapter the serial driver holds\n\n"
                    "What fixes it:\n    sudo rmmod ftdi_sio" +
                        kAskTheDoctor},
        StartupCase{"ClaimedByAProgramThatIsNamed",
                    [](Findings& f) {
                        // Busy with a named holder: the box lists the holder as "open in NAME (pid
                        // N)", and the fix names that same program and pid.
                        f.devices[0].access = Access::Busy;
                        f.devices[0].holders.push_back({"minicom", 4242});
                    },
                    "The Device Programmer on bus 3 port 2 is plugged in, but the updater cannot "
                    "open it: another program has claimed it.\nopen in minicom (pid 4242)\n\n"
                    "What fixes it:\n    close minicom, or: kill 4242" +
                        kAskTheDoctor},
        // A running updater holds its adapter: ending it could cut a flash short.
        StartupCase{"ClaimedByTheUpdaterItself",
                    [](Findings& f) {
                        // The holder's name matches the updater itself, and the fix changes.
                        // Instead of a kill command it tells the user to use or close the window,
                        // and warns against ending a running flash.
                        f.devices[0].access = Access::Busy;
                        f.devices[0].holders.push_back({"halvenmark-updater", 4243});
                    },
                    "The Device Programmer on bus 3 port 2 is plugged in, but the updater cannot "
                    "open it: another program has claimed it.\nopen in halvenmark-updater (pid "
                    "4243)\n\nWhat fixes it:\n    the updater itself has it: use its window, or "
                    "close the window once no flash runs (never end the updater while it "
                    "flashes: the device would keep part of its new firmware)" +
                        kAskTheDoctor},
        // The updater would open the Device Programmer first: its problem is the one said.
        StartupCase{"TheAdapterTheUpdaterPrefers",
                    [](Findings& f) {
                        // After telemetryToo, devices[0] is the copy (adapter 1) and devices[1] is
                        // the device with adapter 0. The box reports devices[1]'s failure, not the
                        // busy device listed first. So the choice follows the adapter numbers the
                        // updater prefers, not the position in the list.
                        telemetryToo(f);
                        f.devices[0].access = Access::Busy;
                        f.devices[1].access = Access::Failed;
                        f.devices[1].accessDetail = "its interface cannot be claimed";
                    },
                    "The Device Programmer on bus 3 port 2 is plugged in, but the updater cannot "
                    "open it: it does not open: its interface cannot be claimed.\n\n"
                    "What fixes it:\n    unplug the adapter and plug it in again" +
                        kAskTheDoctor},
        StartupCase{"FtdisLibraryMissingWhereItIsTheOnlyBackend",
                    [](Findings& f) {
                        // With no devices and no USB list, the box is about any adapter rather
                        // than one port. It repeats usbProblem word for word and gives the listing
                        // command under "What shows it", not "What fixes it".
                        f.devices.clear();
                        f.system.libftdiBackend = false;
                        f.system.usbListed = false;
                        f.system.usbProblem =
                            "the vendor's D2XX library ftd2xx.dll cannot be used, it is built for "
                            "another architecture than this program: install FTDI's current D2XX "
                            "driver for 64-bit Windows";
                    },
                    "The updater cannot open any adapter: the vendor's D2XX library ftd2xx.dll "
                    "cannot be used, it is built for another architecture than this program: "
                    "install FTDI's current D2XX driver for 64-bit Windows.\n\n"
                    "What shows it:\n    " +
                        std::string(fix::kListFtdiDevices) + kAskTheDoctor}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

// Only the case where brltty is both installed and running is checked. The report must place it
// under "this machine" and give kStopBrltty as its fix.
TEST(DiagnosisTest, ARunningBrailleDaemonIsAProblemOfTheMachine) {
    Findings findings = oneProgrammer();
    findings.system.brlttyInstalled = findings.system.brlttyRunning = true;
    const std::string text = report(findings);
    EXPECT_THAT(text, HasSubstr("this machine: a braille display daemon (brltty) is running"));
    EXPECT_THAT(text, HasSubstr(std::string("fix: ") + fix::kStopBrltty));
}

// Adapter 0 lacks permission while adapter 2 opens, so the verdict names the second device with
// its port and serial. The first one failing is not taken as the verdict.
TEST(DiagnosisTest, TheFirstAdapterInTheUpdatersOrderThatOpensIsTheVerdict) {
    Findings findings = oneProgrammer();
    findings.devices[0].access = Access::NoPermission;
    FtdiDevice link = findings.devices[0];
    link.port = "5";
    link.adapter = 2;
    link.serial = "B2";
    link.access = Access::Opens;
    findings.devices.push_back(link);
    EXPECT_THAT(report(findings),
                HasSubstr("\nverdict: the updater would open the Halvenmark Serial Link on bus 3 "
                          "port 5 (serial B2)\n"));
    // Setting any access rule path changes the same report to say the rule is installed.
    findings.system.accessRules = {"/etc/udev/rules.d/70-halvenmark-adapters.rules"};
    EXPECT_THAT(report(findings), HasSubstr("the access rule is installed"));
}

// The firmware the updater would use: none installed, a pack in use, or a pack it refuses.
TEST(DiagnosisTest, TellsWhichFirmwarePackTheUpdaterWouldUse) {
    // With places listed but no location set, the report says no pack is installed. It lists each
    // place on its own line in the given order and counts 0 of the catalogue's 32 as flashable.
    Findings findings = oneProgrammer();
    findings.firmware.places = {"/home/a/.local/share/halvenmark-updater/firmware",
                                "/usr/share/halvenmark-updater/firmware"};
    findings.firmware.catalogueSize = 32;
    EXPECT_THAT(
        report(findings),
        HasSubstr(
            "Firmware: no pack installed; the updater looks for one in\n"
            "  /home/a/.local/share/halvenmark-updater/firmware\n"
            "  /usr/share/halvenmark-updater/firmware\n"
            "  its built-in images flash 0 of the 32 devices of its catalogue\n"
            "  firmware comes from the maker's updater program (its .exe, or the .zip it came "
            "in)\n  or a firmware pack; add it with: halvenmark-updater --install-firmware "
            "PACK\n"));

    // Setting a location turns the report into that pack's name, version and flashable count out
    // of catalogueSize.
    findings.firmware.location = "/usr/share/halvenmark-updater/firmware";
    findings.firmware.name = "Receivers";
    findings.firmware.version = "2026.12";
    findings.firmware.flashable = 30;
    EXPECT_THAT(report(findings),
                HasSubstr("Firmware: the pack \"Receivers\" 2026.12 from "
                          "/usr/share/halvenmark-updater/firmware: the updater flashes 30 of the "
                          "32 devices of its catalogue\n"));
    // A pack that is installed and readable is not a problem, even though it covers only 30 of the
    // 32 devices.
    EXPECT_TRUE(diagnose(findings).problems.empty());
    // Imported from the maker's program: the doctor says which one.
    findings.firmware.source = "the maker's program Updater.exe (version 3, 1, SHA-256 ab12)";
    EXPECT_THAT(report(findings),
                HasSubstr("of its catalogue\n  its images were taken from the maker's program "
                          "Updater.exe (version 3, 1, SHA-256 ab12)\n"));

    // A refusal turns the pack into exactly one problem. Its subject is the pack's location, its
    // details are the refusal verbatim, and its first check and first fix start with the pack
    // commands. The adapter verdict is unaffected.
    findings.firmware.refusal = "jpg/105.bin: listed in the manifest, but missing";
    const Diagnosis diagnosis = diagnose(findings);
    ASSERT_EQ(diagnosis.problems.size(), 1u);
    EXPECT_EQ(diagnosis.problems[0].subject,
              "the firmware pack /usr/share/halvenmark-updater/firmware");
    EXPECT_THAT(diagnosis.problems[0].details, ::testing::ElementsAre(findings.firmware.refusal));
    EXPECT_THAT(diagnosis.problems[0].checks[0], ::testing::StartsWith(fix::kCheckPack));
    EXPECT_THAT(diagnosis.problems[0].fixes[0], ::testing::StartsWith(fix::kInstallPack));
    EXPECT_TRUE(diagnosis.opened.has_value());  // the adapter still opens
}

// An unread USB list is not an empty one. The report gives the reading error as a machine problem
// and must not claim no adapter is plugged in. works() is false even though nothing else is wrong.
TEST(DiagnosisTest, AListThatCouldNotBeReadIsNoMachineWithoutAdapters) {
    Findings findings;
    findings.system.usbListed = false;
    findings.system.usbProblem = "the list of USB devices could not be read: Access denied";
    const std::string text = report(findings);
    EXPECT_THAT(text, HasSubstr("this machine: the list of USB devices could not be read: "
                                "Access denied"));
    EXPECT_THAT(text, Not(HasSubstr("no adapter of the updater is plugged in")));
    EXPECT_FALSE(diagnose(findings).works());
}

// A session folder with no last session reads "none yet" and names the folder. Setting last
// changes the line to that file's path.
TEST(DiagnosisTest, SaysWhereTheLastSessionIsRecorded) {
    Findings findings = oneProgrammer();
    findings.sessions.folder = "/home/a/.local/state/halvenmark-updater/sessions";
    EXPECT_THAT(report(findings), HasSubstr("Session log: none yet (the updater records each "
                                            "session in /home/a/.local/state/halvenmark-updater/"
                                            "sessions)\n"));
    findings.sessions.last = findings.sessions.folder + "/session-1.log";
    EXPECT_THAT(report(findings),
                HasSubstr("Session log: the updater's last session is recorded in "
                          "/home/a/.local/state/halvenmark-updater/sessions/session-1.log (send "
                          "it with a report of what failed)\n"));
}

// HALVENMARK_README gives the README's path. An empty read stops the test at once instead of
// failing once for every command. Each string in fix::kAll must appear somewhere in the README, as
// a plain substring.
TEST(DiagnosisTest, TheReadmeGivesEveryFixTheDoctorGives) {
    std::ifstream in(HALVENMARK_README);
    const std::string readme((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    ASSERT_FALSE(readme.empty());
    for (const char* command : fix::kAll) {
        EXPECT_NE(readme.find(command), std::string::npos) << "the README lacks: " << command;
    }
}

}  // namespace
}  // namespace halvenmark::doctor
