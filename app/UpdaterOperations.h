#pragma once

#include "app/FrmStart.h"
#include "catalogue/Session.h"
#include "flash/OwedPasses.h"

namespace halvenmark {

// The real operations behind "Find Device" and "Flash Device"; `owed` remembers what a failed
// flash left for the next one to do.
class UpdaterOperations : public DeviceOperations {
  public:
    UpdaterOperations(const Session& session, OwedPasses& owed) : session_(session), owed_(owed) {}
    void CheckDevice() override;
    void FlashDevice() override;

  private:
    Session session_;
    OwedPasses& owed_;
};

}  // namespace halvenmark
