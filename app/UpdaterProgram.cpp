#include "app/UpdaterProgram.h"

#include <string>
#include <utility>

#include "app/FirmwareCommands.h"
#include "app/SessionLog.h"
#include "app/UpdaterOperations.h"
#include "catalogue/StoreWithPack.h"
#include "link/SystemDriver.h"
#include "link/TracingDriver.h"
#include "resources/EmbeddedResources.h"

namespace halvenmark {

std::optional<int> runWithoutWindow(const UpdaterCommand& command, const StoreWithOrigins& builtIn,
                                    const Environment& environment, std::ostream& out,
                                    std::ostream& err) {
    switch (command.kind) {
        case UpdaterCommand::Kind::Help:
            out << kUpdaterUsage;
            return 0;
        case UpdaterCommand::Kind::Version:
            out << "halvenmark-updater " << HALVENMARK_VERSION_MAJOR << '.'
                << HALVENMARK_VERSION_MINOR << '\n';
            return 0;
        case UpdaterCommand::Kind::UsageError:
            err << "halvenmark-updater: " << command.error << '\n' << kUpdaterUsage;
            return kExitUpdaterUsage;
        case UpdaterCommand::Kind::CheckFirmware:
            return checkFirmware(*command.pack, builtIn, out);
        case UpdaterCommand::Kind::InstallFirmware:
            return installFirmware(*command.pack, userPackPlace(environment, kOnWindows), builtIn,
                                   out);
        case UpdaterCommand::Kind::RemoveFirmware:
            return removeFirmware(userPackPlace(environment, kOnWindows), out);
        case UpdaterCommand::Kind::Run:
            break;
    }
    return std::nullopt;
}

FirmwareChoice chooseFirmwareToFlash(const UpdaterCommand& command, const Environment& environment,
                                     const std::filesystem::path& programFolder,
                                     std::ostream& err) {
    FirmwareChoice firmware =
        chooseFirmware(command.pack, installedPackPlaces(environment, kOnWindows, programFolder));
    if (firmware.refused()) {
        err << "halvenmark-updater: firmware pack " << firmware.location->string()
            << " refused: " << firmware.refusal << '\n';
    } else if (firmware.pack) {
        err << "halvenmark-updater: firmware pack " << firmware.pack->name << ' '
            << firmware.pack->version << " from " << firmware.location->string() << '\n';
    }
    return firmware;
}

struct UpdaterSession::Parts {
    Parts(const FirmwareChoice& firmware, const StoreWithOrigins& builtIn,
          const Environment& environment, std::ostream& err)
        : log(sessionLogFolder(environment, kOnWindows)),
          systemDriver(makeSystemDriver()),
          driver(*systemDriver, &log),
          images(firmware.pack
                     ? static_cast<const StoreWithOrigins&>(packed.emplace(builtIn, *firmware.pack))
                     : builtIn),
          // A placeholder image must never reach a device: the store does not hand them out,
          // so a device that would get one is refused as one without an image.
          store(images,
                [this, &err](int) {
                    if (!std::exchange(toldOfPlaceholder, true)) {
                        err << "halvenmark-updater: " << resources::kPlaceholderNote << '\n';
                    }
                }),
          link(state, driver) {
        std::string source = firmware.pack ? packSourceText(*firmware.pack) : "";
        log.note(std::string("halvenmark-updater ") + std::to_string(HALVENMARK_VERSION_MAJOR) +
                 '.' + std::to_string(HALVENMARK_VERSION_MINOR) + ", firmware: " +
                 (firmware.pack ? "the pack " + firmware.pack->name + ' ' + firmware.pack->version +
                                      " from " + firmware.location->string() +
                                      (source.empty() ? "" : ", taken from " + source)
                                : std::string("the built-in images")));
    }

    // The session's record, for the user to send when something fails; never in the way.
    SessionLog log;
    std::unique_ptr<FtDriver> systemDriver;
    TracingDriver driver;
    std::optional<catalogue::StoreWithPack> packed;
    const StoreWithOrigins& images;
    bool toldOfPlaceholder = false;
    resources::PlaceholderRefusingStore store;
    LinkState state;
    HMUModule link;
    // Over the front end's window, once it is there.
    std::optional<LoggingView> view;
    std::optional<UpdaterOperations> updater;
    std::optional<LoggingOperations> operations;
    std::optional<FrmStart> logic;
};

UpdaterSession::UpdaterSession(const FirmwareChoice& firmware, const StoreWithOrigins& builtIn,
                               const Environment& environment, std::ostream& err)
    : parts_(std::make_unique<Parts>(firmware, builtIn, environment, err)) {}

UpdaterSession::~UpdaterSession() = default;

const ResourceStore& UpdaterSession::store() const {
    return parts_->store;
}

FrmStart& UpdaterSession::connect(View& window) {
    Parts& p = *parts_;
    p.view.emplace(window, p.log);
    p.updater.emplace(Session{p.state, p.link, *p.view, p.store});
    p.operations.emplace(*p.updater, p.state, p.log);
    return p.logic.emplace(p.state, p.link, *p.view, *p.operations);
}

FrmStart::LoadResult UpdaterSession::start(const StartupFacts& facts) {
    Parts& p = *parts_;
    const FrmStart::LoadResult loaded = p.logic->Load(facts);
    noteAdapter(p.log, p.state, p.driver);
    if (loaded == FrmStart::LoadResult::EndProgram) {
        p.log.note("the program ends at start-up");
    }
    return loaded;
}

void UpdaterSession::end() {
    parts_->logic->Unload();
    parts_->log.note("the window is closed: the session ends");
}

}  // namespace halvenmark
