/*
 * Reads a device's program memory back and compares it with what a flash along the device's route
 * would leave there. footprintOf replays the route's steps into a FlashFootprint, a map from byte
 * offset to byte in which a later write replaces an earlier one, loading images into the shared
 * LinkState's ImageData as the steps need them. VerifyDevice then groups the map's offsets into
 * read frames, fetches each frame once through readFrame, and compares only the offsets the map
 * holds. Routes without an update are word-addressed: their frame addresses are doubled into byte
 * offsets and halved back for reading. The whole footprint is built before any read, because the
 * progress maximum is the frame count taken from it.
 */
#include "flash/VerifyDevice.h"

#include <map>
#include <span>

#include "catalogue/ImageStore.h"
#include "flash/FlashRoutines.h"
#include "flash/Routes.h"
#include "protocol/Frames.h"

namespace halvenmark {

namespace {

// A damaged reply is asked for again this often before the read counts as failed.
constexpr int kReadAttempts = 3;

// What a flash leaves in the device, byte offset by byte offset, as its steps write it: a later
// step's bytes replace an earlier one's.
class FlashFootprint {
  public:
    explicit FlashFootprint(bool wordAddressed) : wordAddressed_(wordAddressed) {}

    // First-form frames from `area.start` to `area.end`, 8 image bytes each from `area.imageIndex`.
    void firstForm(const FirstFormArea& area, std::span<const std::uint8_t> image) {
        // `index` advances through the image by one frame's data bytes for each address step, so
        // frame k takes image bytes from imageIndex + k * kFirstFormDataBytes onward.
        int index = area.imageIndex;
        for (int address = area.start; address <= area.end;
             address += frames::kFirstFormAddressStep) {
            put(address,
                image.subspan(static_cast<std::size_t>(index), frames::kFirstFormDataBytes));
            index += frames::kFirstFormDataBytes;
        }
    }
    // A second-form pass: blocks of 64 bytes whose address is their image index.
    void blockPass(const routes::BlockPass& pass, std::span<const std::uint8_t> image) {
        // lastWriteBlock is where the final block starts, so `end` is one past its last byte: with
        // 64-byte blocks, start 0 and lastWriteBlock 128 write image bytes 0 to 191.
        const int end = pass.lastWriteBlock + routes::kWriteBlockBytes;
        put(pass.start, image.subspan(static_cast<std::size_t>(pass.start),
                                      static_cast<std::size_t>(end - pass.start)));
    }
    const std::map<std::int32_t, std::uint8_t>& bytes() const { return bytes_; }

  private:
    void put(int address, std::span<const std::uint8_t> data) {
        // Word-addressed devices count addresses in 16-bit words, so address 0x100 lands at byte
        // offset 0x200.
        std::int32_t offset = wordAddressed_ ? 2 * address : address;
        for (const std::uint8_t value : data) {
            // Assigning into the map overwrites an earlier step's byte at the same offset, which
            // is how the last writer wins.
            bytes_[offset++] = value;
        }
    }

