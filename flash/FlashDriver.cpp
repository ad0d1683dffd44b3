/*
 * Flashes a device by running the route chosen by FirmwareResId. FlashDevice prepares the window,
 * then passes each step of the route to runStep, which calls the routine for that step's kind. All
 * steps share the session's LinkState, and OperationFailed is how they signal each other: a
 * failing step reports and sets it, and FlashDevice stops at that step. readPreservedBytes copies
 * the device bytes named by kPreserved105 into ImageData, so writing the image leaves those bytes
 * as they were.
 */
#include "catalogue/ImageStore.h"
#include "flash/FlashRoutines.h"
#include "protocol/Frames.h"
#include "protocol/Messages.h"

namespace halvenmark {

namespace {

// Shows a communication error and sets -1, the value FlashDevice stops on.
void communicationFailure(const Session& session) {
    session.report(text::kCommunicationError, text::kWriteFailureTitle);
    session.state.OperationFailed = -1;
}

void preserveDeviceBytes(const Session& session) {
    if (!readPreservedBytes(session)) {
        communicationFailure(session);
    }
}

// Dereferences route.aux, route.update or step.area as the step kind needs, so a route listing
// such a step must carry that member. Each failure is reported here or inside the routine it
// calls.
void runStep(const Session& session, const routes::Route& route, const routes::Step& step,
             OwedPasses* owed) {
    LinkState& st = session.state;
    switch (step.kind) {
        case routes::StepKind::CheckFlashable:
            CheckFlashable(session, *route.aux->pattern);
            break;
        case routes::StepKind::TransferAuxImage:
            TransferAuxImage(session, *route.aux);
            break;
        case routes::StepKind::LoadFirmwareImage:
            LoadFirmwareImage(st, session.store);
            break;
        case routes::StepKind::ProgramUpperSection:
            ProgramUpperSection(session);
            break;
        case routes::StepKind::ProgramLowerSection:
            ProgramLowerSection(session);
            break;
        case routes::StepKind::PreserveDeviceBytes:
            preserveDeviceBytes(session);
            break;
        case routes::StepKind::WriteArea:
            // A false result is reported as corrupted data rather than as a link failure.
            if (!writeAndVerifyArea(session, *step.area)) {
                session.report(text::kWriteErrorCorrupted, text::kWriteFailureTitle);
                st.OperationFailed = -1;
            }
            break;
        case routes::StepKind::ShortEx:
            if (!frames::controlExchange(st, session.link, frames::kShortEx)) {
                communicationFailure(session);
            }
            break;
        case routes::StepKind::UpdateAndVerify:
            UpdateAndVerify(session, *route.update);
            break;
        case routes::StepKind::UpdateExpander:
            UpdateExpander(session, owed);
            break;
    }
}

}  // namespace

bool readPreservedBytes(const Session& session) {
    LinkState& st = session.state;
    for (const routes::PreservedFrame& frame : routes::kPreserved105) {
        frames::putReadMemory(st, frame.address);
        if (!frames::exchange(st, session.link,
                              frames::readReplyBytes(frames::kFirstFormDataBytes)) ||
            !frames::hasReadHeader(st) ||
            !frames::replyChecksumValid(st, frames::kFirstFormDataBytes)) {
            return false;
        }
        // The reply's data bytes go into ImageData from imageIndex onward. For example, imageIndex
        // 0x40 and count 3 copy RxBuffer positions kFirstDataPosition to kFirstDataPosition+2 into
        // 0x40 to 0x42. at() throws if either index is out of range.
        for (int i = 0; i < frame.count; ++i) {
            st.CurrentAddress = frame.imageIndex + i;
            st.DataValue = st.RxBuffer.at(frames::kFirstDataPosition + i);
            st.ImageData.at(static_cast<std::size_t>(st.CurrentAddress)) =
                static_cast<std::uint8_t>(st.DataValue);
        }
    }
    return true;
}

void FlashDevice(const Session& session, OwedPasses* owed) {
    LinkState& st = session.state;
    View& view = session.view;
    view.setButtonVisible(kFlashDeviceButton, false);
    view.setButtonVisible(kAbortFlashButton, false);
    view.setProgressVisible(true);
    view.setProgressValue(0);
    st.ProgressValue = 0;
    view.setStatusText(text::kFlashingDevice);

    const routes::Route& route = routes::routeFor(st.FirmwareResId);
    // A progressMax of zero keeps the bar's current maximum; UpdateAndVerify sets its own maximum.
    if (route.progressMax != 0) {
        view.setProgressMax(route.progressMax);
    }
    // OperationFailed was cleared by the click handler; the first step that leaves it set has
    // reported its failure (a failed image load reports nothing) and ends the flash.
    for (const routes::Step& step : route.steps) {
        runStep(session, route, step, owed);
        if (st.OperationFailed != 0) {
            return;
        }
    }
}

}  // namespace halvenmark
