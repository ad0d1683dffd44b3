/*
 * Writes an image into the device's memory and reads it back, one frame per address, through the
 * frame helpers and the shared LinkState. Each loop takes its range from StartAddress and
 * EndAddress, sets RetryCount once for the whole range, and reports through OperationFailed: -1
 * for a refusal or mismatch, -2 in the block loops for a link failure. The first-form loops step
 * four word addresses and eight image bytes from ImageIndex and leave OperationFailed as it was on
 * success; the block loops step by a block size, take image bytes at the address itself and set 0
 * on success. A yield to the view's event loop precedes every try.
 */
#include "protocol/MemoryLoops.h"

#include <cassert>

#include "protocol/Frames.h"

namespace halvenmark {

using frames::kFirstFormAddressStep;
using frames::kFirstFormDataBytes;

// Decrements first, so with RetryCount N the N-th failure anywhere in the range ends the loop; the
// budget is not renewed per frame.
bool MemoryLoops::spendAttempt() {
    --s_.state.RetryCount;
    return s_.state.RetryCount == 0;
}

// count bytes from index; in builds without NDEBUG the assert stops on a range past the image's
// end.
std::span<const std::uint8_t> MemoryLoops::imageBytes(int index, int count) const {
    const auto& image = s_.state.ImageData;
    // The routes' ranges lie inside their images; anything else is a fault of the tables.
    assert(index >= 0 &&
           static_cast<std::size_t>(index) + static_cast<std::size_t>(count) <= image.size());
    return std::span<const std::uint8_t>(image).subspan(static_cast<std::size_t>(index),
                                                        static_cast<std::size_t>(count));
}

// ProgressValue is never reset here, so the caller sets where the bar starts.
void MemoryLoops::advanceFirstFormProgress() {
    ++s_.state.ProgressValue;
    s_.view.setProgressValue(s_.state.ProgressValue);
}

void MemoryLoops::WriteMemoryRange() {
    LinkState& st = s_.state;
    // EndAddress is inclusive: start 0 and end 8 send frames at 0, 4 and 8, using 24 image bytes.
    const std::int32_t limit = st.EndAddress;
    st.RetryCount = kRetryBudget;
    for (st.CurrentAddress = st.StartAddress; st.CurrentAddress <= limit;
         st.CurrentAddress += kFirstFormAddressStep) {
        s_.view.yieldToEventLoop();
        frames::putWriteMemory(st, st.CurrentAddress,
                               imageBytes(st.ImageIndex, kFirstFormDataBytes));
        // Advanced before the retries; this is safe because the retries resend the frame already
        // built.
        st.ImageIndex = static_cast<std::int16_t>(st.ImageIndex + kFirstFormDataBytes);
        // A refused or lost frame is sent again byte for byte; the frame is not rebuilt.
        while (
            !(frames::exchange(st, s_.link, frames::kWriteAckBytes) && frames::writeAccepted(st))) {
            s_.view.yieldToEventLoop();
            if (spendAttempt()) {
                st.OperationFailed = -1;
                return;
            }
        }
        advanceFirstFormProgress();
    }
}

void MemoryLoops::VerifyMemoryRange() {
    LinkState& st = s_.state;
    const std::int32_t limit = st.EndAddress;
    st.RetryCount = kRetryBudget;
    for (st.CurrentAddress = st.StartAddress; st.CurrentAddress <= limit;
         st.CurrentAddress += kFirstFormAddressStep) {
        // Taken once per address; ImageIndex moves on only after the block matches.
        const auto expected = imageBytes(st.ImageIndex, kFirstFormDataBytes);
        for (;;) {
            s_.view.yieldToEventLoop();
            // Rebuilt on each try because putReadMemory reseeds FrameChecksum, which the previous
            // try's checks changed.
            frames::putReadMemory(st, st.CurrentAddress);
            const bool accepted =
                frames::exchange(st, s_.link, frames::readReplyBytes(kFirstFormDataBytes)) &&
                frames::hasReadHeader(st) && frames::readDataMatches(st, expected) &&
                frames::readChecksumMatches(st, kFirstFormDataBytes);
            // Link failure, wrong header, data and checksum all count alike here; a first-form
            // loop never reports -2.
            if (accepted) {
                break;
            }
            if (spendAttempt()) {
                st.OperationFailed = -1;
                return;
            }
        }
        st.ImageIndex = static_cast<std::int16_t>(st.ImageIndex + kFirstFormDataBytes);
        advanceFirstFormProgress();
    }
}

namespace {

// A negative block size walks downward and stops once the address drops below the limit.
bool blockLoopGoesOn(std::int32_t address, std::int32_t limit, std::int32_t step) {
    return step > 0 ? address <= limit : address >= limit;
}

}  // namespace

void MemoryLoops::WriteMemoryBlocks() {
    LinkState& st = s_.state;
    const std::int32_t limit = st.EndAddress;
    const std::int32_t step = st.WriteBlockSize;
    st.RetryCount = kRetryBudget;
    for (st.CurrentAddress = st.StartAddress; blockLoopGoesOn(st.CurrentAddress, limit, step);
         st.CurrentAddress += step) {
        s_.view.setProgressValue(st.CurrentAddress - st.StartAddress);
        s_.view.yieldToEventLoop();
        frames::putWriteMemory(st, st.CurrentAddress, imageBytes(st.CurrentAddress, step));
        for (;;) {
            const bool linkGood = frames::exchange(st, s_.link, frames::kWriteAckBytes);
            if (linkGood && frames::writeAccepted(st)) {
                break;
            }
            s_.view.yieldToEventLoop();
            if (spendAttempt()) {
                // Judged by the last try alone: a failed exchange gives -2, a refused
                // acknowledgement -1.
                st.OperationFailed = linkGood ? -1 : -2;
                return;
            }
        }
    }
    st.OperationFailed = 0;
}

void MemoryLoops::VerifyMemoryBlocks() {
    LinkState& st = s_.state;
    const std::int32_t limit = st.EndAddress;
    const std::int32_t step = st.ReadBlockSize;
    st.RetryCount = kRetryBudget;
    for (st.CurrentAddress = st.StartAddress; blockLoopGoesOn(st.CurrentAddress, limit, step);
         st.CurrentAddress += step) {
        // The read-back continues the bar where the write phase of the same span ended.
        s_.view.setProgressValue((2 * st.ImageSize - st.StartAddress) +
                                 (st.CurrentAddress - st.StartAddress));
        const auto expected = imageBytes(st.CurrentAddress, step);
        for (;;) {
            s_.view.yieldToEventLoop();
            frames::putReadMemory(st, st.CurrentAddress);
            // A missing reply or header counts as a link failure (-2); wrong data or checksum
            // below counts as a mismatch (-1).
            if (!frames::exchange(st, s_.link, frames::readReplyBytes(step)) ||
                !frames::hasReadHeader(st)) {
                if (spendAttempt()) {
                    st.OperationFailed = -2;
                    return;
                }
                continue;
            }
            if (frames::readDataMatches(st, expected) && frames::readChecksumMatches(st, step)) {
                break;
            }
            s_.view.yieldToEventLoop();
            if (spendAttempt()) {
                st.OperationFailed = -1;
                return;
            }
        }
    }
    st.OperationFailed = 0;
}

bool MemoryLoops::CompareMemoryBlocks() {
    LinkState& st = s_.state;
    const std::int32_t limit = st.EndAddress;
    const std::int32_t step = st.ReadBlockSize;
    st.RetryCount = kRetryBudget;
    for (st.CurrentAddress = st.StartAddress; blockLoopGoesOn(st.CurrentAddress, limit, step);
         st.CurrentAddress += step) {
        const auto expected = imageBytes(st.CurrentAddress, step);
        for (;;) {
            s_.view.yieldToEventLoop();
            frames::putReadMemory(st, st.CurrentAddress);
            // Only a reply whose checksum carries this block's address says what the block holds.
            if (frames::exchange(st, s_.link, frames::readReplyBytes(step)) &&
                frames::hasReadHeader(st) && frames::replyChecksumValid(st, step)) {
                break;
            }
            if (spendAttempt()) {
                st.OperationFailed = -2;
                return false;
            }
        }
        // The data are compared only after the checksum proved the reply; a difference returns
        // false with OperationFailed 0, which tells the caller the block differs rather than that
        // the link failed.
        if (!frames::readDataMatches(st, expected)) {
            st.OperationFailed = 0;
            return false;  // the first difference answers
        }
    }
    // True only when every block in the range matched.
    st.OperationFailed = 0;
    return true;
}

}  // namespace halvenmark
