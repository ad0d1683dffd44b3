// Every failure of a flash is told once, with its own text, and leaves the start screen.
#include <gtest/gtest.h>

#include <functional>

#include "flash/FlashRoutines.h"
#include "protocol/Frames.h"
#include "protocol/Messages.h"
#include "support/Fixtures.h"
#include "support/RigFixture.h"

namespace halvenmark {
namespace {

using testing::Rig;
using testing::withFault;

// Passes frames to the device, but lets a test answer one chosen frame itself.
class InterceptingPeer : public sim::SerialPeer {
  public:
    // Keeps a reference to the device peer rather than a copy, so the device must outlive this
    // wrapper; the hook is moved in and called for every frame.
    InterceptingPeer(
        sim::SerialPeer& device,
        std::function<std::optional<sim::PeerReply>(std::span<const std::uint8_t>)> hook)
        : device_(device), hook_(std::move(hook)) {}
    // The hook is asked first: any reply it returns goes back in place of the device's, and that
    // frame never reaches the device, so the device's memory is not changed by it. Only a frame
    // the hook answers with nullopt is passed on.
    sim::PeerReply onFrame(std::span<const std::uint8_t> frame) override {
        if (auto reply = hook_(frame))
            return *reply;
        return device_.onFrame(frame);
    }

