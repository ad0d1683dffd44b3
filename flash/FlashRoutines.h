#pragma once

#include "catalogue/Session.h"
#include "flash/OwedPasses.h"
#include "flash/ProbePatterns.h"
#include "flash/Routes.h"

namespace halvenmark {

// Writes the probe pattern to word address 0x0FFC and reads it back. On failure a message has
// been shown and OperationFailed is -1; otherwise it is unchanged.
void CheckFlashable(const Session& session, const ProbePattern& pattern);

// Writes and verifies the variant's auxiliary image, sends the short EX frame and expects the
// probe pattern back at 0x0FFC. OperationFailed -1 after a reported failure.
void TransferAuxImage(const Session& session, const routes::AuxVariant& variant);

// Second-form routes: the 8 or 16 KiB variant, and the expanders with their low-area pass (for
// older versions, and for a device whose loader area a failed flash left undone, when `owed`
// remembers flashes).
// OperationFailed -1 (data refused or wrong, or an EX exchange failed) or -2 (link failure),
// reported; 0 on success.
void UpdateAndVerify(const Session& session, const routes::UpdateVariant& variant);
void UpdateExpander(const Session& session, OwedPasses* owed = nullptr);

// Why an expander's flash leaves its loader area holding the image's bytes after the main pass: an
// older loader, which gets the pass, or a debt that a failed flash left at the version the device
// reports (when `owed` remembers flashes), for which the area is read back and written where it
// differs.
struct LowAreaRewrite {
    bool olderLoader = false;
    bool owedByFailedFlash = false;
    bool any() const { return olderLoader || owedByFailedFlash; }
};
LowAreaRewrite expanderRewritesLowArea(const LinkState& state, const OwedPasses* owed);

// Reads the frames whose device bytes image 105 keeps and puts those bytes into ImageData, so that
// writing the image leaves them as they were. False, with nothing shown, when a reply is not a
// sound read reply (header and checksum): its bytes would otherwise be written into the device.
bool readPreservedBytes(const Session& session);

// "Flash Device": prepares the window and runs the route of FirmwareResId, stopping at the
// first step that leaves OperationFailed non-zero.
void FlashDevice(const Session& session, OwedPasses* owed = nullptr);

}  // namespace halvenmark