    bool wordAddressed_;
    std::map<std::int32_t, std::uint8_t> bytes_;
};

// Guards the subspans taken from ImageData, which would otherwise run past the image's end.
bool imageCovers(const LinkState& st, std::size_t end) {
    return st.ImageData.size() >= end;
}

// Builds what the route's steps would leave; false when the store lacks an image it needs or a
// read of the device's own bytes failed (`result` says which).
bool footprintOf(const Session& session, const routes::Route& route, const OwedPasses* owed,
                 FlashFootprint& footprint, VerifyResult& result) {
    LinkState& st = session.state;
    const auto area = [&](const FirstFormArea& written) {
        // The area is inclusive of both ends, so there are (end - start) / step + 1 frames; for
        // example, end = start + 2 * step gives 3 frames, needing image bytes up to imageIndex + 3
        // * kFirstFormDataBytes.
        const std::size_t end =
            static_cast<std::size_t>(written.imageIndex) +
            static_cast<std::size_t>((written.end - written.start) / frames::kFirstFormAddressStep +
                                     1) *
                frames::kFirstFormDataBytes;
        if (!imageCovers(st, end)) {
            return false;
        }
        footprint.firstForm(written, st.ImageData);
        return true;
    };
    const auto pass = [&](const routes::BlockPass& written) {
        if (!imageCovers(
                st, static_cast<std::size_t>(written.lastWriteBlock) + routes::kWriteBlockBytes)) {
            return false;
        }
        footprint.blockPass(written, st.ImageData);
        return true;
    };
    bool sound = true;
    for (const routes::Step& step : route.steps) {
        switch (step.kind) {
            case routes::StepKind::CheckFlashable:
                // A single frame at kProbeAddress taken from index 0 of the pattern, with no
                // coverage check.
                footprint.firstForm({kProbeAddress, kProbeAddress, 0}, *route.aux->pattern);
                break;
            case routes::StepKind::TransferAuxImage: {
                const auto aux = session.store.find(ResourceType::Jpg, route.aux->auxResId);
                if (!aux) {
                    result.outcome = VerifyResult::Outcome::NoFirmware;
                    return false;
                }
                // Replacing ImageData means every later step reads whichever image was loaded
                // last, so the order of the route's steps decides which image each area is
                // compared against.
                st.ImageData.assign(aux->begin(), aux->end());
                sound = area(route.aux->area);
                break;
            }
            case routes::StepKind::LoadFirmwareImage:
                LoadFirmwareImage(st, session.store);
                // LoadFirmwareImage reports failure through OperationFailed; the flag is cleared
                // so it does not carry into later work on the same state.
                sound = st.OperationFailed == 0;
                st.OperationFailed = 0;
                break;
            case routes::StepKind::ProgramUpperSection:
                sound = area(kUpperSection);
                break;
            case routes::StepKind::ProgramLowerSection:
                sound = area(kLowerSection);
                break;
            case routes::StepKind::PreserveDeviceBytes:
                // Adds nothing to the footprint here. A failure is a failure of the link, not
                // missing firmware.
                if (!readPreservedBytes(session)) {
                    result.outcome = VerifyResult::Outcome::LinkFailed;
                    return false;
                }
                break;
            case routes::StepKind::WriteArea:
                sound = area(*step.area);
                break;
            case routes::StepKind::ShortEx:
                break;
            case routes::StepKind::UpdateAndVerify:
                sound = pass(route.update->pass);
                break;
            case routes::StepKind::UpdateExpander:
                // The main pass is always written; the low area is added only when
                // expanderRewritesLowArea, given `owed`, reports some part to rewrite.
                sound =
                    pass(routes::kExpanderMain.pass) &&
                    (!expanderRewritesLowArea(st, owed).any() || pass(routes::kExpanderLowArea));
                break;
        }
        // `sound` is set by every case that can fail, so a false value here always belongs to the
        // current step.
        if (!sound) {
            result.outcome = VerifyResult::Outcome::NoFirmware;
            return false;
        }
    }
    return true;
}

// Reads the frame at `address` whole: `dataBytes` bytes behind a sound header and checksum.
bool readFrame(const Session& session, int address, int dataBytes) {
    LinkState& st = session.state;
    // A failed exchange purges the adapter before the retry, so its leftover bytes cannot mix into
    // the next reply; a bad header or checksum is retried without a purge.
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        frames::putReadMemory(st, address);
        if (!frames::exchange(st, session.link, frames::readReplyBytes(dataBytes))) {
            session.link.PurgeAdapter();
            continue;
        }
        if (frames::hasReadHeader(st) && frames::replyChecksumValid(st, dataBytes)) {
            return true;
        }
    }
    return false;
}

}  // namespace

VerifyResult VerifyDevice(const Session& session, const OwedPasses* owed) {
    LinkState& st = session.state;
    VerifyResult result;
    const routes::Route& route = routes::routeFor(st.FirmwareResId);
    const bool wordAddressed = route.update == nullptr;
    FlashFootprint footprint(wordAddressed);
    // Clears the adapter before the first read, so bytes left from earlier traffic are not taken
    // as part of a reply.
    session.link.PurgeAdapter();
    if (!footprintOf(session, route, owed, footprint, result)) {
        return result;
    }

    // One read frame covers this many bytes of memory.
    const int frameBytes = wordAddressed ? frames::kFirstFormDataBytes : routes::kReadBlockBytes;
    const auto& expected = footprint.bytes();
    int frameCount = 0;
    // Jumps from a byte to the first expected byte at or past the next frame boundary, so only
    // frames holding expected bytes are counted: with 8-byte frames, offsets 3, 5 and 20 give 2
    // frames (0 and 16).
    for (auto byte = expected.begin(); byte != expected.end();
         byte = expected.lower_bound((byte->first / frameBytes + 1) * frameBytes)) {
        ++frameCount;
    }
    session.view.setProgressMax(frameCount);
    session.view.setProgressValue(0);
    int framesRead = 0;
    for (auto byte = expected.begin(); byte != expected.end();) {
        // Rounds down to the frame boundary: with 8-byte frames, offset 21 gives frameStart 16,
        // and on a word-addressed device address 8.
        const std::int32_t frameStart = byte->first / frameBytes * frameBytes;
        const int address = wordAddressed ? frameStart / 2 : frameStart;
        if (!readFrame(session, address, frameBytes)) {
            result.outcome = VerifyResult::Outcome::LinkFailed;
            return result;
        }
        // Compares each expected byte inside this frame at its position past the reply's header;
        // bytes of the frame that are not in the map are not checked.
        for (; byte != expected.end() && byte->first < frameStart + frameBytes; ++byte) {
            const std::uint8_t held =
                st.RxBuffer.at(frames::kFirstDataPosition + (byte->first - frameStart));
            ++result.comparedBytes;
            if (held != byte->second) {
                // The post-increment test is true only for the first mismatch, which fixes
                // firstDifference at the lowest differing offset.
                if (result.differingBytes++ == 0) {
                    result.firstDifference = byte->first;
                }
            }
        }
        session.view.setProgressValue(++framesRead);
    }
    result.outcome = result.differingBytes == 0 ? VerifyResult::Outcome::Matches
                                                : VerifyResult::Outcome::Differs;
    return result;
}

}  // namespace halvenmark
