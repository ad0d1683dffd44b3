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

// The main pass stopped while writing, before it sent its last block: the block that carries the
// new version never reached the device.
bool failedBeforeTheLastBlock(const LinkState& st) {
    const routes::BlockPass& pass = routes::kExpanderMain.pass;
    return st.EndAddress == pass.lastWriteBlock && st.CurrentAddress < pass.lastWriteBlock;
}

// The loader-area pass between its two addressed EX frames (`opened`: the first has been sent).
bool loaderAreaPass(const Session& session, bool opened) {
    return (opened || addressedEx(session, routes::kExAddressBeforeLowArea)) &&
           runPass(session, routes::kExpanderLowArea) &&
           addressedEx(session, routes::kExAddressAfterLowArea);
}

// A failed upgrade of some device of this kind owes the loader-area pass, and the attached one
// reports the version it was writing: it may be that device, or another one that is whole. Its
// loader area, read back between the pass's own EX frames, tells them apart.
void payWhatAFailedFlashLeft(const Session& session, OwedPasses& owed, std::uint8_t key,
                             std::uint8_t written) {
    LinkState& st = session.state;
    const std::uint8_t reported = st.IdReplyByte5;
    if (!addressedEx(session, routes::kExAddressBeforeLowArea)) {
        return;
    }
    st.ReadBlockSize = routes::kReadBlockBytes;
    st.StartAddress = routes::kExpanderLowArea.start;
    st.EndAddress = routes::kExpanderLowArea.lastVerifyBlock;
    const bool whole = MemoryLoops(session).CompareMemoryBlocks();
    if (st.OperationFailed != 0) {
        reportBlockFailure(session, false);
        return;
    }
    if (whole) {
        owed.note(
            "loader area: already holds the image's bytes: this device owes no pass, and settles "
            "none");
        addressedEx(session, routes::kExAddressAfterLowArea);
        return;
    }
    owed.note("loader area: differs from the image's: left undone by a failed flash, written now");
    session.view.setStatusText(text::kFinishingLoaderArea);
    if (!loaderAreaPass(session, true)) {
        return;
    }
    if (reported == written) {
        owed.settle(key, reported);
        owed.note("loader area: written; one owed pass is settled");
    } else {
        // Firmware of another version than the failed upgrade's: a whole device at the reported
        // version may differ from this image too, so this one is not known to be the debtor.
        owed.note(
            "loader area: written; the image is of another version than the owed pass, which "
            "stays owed");
    }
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
    // the loader area was done. The flash reads it back and rewrites it where it differs.
    rewrite.owedByFailedFlash = hasLowArea && !rewrite.olderLoader && owed != nullptr &&
                                owed->owes(catalogueKeyOf(st), st.IdReplyByte5);
    return rewrite;
}

void UpdateExpander(const Session& session, OwedPasses* owed) {
    LinkState& st = session.state;
    const std::uint8_t key = catalogueKeyOf(st);
    const std::uint8_t reported = st.IdReplyByte5;
    const LowAreaRewrite lowArea = expanderRewritesLowArea(st, owed);
    const bool olderLoader = lowArea.olderLoader;
    // The version the device will report once the main pass has written its last block.
    const std::uint8_t written = UnscrambleByte(st.ImageData.at(st.ImageData.size() - 2));
    const bool someoneOwes = lowArea.owedByFailedFlash;
    if (olderLoader && owed != nullptr) {
        owed->owe(key, written);
        owed->note("loader area: owed by this device, at version " + versionText(reported) +
                   ", until this flash ends well");
    }
    UpdateAndVerify(session, routes::kExpanderMain);
    if (st.OperationFailed != 0) {
        if (olderLoader && owed != nullptr && failedBeforeTheLastBlock(st)) {
            owed->settle(key, written);
            owed->note(
                "loader area: the flash failed before the version was written; the "
                "device reports its old version and gets the pass by it: owed nothing");
        }
        return;
    }
    if (olderLoader) {
        // Older loaders get their own area rewritten too; the bar falls back during this pass,
        // which its maximum does not count.
        if (loaderAreaPass(session, false) && owed != nullptr) {
            owed->settle(key, written);
            owed->note("loader area: written; what this device owed is settled");
        }
        return;
    }
    if (someoneOwes) {
        payWhatAFailedFlashLeft(session, *owed, key, written);
    }
}

}  // namespace halvenmark
