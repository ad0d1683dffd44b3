#include "catalogue/DeviceCatalogue.h"
#include "catalogue/VersionCodes.h"
#include "flash/FlashRoutines.h"
#include "protocol/Frames.h"
#include "protocol/MemoryLoops.h"
#include "protocol/Messages.h"

namespace halvenmark {

namespace {

// Reports a second-form loop's failure: -1 with the text of its phase, -2 as a link failure.
void reportBlockFailure(const Session& session, bool writing) {
    if (session.state.OperationFailed == -2) {
        session.report(text::kCommunicationError, text::kUpdateFailureTitle);
    } else if (writing) {
        session.report(text::kWriteErrorCorrupted, text::kWriteFailureTitle);
    } else {
        session.report(text::kVerifyErrorCorrupted, text::kReadFailureTitle);
    }
}

// Writes one pass and, after a purge, reads it back.
bool runPass(const Session& session, const routes::BlockPass& pass) {
    LinkState& st = session.state;
    MemoryLoops loops(session);
    st.WriteBlockSize = routes::kWriteBlockBytes;
    st.StartAddress = pass.start;
    st.EndAddress = pass.lastWriteBlock;
    loops.WriteMemoryBlocks();
    if (st.OperationFailed != 0) {
        reportBlockFailure(session, true);
        return false;
    }
    session.link.PurgeAdapter();
    st.ReadBlockSize = routes::kReadBlockBytes;
    st.StartAddress = pass.start;
    st.EndAddress = pass.lastVerifyBlock;
    loops.VerifyMemoryBlocks();
    if (st.OperationFailed != 0) {
        reportBlockFailure(session, false);
        return false;
    }
    return true;
}

bool addressedEx(const Session& session, int address) {
    if (frames::addressedExExchange(session.state, session.link, address)) {
        return true;
    }
    session.report(text::kCommunicationError, text::kUpdateFailureTitle);
    session.state.OperationFailed = -1;
    return false;
}

}  // namespace

void UpdateAndVerify(const Session& session, const routes::UpdateVariant& variant) {
    session.link.PurgeAdapter();
    session.view.setProgressMax(variant.progressMax);
    runPass(session, variant.pass);
}

namespace {

std::uint8_t catalogueKeyOf(const LinkState& st) {
    const DeviceTypeEntry* row = catalogue::lookup(st.DeviceTypeCode);
    return row != nullptr ? row->key : st.DeviceTypeCode;
}

}  // namespace

LowAreaRewrite expanderRewritesLowArea(const LinkState& st, const OwedPasses* owed) {
    const bool hasLowArea = st.FirmwareResId != routes::kExpanderWithoutLowArea;
    LowAreaRewrite rewrite;
    rewrite.olderLoader = hasLowArea && st.IdReplyByte5 <= routes::kExpanderLowAreaUpToVersion;
    // A device that reports the version a failed upgrade was writing may still hold the old
    // loader area: that flash wrote the last block, which carries the version, and failed before
    // the loader area was done.
    rewrite.owedByFailedFlash =
        hasLowArea && owed != nullptr && owed->owes(catalogueKeyOf(st), st.IdReplyByte5);
    return rewrite;
}

void UpdateExpander(const Session& session, OwedPasses* owed) {
    LinkState& st = session.state;
    const std::uint8_t key = catalogueKeyOf(st);
    const LowAreaRewrite lowArea = expanderRewritesLowArea(st, owed);
    const bool olderLoader = lowArea.olderLoader;
    const bool owedByFailedFlash = lowArea.owedByFailedFlash;
    if (olderLoader && owed != nullptr) {
        // Owed from now until a flash of this device ends well: the version it will report once
        // the main pass has written its last block.
        owed->owe(key, UnscrambleByte(st.ImageData.at(st.ImageData.size() - 2)));
    }
    if (owedByFailedFlash && !olderLoader) {
        session.view.setStatusText(text::kFinishingLoaderArea);
    }
    UpdateAndVerify(session, routes::kExpanderMain);
    if (st.OperationFailed != 0) {
        return;
    }
    // Older loaders get their own area rewritten too; the bar falls back during this pass,
    // which its maximum does not count.
    if (olderLoader || owedByFailedFlash) {
        if (!addressedEx(session, routes::kExAddressBeforeLowArea) ||
            !runPass(session, routes::kExpanderLowArea) ||
            !addressedEx(session, routes::kExAddressAfterLowArea)) {
            return;
        }
    }
    if (owed != nullptr) {
        owed->settle(key);
    }
}

}  // namespace halvenmark
