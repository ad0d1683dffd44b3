/*
 * Runs the updater window's logic (FrmStart) without a window for one adapter. AdapterJob is
 * itself the View that the routines report to: it keeps the first message, the status text,
 * whether the flash button shows and the progress maximum, and turns them into CommandLineOutput
 * lines and a JobOutcome. A caller runs open, then identify, then verify or flash, and then close;
 * each step returns false where the device's work ends. Every failing path goes through fail,
 * which records the result, writes the log and reports the failure. The destructor closes the job
 * as well, so the adapter is let go even when close is never called.
 */
#include "app/AdapterJob.h"

#include <cstdio>

#include "catalogue/VersionCodes.h"
#include "flash/VerifyDevice.h"
#include "protocol/Messages.h"

namespace halvenmark {

namespace {

// Stands in for the window's advice, which names the window's own buttons, with the command line's
// own option.
constexpr const char* kNoFirmwareInstalled =
    "no firmware for it is installed, and nothing is written to a device without it; add the "
    "firmware with halvenmark-updater --install-firmware PACK (a firmware pack or the maker's "
    "updater program)";

// Used by verify and flash when "Find Device" never made the flash button visible.
constexpr const char* kNotOffered = "\"Find Device\" offered no flash for this device";

}  // namespace

// Members are built in declaration order, each from the ones declared above it (the tracing driver
// wraps driver_, the link uses state_ and tracing_, and the window uses all of them), so
// reordering the fields in the header breaks this chain.
AdapterJob::AdapterJob(const AttachedAdapter& adapter, std::unique_ptr<FtDriver> driver,
                       const ResourceStore& store, const JobPlaces& places, OwedPasses& owed,
                       CommandLineOutput& output)
    : adapter_(adapter),
      output_(output),
      firmware_(places.firmware),
      log_(places.sessionLogs, places.home),
      driver_(std::move(driver)),
      tracing_(*driver_, &log_),
      link_(state_, tracing_),
      view_(*this, log_),
      owed_(owed),
      session_{{state_, link_, view_}, store},
      operations_(session_, owed_),
      logged_(operations_, state_, view_, log_),
      window_(state_, link_, view_, logged_) {
    // The record opens with the program's version and where the firmware comes from, before any
    // step runs.
    log_.note(std::string("halvenmark-updater ") + std::to_string(HALVENMARK_VERSION_MAJOR) + '.' +
              std::to_string(HALVENMARK_VERSION_MINOR) +
              " on the command line, firmware: " + firmware_);
    log_.note("adapter: the " + adapter_.kindName() + " " + adapter_.serial);
}

// close unloads only a window that is still loaded, so an explicit close followed by destruction
// ends the session once.
AdapterJob::~AdapterJob() {
    close();
}

// Only the first message since the last clear is kept, so a later box does not hide the cause;
// identify and flash clear it before they click. The style is ignored.
void AdapterJob::showMessage(std::string_view text, std::string_view title, MessageStyle) {
    if (message_.empty()) {
        message_ = text;
        messageTitle_ = title;
    }
}

// Of all the buttons, only the flash button's visibility is kept: it records whether "Find Device"
// offered a flash, which verify and flash both require.
void AdapterJob::setButtonVisible(int index, bool visible) {
    if (index == kFlashDeviceButton) {
        flashOffered_ = visible;
    }
}

// Passes the raw value together with the maximum last set through setProgressMax; the output
// ignores progress while that maximum is 0.
void AdapterJob::setProgressValue(int value) {
    output_.progress(adapter_.serial, value, progressMax_);
}

// The progress line ends as "failed" without being filled (whole is false), so it stays at the
// percentage it had reached.
void AdapterJob::fail(JobOutcome::Result result, const std::string& reason) {
    outcome_.result = result;
    outcome_.reason = reason;
    log_.note("the command fails: " + reason);
    output_.finish(adapter_.serial, "failed", false);
    // A device identified before the failure is named, so that a script knows which one failed.
    std::vector<JsonField> fields = outcome_.device.empty()
                                        ? std::vector<JsonField>{{"adapter", adapter_.kindName()}}
                                        : deviceFields();
    // The reason always comes last, after either the adapter alone or the full device fields.
    fields.push_back({"reason", reason});
    output_.report(adapter_.serial, "failed: " + reason, "failed", fields);
}

std::vector<JsonField> AdapterJob::deviceFields() const {
    return {{"adapter", adapter_.kindName()},
            {"device", outcome_.device},
            {"installed", outcome_.installed},
            {"offered", outcome_.offered},
            {"firmware", firmware_}};
}

std::string AdapterJob::deviceAndVersions() const {
    return outcome_.device + " (v" + outcome_.installed + " -> v" + outcome_.offered + ")";
}

// Any load result other than ShowWindow counts as not opened; the cause found when the adapters
// were listed is added when one is known.
bool AdapterJob::open() {
    if (window_.Load({}) != FrmStart::LoadResult::ShowWindow) {
        fail(JobOutcome::Result::NotOpened,
             "the " + adapter_.kindName() + " did not open" +
                 (adapter_.cause.empty() ? "" : ": " + adapter_.cause));
        return false;
    }
    noteAdapter(log_, state_, tracing_);
    // The backend is asked of the tracing driver for the handle the window just opened.
    if (output_.json()) {  // people read which adapter it is in the line prefixes
        output_.report(adapter_.serial, "", "adapter",
                       {{"adapter", adapter_.kindName()},
                        {"backend", std::string(tracing_.backendOf(state_.AdapterHandle))},
                        {"opens", "true", false}});
    }
    return true;
}

bool AdapterJob::identify() {
    // Cleared so that only a message raised by this click counts as a failure.
    message_.clear();
    window_.ButtonClick(kFindDeviceButton);
    // The device and versions are read even when the click failed, so the failure report and the
    // summary can still name a device that was recognised.
    outcome_.device = state_.DeviceTypeName;
    outcome_.installed = versionText(state_.IdReplyByte5);
    outcome_.offered = versionText(state_.IdWorkValue);
    if (!message_.empty()) {
        const std::string what = outcome_.device.empty() ? "" : outcome_.device + ": ";
        // The window's advice names its own buttons: the command line names its own option.
        if (messageTitle_ == text::kFirmwareNotInstalledTitle) {
            // With no firmware nothing is offered, so the summary prints no "-> v" part.
            outcome_.offered.clear();
            fail(JobOutcome::Result::NoFirmware, what + kNoFirmwareInstalled);
        } else if (messageTitle_ == text::kNotSupportedTitle) {
            fail(JobOutcome::Result::NoFirmware, what + message_);
        } else {
            // Any other box is reported with its title followed by its text.
            fail(JobOutcome::Result::Failed, what + messageTitle_ + " " + message_);
        }
        return false;
    }
    output_.report(adapter_.serial,
                   outcome_.device + ", " + state_.DeviceVersionText + ", firmware: " + firmware_,
                   "identified", deviceFields());
    // Done stands until a later step overwrites it with its own result.
    outcome_.result = JobOutcome::Result::Done;
    return true;
}

bool AdapterJob::verify() {
    if (!flashOffered_) {
        fail(JobOutcome::Result::NoFirmware, kNotOffered);
        return false;
    }
    // The device is read back and compared; the passes owed after a failed flash are shared with
    // the other workers.
    const VerifyResult result = VerifyDevice(session_, &owed_);
    switch (result.outcome) {
        case VerifyResult::Outcome::Matches: {
            log_.note("verify: the device matches");
            std::vector<JsonField> fields = deviceFields();
            fields.push_back({"matches", "true", false});
            output_.finish(adapter_.serial, "matches", true);
            output_.report(adapter_.serial,
                           "matches: v" + outcome_.offered + ", firmware: " + firmware_, "verified",
                           fields);
            outcome_.result = JobOutcome::Result::Done;
            return true;
        }
        case VerifyResult::Outcome::Differs: {
            // The first differing address is written as four hex digits, for example 0x0040.
            char first[16];
            std::snprintf(first, sizeof first, "0x%04X",
                          static_cast<unsigned>(result.firstDifference));
            // For example, "differs: from byte 0x0040 on, 12 of 4096 bytes differ from v2.1".
            const std::string text = std::string("differs: from byte ") + first + " on, " +
                                     std::to_string(result.differingBytes) + " of " +
                                     std::to_string(result.comparedBytes) + " bytes differ from v" +
                                     outcome_.offered;
            log_.note("verify: the device " + text);
            std::vector<JsonField> fields = deviceFields();
            fields.push_back({"matches", "false", false});
            fields.push_back({"first_difference", first});
            fields.push_back({"differing_bytes", std::to_string(result.differingBytes), false});
            fields.push_back({"compared_bytes", std::to_string(result.comparedBytes), false});
            // The read-back was complete, so the progress line is filled even though the device
            // differs.
            output_.finish(adapter_.serial, "differs", true);
            output_.report(adapter_.serial, text, "verified", fields);
            // Differs is kept apart from Failed: the device was read back in full and nothing went
            // wrong.
            outcome_.result = JobOutcome::Result::Differs;
            outcome_.reason = text;
            return false;
        }
        case VerifyResult::Outcome::NoFirmware:
            fail(JobOutcome::Result::NoFirmware, std::string(text::kFirmwareNotInstalled));
            return false;
        case VerifyResult::Outcome::LinkFailed:
            fail(JobOutcome::Result::Failed, std::string(text::kCommunicationError));
            return false;
    }
    // Reached only for a value outside the enumeration.
    return false;
}

bool AdapterJob::flash() {
    // The window's button is not there to press: nothing may start a flash then.
    if (!flashOffered_) {
        fail(JobOutcome::Result::NoFirmware, kNotOffered);
        return false;
    }
    message_.clear();
    window_.ButtonClick(kFlashDeviceButton);
    // Both conditions are required: a flash can end without a message box and still not reach the
    // complete status.
    if (!message_.empty() || status_ != text::kFlashComplete) {
        // The window's note after a failed flash says the same: a redo finishes the device.
        fail(JobOutcome::Result::Failed, messageTitle_ + " " + message_ +
                                             " The device is not done: flash it again (--adapter " +
                                             adapter_.serial + ").");
        return false;
    }
    output_.finish(adapter_.serial, "done", true);
    output_.report(adapter_.serial, std::string(text::kFlashComplete) + " " + deviceAndVersions(),
                   "done", deviceFields());
    outcome_.result = JobOutcome::Result::Done;
    return true;
}

void AdapterJob::close() {
    // Unload runs only once, however many times close is called.
    if (!window_.isUnloaded()) {
        window_.Unload();
        log_.note("the command is over: the session ends");
    }
}

}  // namespace halvenmark