  private:
    sim::SerialPeer& device_;
    std::function<std::optional<sim::PeerReply>(std::span<const std::uint8_t>)> hook_;
};

// True only when the frame equals the given bytes exactly, length included, so {'E','X'} matches a
// bare two-byte EX frame and not a longer addressed one such as {'E','X',0x00,0x3A}.
bool isFrame(std::span<const std::uint8_t> frame, std::initializer_list<std::uint8_t> bytes) {
    return std::equal(frame.begin(), frame.end(), bytes.begin(), bytes.end());
}

// One failure path: the rig options with their injected fault, the single message text and title
// the view must show, and an optional hook that answers chosen frames in the device's place.
struct FailureCase {
    const char* name;
    sim::RigOptions options;
    std::string_view text;
    std::string_view title;
    // An empty hook means the device answers every frame itself; the test checks this before
    // building an interceptor.
    std::function<std::optional<sim::PeerReply>(std::span<const std::uint8_t>)> hook = nullptr;
};

class FlashFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The hook is put in only after find, so frames sent while finding the device neither reach it nor
// count towards a hook's frame counter. The failure must then leave exactly one message and the
// start screen: the find button alone, the default status and no device name.
TEST_P(FlashFailureTest, IsToldOnceAndReturnsToTheStartScreen) {
    Rig rig(GetParam().options);
    ASSERT_TRUE(rig.find());
    // Built only for cases with a hook; otherwise the adapter keeps talking to the device
    // directly.
    std::optional<InterceptingPeer> peer;
    if (GetParam().hook) {
        peer.emplace(rig.rig.device(), GetParam().hook);
        // From here on every frame the adapter sends goes through the interceptor.
        rig.rig.adapter().setPeer(&*peer);
    }
    rig.flash();
    // Asserted rather than expected, so messages[0] below is never read from an empty list.
    ASSERT_EQ(rig.view.messages.size(), 1u);
    EXPECT_EQ(rig.view.messages[0].text, GetParam().text);
    EXPECT_EQ(rig.view.messages[0].title, GetParam().title);
    EXPECT_NE(rig.rig.state().OperationFailed, 0);
    EXPECT_TRUE(rig.view.onlyButton(kFindDeviceButton));
    EXPECT_EQ(rig.view.status, text::kDefaultStatus);
    EXPECT_EQ(rig.view.deviceName, "");
}

// Version 0x15 is at or below 0x17, so this expander takes the route with the addressed EX frames
// and the low-area pass, as ExpanderLowAreaTest shows.
sim::RigOptions oldExpander() {
    sim::RigOptions options = testing::device(0x20);
    options.device.version = 0x15;
    return options;
}

// The same text can come with different titles by stage: kCommunicationError is told under
// kWriteFailureTitle for the EX and preserved-read cases, but under kUpdateFailureTitle for the
// expander's EX and the block write and verify link failures.
INSTANTIATE_TEST_SUITE_P(
    Paths, FlashFailureTest,
    ::testing::Values(
        FailureCase{"ProbeWriteRefused", withFault(testing::device(0x01), "refuse-writes=1@flash"),
                    text::kCheckConnection, text::kCommunicationFailureTitle},
        FailureCase{"ProbeReadBackWrong", withFault(testing::device(0x01), "corrupt-reads=1@flash"),
                    text::kCannotBeFlashed, text::kWriteFailureTitle},
        FailureCase{"ProbeChecksumWrong",
                    withFault(testing::device(0x80), "bad-checksum-reads=1@flash"),
                    text::kCannotBeFlashed, text::kWriteFailureTitle},
        FailureCase{"AuxImageNotWritten", withFault(testing::device(0x01), "silent-after=3@flash"),
                    text::kWriteErrorCannotFlash, text::kWriteFailureTitle},
        FailureCase{"AuxImageExRefused", withFault(testing::device(0x05), "ex-reply=XX@flash"),
                    text::kCommunicationError, text::kWriteFailureTitle},
        // A loader that lost its state with the EX frame no longer holds the probe pattern: the
        // updater must see that before it writes the firmware.
        FailureCase{"LoaderRestartedByTheShortEx",
                    withFault(testing::device(0x01), "ex-restarts@flash"),
                    text::kCommunicationError, text::kWriteFailureTitle},
        FailureCase{"Kestrel105LoaderRestartedByTheShortEx",
                    withFault(testing::device(0x09), "ex-restarts@flash"),
                    text::kCommunicationError, text::kWriteFailureTitle},
        FailureCase{"Kestrel105ExRefused", testing::device(0x09), text::kCommunicationError,
                    text::kWriteFailureTitle,
                    [count = std::make_shared<int>(0)](std::span<const std::uint8_t> frame)
                        -> std::optional<sim::PeerReply> {
                        // The counter sits in a shared_ptr so every copy of the lambda, in the
                        // case and in the std::function, shares it; the first bare EX frame still
                        // reaches the device and only the second is answered with 'X','X'.
                        if (isFrame(frame, {'E', 'X'}) && ++*count == 2)
                            return sim::PeerReply{{'X', 'X'}};
                        return std::nullopt;
                    }},
        FailureCase{"Kestrel105PreservedReadCorrupted", testing::device(0x0B),
                    text::kCommunicationError, text::kWriteFailureTitle,
                    [](std::span<const std::uint8_t> frame) -> std::optional<sim::PeerReply> {
                        // Only the read of address 0x18 0x00 is answered here; every other frame
                        // goes to the device.
                        if (!isFrame(frame, {'R', 'M', 0x18, 0x00}))
                            return std::nullopt;
                        // Shaped like a twelve-byte read reply with the RM header, but its bytes
                        // are not what the device holds at that address.
                        return sim::PeerReply{{'R', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 0}};
                    }},
        // Its bytes and checksum sound, its header not a read reply's: not the device's bytes.
        FailureCase{"Kestrel105PreservedReadWithoutItsHeader", testing::device(0x0B),
                    text::kCommunicationError, text::kWriteFailureTitle,
                    [](std::span<const std::uint8_t> frame) -> std::optional<sim::PeerReply> {
                        if (!isFrame(frame, {'R', 'M', 0x18, 0x00}))
                            return std::nullopt;
                        // A well-formed reply of eight 0x5A bytes is built first and only its
                        // first byte is then changed, so the header is the one thing that fails.
                        std::vector<std::uint8_t> reply =
                            testing::readReply(0x18, std::vector<std::uint8_t>(8, 0x5A));
                        reply[0] = 'X';
                        return sim::PeerReply{reply};
                    }},
        FailureCase{"Kestrel105AreaRefused",
                    withFault(testing::device(0x0A), "silent-after=250@flash"),
                    text::kWriteErrorCorrupted, text::kWriteFailureTitle},
        FailureCase{"ExpanderAddressedExRefused", withFault(oldExpander(), "ex-reply=XX@flash"),
                    text::kCommunicationError, text::kUpdateFailureTitle},
        FailureCase{"BlockWriteRefused", withFault(testing::device(0x0C), "refuse-writes=50@flash"),
                    text::kWriteErrorCorrupted, text::kWriteFailureTitle},
        FailureCase{"BlockVerifyMismatch",
                    withFault(testing::device(0x0C), "corrupt-reads=50@flash"),
                    text::kVerifyErrorCorrupted, text::kReadFailureTitle},
        FailureCase{"BlockVerifyLinkFailure",
                    withFault(testing::device(0x11), "bad-header-reads=50@flash"),
                    text::kCommunicationError, text::kUpdateFailureTitle},
        FailureCase{"BlockWriteLinkFailure",
                    withFault(testing::device(0x30), "silent-after=10@flash"),
                    text::kCommunicationError, text::kUpdateFailureTitle},
        FailureCase{"StoredByteWrong", withFault(testing::device(0x0C), "store-flip=1@flash"),
                    text::kVerifyErrorCorrupted, text::kReadFailureTitle}),
    [](const auto& info) { return info.param.name; });

// The refused addressed EX stops the run after the main area: 0x0800 is written, the low area at
// 0x0100 never is, and OperationFailed is exactly -1.
TEST(FlashFailureDetailTest, ExpanderWhoseExIsRefusedNeverWritesTheLowArea) {
    Rig rig(withFault(oldExpander(), "ex-reply=XX@flash"));
    ASSERT_TRUE(rig.find());
    rig.flash();
    EXPECT_EQ(rig.rig.state().OperationFailed, -1);
    EXPECT_FALSE(rig.rig.device().wasWritten(0x0100));
    EXPECT_TRUE(rig.rig.device().wasWritten(0x0800));
}

// The second bare EX is refused here; the area at 0x0020 written before it stays written and the
// one after it is never started.
TEST(FlashFailureDetailTest, Kestrel105MiddleAreaIsNotWrittenAfterARefusedEx) {
    Rig rig(testing::device(0x09));
    ASSERT_TRUE(rig.find());
    int exFrames = 0;
    InterceptingPeer peer(
        rig.rig.device(),
        [&](std::span<const std::uint8_t> frame) -> std::optional<sim::PeerReply> {
            // Lower-case 'e','x' differs from the expected echo only in letter case, so the reply
            // is compared byte for byte.
            if (isFrame(frame, {'E', 'X'}) && ++exFrames == 2)
                return sim::PeerReply{{'e', 'x'}};
            return std::nullopt;
        });
    rig.rig.adapter().setPeer(&peer);
    rig.flash();
    EXPECT_TRUE(rig.rig.device().wasWritten(0x0020));
    // The byte address is the word address doubled: 0x0800 × 2 = 0x1000.
    EXPECT_FALSE(rig.rig.device().wasWritten(0x1000));  // word 0x0800
}

// The empty store holds no image for 106, so the flash stops before sending any frame and shows no
// message, leaving OperationFailed at -1 and the status at kFlashingDevice.
TEST(FlashFailureDetailTest, FailedImageLoadStopsWithoutAMessage) {
    testing::ScriptedLink rig;
    rig.state.FirmwareResId = 106;
    rig.state.ImageSize = 4096;
    testing::FakeStore empty;
    Session session{rig.state, rig.link, rig.view, empty};
    FlashDevice(session);
    EXPECT_EQ(rig.state.OperationFailed, -1);
    EXPECT_TRUE(rig.view.messages.empty());
    EXPECT_TRUE(rig.frames().empty());
    EXPECT_EQ(rig.view.status, text::kFlashingDevice);
}

// 82 write acknowledgements, then 50 read replies whose bytes do not match what was written, so
// the failure comes at the verify stage.
TEST(TransferAuxImageTest, VerifyMismatchIsAWriteErrorNotACommunicationError) {
    testing::ScriptedLink rig;
    for (int i = 0; i < 82; ++i)
        rig.peer.queue(std::vector<std::uint8_t>{'W', 'M', 1});
    for (int i = 0; i < 50; ++i)
        rig.peer.queue(testing::bytesOf("RMxxxxxxxxcx"));
    TransferAuxImage(rig.session, routes::kAuxA);
    EXPECT_EQ(rig.state.OperationFailed, -1);
    ASSERT_EQ(rig.view.messages.size(), 1u);
    EXPECT_EQ(rig.view.messages[0].text, text::kWriteErrorCannotFlash);
    // 656 is 82 × 8, eight data bytes for each of the 82 acknowledged blocks.
    EXPECT_EQ(rig.state.ImageData.size(), 656u);  // keeps the auxiliary image
}

// A 13-byte write then the read of 0xFC 0x0F; the reply's header is 'x','y', not 'R','M', yet the
// check passes, so only the bytes after the header are compared.
TEST(CheckFlashableTest, SendsTwoFramesAndPassesWithAnyHeader) {
    testing::ScriptedLink rig;
    rig.peer.queue(std::vector<std::uint8_t>{'W', 'M', 1});
    std::vector<std::uint8_t> reply{'x', 'y'};
    reply.insert(reply.end(), ProbePatternB.begin(), ProbePatternB.end());
    reply.push_back(0x07);
    reply.push_back(0xAA);
    rig.peer.queue(reply);
    CheckFlashable(rig.session, ProbePatternB);
    EXPECT_EQ(rig.state.OperationFailed, 0);
    ASSERT_EQ(rig.frames().size(), 2u);
    EXPECT_EQ(rig.frames()[0].size(), 13u);
    EXPECT_EQ(rig.frames()[1], (std::vector<std::uint8_t>{'R', 'M', 0xFC, 0x0F}));
}

// The device answers with pattern A where pattern B is expected, so the check fails with
// kCannotBeFlashed and OperationFailed at -1.
TEST(CheckFlashableTest, PatternAFailsVariantBAtByteFour) {
    testing::ScriptedLink rig;
    rig.peer.queue(std::vector<std::uint8_t>{'W', 'M', 1});
    std::vector<std::uint8_t> reply{'R', 'M'};
    reply.insert(reply.end(), ProbePatternA.begin(), ProbePatternA.end());
    reply.push_back(0x4B);
    reply.push_back(0);
    rig.peer.queue(reply);
    CheckFlashable(rig.session, ProbePatternB);
    EXPECT_EQ(rig.state.OperationFailed, -1);
    EXPECT_EQ(rig.view.messages.at(0).text, text::kCannotBeFlashed);
}

}  // namespace
}  // namespace halvenmark
