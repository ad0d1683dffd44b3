#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "app/FirmwareChoice.h"
#include "catalogue/ResourceStore.h"
#include "catalogue/StoreWithPack.h"

namespace halvenmark {

// The firmware a running updater flashes with, and the store its routines and its window read:
// the pack given for the run, else the first installed pack, else the built-in images alone. It
// is looked for again before each "Find Device", so that a pack installed or removed while the
// window runs (from the window, or from the command line) counts from then on.
class FirmwareInUse : public StoreWithOrigins {
  public:
    FirmwareInUse(const StoreWithOrigins& builtIn, FirmwareChoice chosen, bool given,
                  std::vector<std::filesystem::path> places);
    FirmwareInUse(const FirmwareInUse&) = delete;
    FirmwareInUse& operator=(const FirmwareInUse&) = delete;

    // Looks at the installed packs again where they may have changed (a pack given for the run
    // stays). The choice it comes to; a refused pack is never passed over for another.
    const FirmwareChoice& refresh();
    // The user installed or removed a pack from the window: the installed packs count from now
    // on, over a pack given for the run too.
    const FirmwareChoice& followInstalled();

    const FirmwareChoice& choice() const { return choice_; }
    const StoreWithOrigins& builtIn() const { return builtIn_; }
    const std::vector<std::filesystem::path>& places() const { return places_; }

    std::optional<std::span<const std::uint8_t>> find(ResourceType type, int id) const override;
    std::optional<ResourceOrigin> origin(ResourceType type, int id) const override;

  private:
    // What tells whether the installed packs changed: the first place that holds one, and when
    // its folder and manifest were last written.
    struct Fingerprint {
        std::optional<std::filesystem::path> place;
        std::filesystem::file_time_type folderWritten{};
        std::filesystem::file_time_type manifestWritten{};
        bool operator==(const Fingerprint&) const = default;
    };
    Fingerprint installedNow() const;
    void use(FirmwareChoice chosen);

    const StoreWithOrigins& builtIn_;
    std::vector<std::filesystem::path> places_;
    bool given_;
    FirmwareChoice choice_;
    std::optional<catalogue::StoreWithPack> packed_;
    Fingerprint seen_;
};

}  // namespace halvenmark
