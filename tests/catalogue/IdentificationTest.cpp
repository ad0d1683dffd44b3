/*
 * Tests device identification: a Rig drives a simulated device through find(), and each test
 * checks the message boxes, the window's buttons, picture, name and status, and the shared state
 * fields such as OperationFailed and DeviceWithoutFirmware. Parameterised suites cover each
 * refusal exit, the RF firmware pairs that are accepted, and the status line built from the
 * device's and the image's versions. Single tests cover CPU 13, a device without an image, a
 * route's missing auxiliary image, an expander that skips the info frame, a USB failure, and the
 * CPU code that picks where the image version is read.
 */
#include "catalogue/Identification.h"

#include <gtest/gtest.h>

#include "catalogue/ImageCodec.h"
#include "catalogue/VersionCodes.h"
#include "protocol/Messages.h"
#include "support/Fixtures.h"
#include "support/RigFixture.h"

namespace halvenmark {
namespace {

using testing::device;
using testing::Rig;
using testing::withFault;

// One refusal route of find(). Its name becomes the generated test name, so each case's name must
// be unique and a valid identifier.
struct ExitCase {
    const char* name;
    sim::RigOptions options;
    std::string_view text;
    std::string_view title;
    std::int16_t operationFailed;  // as the click handler sees it
};

// Starts from device(code) and applies a captureless lambda, converted to a function pointer, so a
// case can tweak its options inline inside the Values list.
sim::RigOptions configured(std::uint8_t code, void (*change)(sim::RigOptions&)) {
    sim::RigOptions options = device(code);
    change(options);
    return options;
}

class IdentificationExitTest : public ::testing::TestWithParam<ExitCase> {};

// Every exit makes find() return false after exactly one OK-only box. Only the box's text and
// title tell the exits apart.
TEST_P(IdentificationExitTest, ShowsItsMessageAndLeavesTheWindowAccordingly) {
    Rig rig(GetParam().options);
    EXPECT_FALSE(rig.find());
    ASSERT_EQ(rig.view.messages.size(), 1u);
    EXPECT_EQ(rig.view.messages[0].text, GetParam().text);
    EXPECT_EQ(rig.view.messages[0].title, GetParam().title);
    EXPECT_EQ(rig.view.messages[0].style, MessageStyle::OkOnly);
    EXPECT_EQ(rig.rig.state().OperationFailed, GetParam().operationFailed);
    // The start-screen checks run only when OperationFailed is nonzero. The NoFlashableCpu case
    // expects 0 and leaves the window as the CPU 13 test below describes.
    if (GetParam().operationFailed != 0) {
        // Back at the start screen: start picture, no name, the default status text.
        EXPECT_TRUE(rig.view.onlyButton(kFindDeviceButton));
        EXPECT_EQ(rig.view.picture, 100);
        EXPECT_EQ(rig.view.deviceName, "");
        EXPECT_EQ(rig.view.status, text::kDefaultStatus);
    }
}

// The name generator returns param.name, which is why ExitCase carries a name field.
INSTANTIATE_TEST_SUITE_P(
    Exits, IdentificationExitTest,
    ::testing::Values(
        ExitCase{"WakeAnsweredWrongly", withFault(device(0x01), "wake-reply=VNr"), text::kNoDevice,
                 text::kCheckDeviceTitle, -1},
        ExitCase{"NoDeviceAnswers", configured(0x01, [](auto& o) { o.deviceAttached = false; }),
                 text::kNoDevice, text::kCheckDeviceTitle, -1},
        ExitCase{"IdentityHeaderWrong", withFault(device(0x01), "bad-header-reads=1"),
                 text::kReadingError, text::kReadErrorTitle, -1},
        ExitCase{"MemoryEndReadSilent", withFault(device(0x03), "silent-after=2"),
                 text::kReadingError, text::kReadErrorTitle, -1},
        ExitCase{"InfoFrameSilent", withFault(device(0x01), "silent-after=2"), text::kReadingError,
                 text::kReadErrorTitle, -1},
        ExitCase{"RfFirmwareTooOld", configured(0x01, [](auto& o) { o.device.rfSecond = 0x19; }),
                 text::kRfFirmwareNeeded, text::kRfFirmwareTitle, -1},
        ExitCase{"RfPairMixedUp",
                 configured(0x01,
                            [](auto& o) {
                                // Each byte on its own belongs to an accepted pair (0x1F with
                                // 0xCF, 0x20 with 0x09), but this pairing is refused. That shows
                                // the check is made on the pair, not on each byte.
                                o.device.rfFirst = 0x1F;
                                o.device.rfSecond = 0x09;
                            }),
                 text::kRfFirmwareNeeded, text::kRfFirmwareTitle, -1},
        ExitCase{"NoCatalogueRow", device(0x0F), text::kNotSupported, text::kNotSupportedTitle, -1},
        ExitCase{"NoRowForTransmitterCode", device(0x8A), text::kNotSupported,
                 text::kNotSupportedTitle, -1},
        ExitCase{"ImageNotCarried", device(0x21), text::kNotSupported, text::kNotSupportedTitle,
                 -1},
        ExitCase{"NoFlashableCpu", configured(0x0F, [](auto& o) { o.device.cpu = 13; }),
                 text::kNoFlashableCpu, text::kCpuErrorTitle, 0}),
    [](const auto& info) { return info.param.name; });

// The loader's RF firmware: each of the four pairs that can take an upgrade is taken, and a pair
// that differs in one byte from one of them is refused.
struct RfCase {
    const char* name;
    std::uint8_t first;
    std::uint8_t second;
    // The value find() is expected to return. When it is false, one RF firmware box is also
    // expected.
    bool accepted;
};

// Makes gtest print a failing case by its name rather than as a dump of its bytes.
void PrintTo(const RfCase& c, std::ostream* out) {
    *out << c.name;
}

class RfFirmwareTest : public ::testing::TestWithParam<RfCase> {};

TEST_P(RfFirmwareTest, OnlyTheFourPairsThatTakeAnUpgradeAreTaken) {
    sim::RigOptions options = device(0x01);
    options.device.rfFirst = GetParam().first;
    options.device.rfSecond = GetParam().second;
    Rig rig(options);
    // A refused pair's only box must be the RF firmware one, which keeps other exits from passing
    // by accident.
    EXPECT_EQ(rig.find(), GetParam().accepted);
    if (!GetParam().accepted) {
        ASSERT_EQ(rig.view.messages.size(), 1u);
        EXPECT_EQ(rig.view.messages[0].text, text::kRfFirmwareNeeded);
    }
}

// Each refused pair is one byte away from an accepted one. For example, 20_08 and 20_12 sit one
// below 20_09 and 20_13, and 1F_18 keeps 20_18's second byte with the other first byte.
INSTANTIATE_TEST_SUITE_P(Pairs, RfFirmwareTest,
                         ::testing::Values(RfCase{"Pair20_09", 0x20, 0x09, true},
                                           RfCase{"Pair20_13", 0x20, 0x13, true},
                                           RfCase{"Pair20_18", 0x20, 0x18, true},
                                           RfCase{"Pair1F_CF", 0x1F, 0xCF, true},
                                           RfCase{"Pair20_08", 0x20, 0x08, false},
                                           RfCase{"Pair20_12", 0x20, 0x12, false},
                                           RfCase{"Pair21_18", 0x21, 0x18, false},
                                           RfCase{"Pair1F_CE", 0x1F, 0xCE, false},
                                           RfCase{"Pair1F_18", 0x1F, 0x18, false}),
                         [](const auto& info) { return info.param.name; });

// CPU 13 fails after the device has answered. The status keeps "checking device" and only Find
// Device stays offered, matching the NoFlashableCpu exit that leaves OperationFailed at 0.
TEST(IdentificationTest, CpuThirteenLeavesCheckingDeviceAndFindDeviceUsable) {
    sim::RigOptions options = device(0x01);
    options.device.cpu = 13;
    Rig rig(options);
    rig.find();
    EXPECT_EQ(rig.view.status, text::kCheckingDevice);
    EXPECT_TRUE(rig.view.onlyButton(kFindDeviceButton));
}

// Device 0x22 is refused before the status line names an upgrade. The loop checks every status
// text shown during find(), not just the last one.
TEST(IdentificationTest, DeviceWithoutImageIsRefusedBeforeItsNameOrPictureShows) {
    Rig rig(device(0x22));
    rig.find();
    for (const std::string& status : rig.view.statusTexts) {
        EXPECT_EQ(status.find("Upgrading"), std::string::npos);
    }
    EXPECT_EQ(rig.view.picture, 100);
    EXPECT_TRUE(rig.view.deviceName.empty());
}

// One device, with the ids of its Jpg image and Bitmap picture in the store.
struct AuxCase {
    std::uint8_t code;
    int image;
    int picture;
    int aux;  // the auxiliary image its route writes, 0 for none
};

// A store with the device's image and picture, and its route's auxiliary image only if asked.
testing::FakeStore storeFor(const AuxCase& c, bool withAux) {
    testing::FakeStore store;
    resources::EmbeddedStore embedded;
    store.resources[{ResourceType::Jpg, c.image}] =
        std::vector<std::uint8_t>(embedded.find(ResourceType::Jpg, c.image)->begin(),
                                  embedded.find(ResourceType::Jpg, c.image)->end());
    store.resources[{ResourceType::Bitmap, c.picture}] = {0};
    // A route whose aux is 0 needs no auxiliary image, so none is added even when withAux is true.
    if (withAux && c.aux != 0) {
        store.resources[{ResourceType::Jpg, c.aux}] = std::vector<std::uint8_t>(1);
    }
    return store;
}

// Without its route's auxiliary image the device cannot be flashed: it is shown with the news that
// its firmware is not installed, and "Flash Device" is not offered.
TEST(IdentificationTest, ADeviceWhoseRouteLacksItsAuxiliaryImageIsShownWithoutFirmware) {
    // Two devices whose routes need auxiliary images 1 and 2, and 0x0C, whose route needs none and
    // is therefore shown in both passes.
    for (const AuxCase& c :
         {AuxCase{0x01, 100, 102, 1}, AuxCase{0x09, 105, 100, 2}, AuxCase{0x0C, 106, 100, 0}}) {
        for (bool withAux : {true, false}) {
            const testing::FakeStore store = storeFor(c, withAux);
            Rig rig(device(c.code), &store);
            const bool shown = rig.find();
            // The device code is streamed as an int so a failure shows the number rather than a
            // raw character.
            EXPECT_EQ(shown, withAux || c.aux == 0) << int{c.code};
            if (!shown) {
                EXPECT_EQ(rig.view.messages.back().text, text::kFirmwareNotInstalled);
                EXPECT_EQ(rig.view.messages.back().title, text::kFirmwareNotInstalledTitle);
                // The advice is kDeviceFound followed by the device's type name and a full stop.
                // This proves the device was identified even though it is not shown.
                EXPECT_EQ(rig.view.messages.back().advice,
                          std::string(text::kDeviceFound) + rig.rig.state().DeviceTypeName + ".");
                EXPECT_FALSE(rig.rig.state().DeviceTypeName.empty());
                EXPECT_TRUE(rig.rig.state().DeviceWithoutFirmware);
                EXPECT_EQ(rig.rig.state().OperationFailed, -1);
                EXPECT_FALSE(rig.view.visible[kFlashDeviceButton]);
            }
        }
    }
}

// Device 0x20 is an expander. rfFirst 0 is in no accepted pair, so a successful find() shows the
// RF check and its "IF" info frame were skipped.
TEST(IdentificationTest, TandemAExpanderSkipsTheInfoFrame) {
    sim::RigOptions options = device(0x20);
    options.device.rfFirst = 0;  // would be refused if it were asked
    Rig rig(options);
    // The call log must be on before find() so that every frame written to the adapter is recorded
    // for the loop below.
    rig.rig.adapter().setCallLogEnabled(true);
    EXPECT_TRUE(rig.find());
    for (const auto& frame : rig.rig.adapter().writes()) {
        EXPECT_NE(frame, testing::bytesOf("IF"));
    }
    // rfind at position 0 is a prefix test: the status line must begin with "Expander: v".
    EXPECT_EQ(rig.view.status.rfind("Expander: v", 0), 0u);
}

TEST(IdentificationTest, UsbFailureClosesTheWindowBeforeItsMessage) {
    Rig rig(withFault(device(0x01), "purge-fails"));
    rig.find();
    ASSERT_EQ(rig.view.messages.size(), 1u);
    EXPECT_EQ(rig.view.messages[0].text, text::kUsbFailure);
    EXPECT_EQ(rig.view.messages[0].title, text::kUsbErrorTitle);
    // The program ends once the box goes: the box says what to do before it is started again.
    EXPECT_EQ(rig.view.messages[0].advice, text::kUsbFailureAdvice);
    // The second-to-last recorded event is the close, so the window is gone before the final
    // event, the box.
    EXPECT_EQ(rig.view.events[rig.view.events.size() - 2], "close");
    // OperationFailed stays 0 here, unlike the -1 of the exits that return to the start screen.
    EXPECT_EQ(rig.rig.state().OperationFailed, 0);
}

// name is the test's name and name_ the device name expected in the window.
struct StatusCase {
    const char* name;
    std::uint8_t code;
    std::uint8_t version;
    std::uint8_t memoryEndVersion;
    std::uint8_t memoryEndCheck;
    std::string status;
    std::string name_;
    std::string note = {};  // the window's own beside the status line
};

class StatusLineTest : public ::testing::TestWithParam<StatusCase> {};

// The installed version is read as major.minor nibbles: 0x23 shows v2.3, 0x1A shows v1.10, and
// 0xA5 shows v?.?. A nonzero memory-end version such as 0x25 replaces the identity version. With a
// memory-end version of 0 and check 0x0E the identity version is kept, and with check 0xFF it
// shows as unknown.
TEST_P(StatusLineTest, ShowsInstalledAndUpgradeVersions) {
    sim::RigOptions options = device(GetParam().code);
    options.device.version = GetParam().version;
    options.device.memoryEndVersion = GetParam().memoryEndVersion;
    options.device.memoryEndCheck = GetParam().memoryEndCheck;
    Rig rig(options);
    ASSERT_TRUE(rig.find());
    EXPECT_EQ(rig.view.status, GetParam().status);
    EXPECT_EQ(rig.view.deviceName, GetParam().name_);
    EXPECT_EQ(rig.view.note, GetParam().note);
    // After a successful find(), Flash Device and Abort Flash are both shown and enabled, and Find
    // Device is hidden.
    EXPECT_TRUE(rig.view.visible[kFlashDeviceButton] && rig.view.visible[kAbortFlashButton]);
    EXPECT_TRUE(rig.view.enabled[kFlashDeviceButton] && rig.view.enabled[kAbortFlashButton]);
    EXPECT_FALSE(rig.view.visible[kFindDeviceButton]);
}

// The placeholder images carry version 2.(id mod 10): image 106 is 2.6, 104 is 2.4, 108 is 2.8.
INSTANTIATE_TEST_SUITE_P(
    Lines, StatusLineTest,
    ::testing::Values(
        StatusCase{"Receiver", 0x0C, 0x23, 0x00, 0x0E, "Receiver: v2.3  -  Upgrading to: v2.6",
                   "6 channel Kestrel-A II receiver"},
        StatusCase{"Satellite", 0x10, 0x21, 0x00, 0x0E,
                   "Satellite Receiver: v2.1  -  Upgrading to: v2.4", "Satellite receiver"},
        StatusCase{"MemoryEndVersionWins", 0x03, 0x23, 0x25, 0x0E,
                   "Receiver: v2.5  -  Upgrading to: v2.8", "6 channel Kestrel-A v4 receiver"},
        StatusCase{"MemoryEndZeroAndCheckKeepsIdentityVersion", 0x03, 0x23, 0x00, 0x0E,
                   "Receiver: v2.3  -  Upgrading to: v2.8", "6 channel Kestrel-A v4 receiver"},
        StatusCase{"MemoryEndZeroWithoutCheckIsUnknown", 0x03, 0x23, 0x00, 0xFF,
                   "Receiver: v?.?  -  Upgrading to: v2.8", "6 channel Kestrel-A v4 receiver"},
        StatusCase{"TransmitterWithBit6", 0xC9, 0x1A, 0x00, 0x0E,
                   "Transmitter: v1.10  -  Upgrading to: v2.9", "Graupner XD6 transmitter"},
        // An older firmware than the device has is said plainly, and still offered.
        StatusCase{"OlderFirmwareIsSaid", 0x0C, 0x27, 0x00, 0x0E,
                   "Receiver: v2.7  -  Upgrading to: v2.6", "6 channel Kestrel-A II receiver",
                   std::string(text::kOlderFirmwareNote)},
        StatusCase{"MinorTenIsNewerThanMinorNine", 0x03, 0x2A, 0x00, 0x0E,
                   "Receiver: v2.10  -  Upgrading to: v2.8", "6 channel Kestrel-A v4 receiver",
                   std::string(text::kOlderFirmwareNote)},
        StatusCase{"TheSameFirmwareIsNotOlder", 0x0C, 0x26, 0x00, 0x0E,
                   "Receiver: v2.6  -  Upgrading to: v2.6", "6 channel Kestrel-A II receiver"},
        StatusCase{"AnUnknownVersionIsNeverCalledNewer", 0x0C, 0xA5, 0x00, 0x0E,
                   "Receiver: v?.?  -  Upgrading to: v2.6", "6 channel Kestrel-A II receiver"}),
    [](const auto& info) { return info.param.name; });

// The same store serves both CPU codes, so only the CPU decides which of the two planted bytes is
// read.
TEST(IdentificationTest, CpuCodeDecidesWhereTheImageVersionIsRead) {
    // An image whose version at index 34 (0x31) differs from the one at its end (0x42).
    std::vector<std::uint8_t> image(8192, 0);
    // Both versions are written through ScrambleByte, in the form the image carries them.
    image[34] = ScrambleByte(0x31);
    image[8190] = ScrambleByte(0x42);
    testing::FakeStore store;
    // The store holds image 102, picture 101 and, at Jpg 1, the auxiliary image that device 0x00's
    // route needs, since without it find() would fail.
    store.resources[{ResourceType::Jpg, 102}] = codec::encode(image, 1, 32768);
    store.resources[{ResourceType::Bitmap, 101}] = {0};
    store.resources[{ResourceType::Jpg, 1}] = std::vector<std::uint8_t>(656);  // its route's
    // CPU 14 reads the version at index 34 (0x31, shown as v3.1). CPU 15 reads it at the image's
    // end (0x42, shown as v4.2).
    for (const auto& [cpu, expected] : {std::pair{14, "v3.1"}, std::pair{15, "v4.2"}}) {
        sim::RigOptions options = device(0x00);
        options.device.cpu = static_cast<std::uint8_t>(cpu);
        Rig rig(options, &store);
        ASSERT_TRUE(rig.find());
        // The last four characters of the status line are the "Upgrading to" version.
        EXPECT_EQ(rig.view.status.substr(rig.view.status.size() - 4), expected) << cpu;
    }
}

}  // namespace
}  // namespace halvenmark
