#pragma once

#include <cstdint>

#include "catalogue/Session.h"
#include "flash/OwedPasses.h"

namespace halvenmark {

// What reading a device back found.
struct VerifyResult {
    enum class Outcome {
        Matches,     // every byte a flash would write holds what that flash would leave there
        Differs,     // at least one of them does not
        NoFirmware,  // the store lacks an image the route needs
        LinkFailed,  // a read went unanswered or came back damaged after its retries
    };
    Outcome outcome = Outcome::LinkFailed;
    // Byte offsets into the device's program memory (as the device stores them: two bytes per
    // word on the word-addressed devices).
    std::int32_t firstDifference = -1;
    std::int32_t differingBytes = 0;
    std::int32_t comparedBytes = 0;
};

// Reads back every range the route of the identified device (FirmwareResId, after "Find Device")
// writes and compares it with what a flash with the store's firmware would leave there: the
// route's images in the order its steps write them, the bytes a route keeps from the device
// itself, and the expanders' loader area where a flash now would rewrite it (`owed` as the flash
// would see it). It sends only read frames. The bar counts the frames read; nothing else is
// shown.
VerifyResult VerifyDevice(const Session& session, const OwedPasses* owed = nullptr);

}  // namespace halvenmark
