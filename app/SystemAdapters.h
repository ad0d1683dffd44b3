#pragma once

#include "app/AdapterAccess.h"

namespace halvenmark {

// The adapters of this machine as the connection doctor finds them (with why one does not
// open), each opened through the program's own driver.
class SystemAdapters : public AdapterAccess {
  public:
    std::vector<AttachedAdapter> attached() override;
    std::unique_ptr<FtDriver> driverFor(const AttachedAdapter& adapter) override;
};

}  // namespace halvenmark
