/*
 * Connects the updater's parts for the window and for the command line. runWithoutWindow answers
 * the commands that need no adapter. runCommandLine handles the adapter list and the device
 * commands. Otherwise an UpdaterSession keeps the firmware, the traced driver, the link and the
 * session log in Parts. Its calls must come in order: connect over the window, then start, then
 * end.
 */
#include "app/UpdaterProgram.h"

#include <atomic>
#include <string>
#include <utility>

#include "app/AdapterLock.h"
#include "app/AdapterTrouble.h"
#include "app/CommandLineRun.h"
#include "app/FirmwareCommands.h"
#include "app/SessionLog.h"
#include "app/SystemAdapters.h"
#include "app/UpdaterOperations.h"
#include "catalogue/Sha256.h"
#include "catalogue/Utf8Path.h"
#include "catalogue/pack/PackInstall.h"
#include "doctor/UsbProbe.h"
#include "link/AdapterSettings.h"
#include "link/SystemDriver.h"
#include "link/TracingDriver.h"
#include "protocol/Messages.h"
#include "resources/EmbeddedResources.h"

namespace halvenmark {

// The pack is read without a check for CheckFirmware and InstallFirmware, because the parser
// returns those kinds only after it has set the pack.
std::optional<int> runWithoutWindow(const UpdaterCommand& command, const StoreWithOrigins& builtIn,
                                    const Environment& environment, std::ostream& out,
                                    std::ostream& err) {
    switch (command.kind) {
        case UpdaterCommand::Kind::Help:
            out << kUpdaterSynopsis << kUpdaterDetails;
            return 0;
        case UpdaterCommand::Kind::Version:
            out << "halvenmark-updater " << HALVENMARK_VERSION_MAJOR << '.'
                << HALVENMARK_VERSION_MINOR << '\n';
            return 0;
        case UpdaterCommand::Kind::UsageError:
            err << "halvenmark-updater: " << command.error << '\n'
                << kUpdaterSynopsis << "halvenmark-updater --help says what each does.\n";
            return kExitUpdaterUsage;
        case UpdaterCommand::Kind::CheckFirmware:
            return checkFirmware(pathFromUtf8(*command.pack), builtIn, out);
        case UpdaterCommand::Kind::InstallFirmware:
            return installFirmware(pathFromUtf8(*command.pack),
                                   userPackPlace(environment, kOnWindows), builtIn, out);
        case UpdaterCommand::Kind::RemoveFirmware:
            return removeFirmware(userPackPlace(environment, kOnWindows), out);
        // These kinds need an adapter, the window or the firmware dialog, so this returns nothing
        // and the caller goes on.
        case UpdaterCommand::Kind::Run:
        case UpdaterCommand::Kind::AddFirmware:
        case UpdaterCommand::Kind::ListAdapters:
        case UpdaterCommand::Kind::Identify:
        case UpdaterCommand::Kind::Verify:
        case UpdaterCommand::Kind::Flash:
            break;
    }
    return std::nullopt;
}

namespace {

// Where installed packs are looked for, once a user's pack whose install a crash cut short
// between its two renames is put back.
std::vector<std::filesystem::path> packPlacesRecovered(const Environment& environment,
                                                       const std::filesystem::path& programFolder) {
    // A half-finished install is put back first, so the listing that follows can find that pack.
    catalogue::recoverInterruptedInstall(userPackPlace(environment, kOnWindows));
    return installedPackPlaces(environment, kOnWindows, programFolder);
}

// A pack named on the command line goes to chooseFirmware as a path; without one, the choice is
// made among the installed places. A refusal, or the pack chosen, is written to err, and acting on
// a refusal is left to the caller. A choice with no pack prints nothing.
FirmwareSetup chooseFirmwareToFlash(const UpdaterCommand& command, const Environment& environment,
                                    const std::filesystem::path& programFolder, std::ostream& err) {
    FirmwareSetup setup;
    setup.places = packPlacesRecovered(environment, programFolder);
    setup.given = command.pack.has_value();
    setup.choice = chooseFirmware(
        command.pack ? std::optional(pathFromUtf8(*command.pack)) : std::nullopt, setup.places);
    const FirmwareChoice& firmware = setup.choice;
    if (firmware.refused()) {
        err << "halvenmark-updater: firmware pack " << utf8Of(*firmware.location)
            << " refused: " << firmware.refusal << '\n';
    } else if (firmware.pack) {
        err << "halvenmark-updater: firmware pack " << firmware.pack->name << ' '
            << firmware.pack->version << " from " << utf8Of(*firmware.location) << '\n';
    }
    return setup;
}

// Where the firmware in use comes from, as the record and the command line say it.
std::string firmwareSource(const FirmwareChoice& firmware) {
    // With no pack this names the built-in images. Otherwise it names the pack and its place, and
    // adds where its images were taken from when packSourceText returns text.
    if (!firmware.pack) {
        return "the built-in images";
    }
    const std::string source = packSourceText(*firmware.pack);
    return "the pack " + firmware.pack->name + ' ' + firmware.pack->version + " from " +
           utf8Of(*firmware.location) + (source.empty() ? "" : ", taken from " + source);
}

std::string firmwareNote(const FirmwareChoice& firmware) {
    return "firmware: " + firmwareSource(firmware);
}

// The kind of the adapter the link opened, as the adapter locks name it.
std::string openedKind(const LinkState& state) {
    // This is the short name of the model whose kind matches the link's, or an empty string when
    // none matches.
    for (const adapter::AdapterModel& model : adapter::kModels) {
        if (model.kind == state.AdapterKind) {
            return std::string(model.shortName);
        }
    }
    return "";
}

// Before "Find Device" the firmware is looked for again: a pack installed or removed meanwhile
// counts from that press on, and one that is now refused stops it with its box.
class FirmwareLookingOperations : public DeviceOperations {
  public:
    FirmwareLookingOperations(DeviceOperations& operations, FirmwareInUse& firmware,
                              LinkSession session, SessionLog& log)
        : operations_(operations), firmware_(firmware), session_(session), log_(log) {}

    // Only the location is compared, so a pack replaced in the same place is not noted as a
    // change.
    void CheckDevice() override {
        const std::optional<std::filesystem::path> before = firmware_.choice().location;
        const FirmwareChoice& now = firmware_.refresh();
        if (now.location != before) {
            log_.note("the firmware changed: " + firmwareNote(now));
        }
        if (now.refused()) {
            session_.view.showMessage(packRefusalMessage(now), text::kPackRefusedTitle,
                                      MessageStyle::OkOnly);
            // -1 in OperationFailed marks the press as failed on the shared state, and the wrapped
            // operation is never called.
            session_.state.OperationFailed = -1;
            return;
        }
        log_.note("in use for Find Device: " + firmwareNote(now));
        operations_.CheckDevice();
        // The image is noted only when OperationFailed is still 0 after the press.
        if (session_.state.OperationFailed == 0) {
            noteImage();
        }
    }
    // No refresh happens here: the flash uses whatever choice is current, as Find Device or the
    // dialog left it.
    void FlashDevice() override {
        log_.note("in use for Flash Device: " + firmwareNote(firmware_.choice()));
        noteImage();
        operations_.FlashDevice();
    }

  private:
    // The very image the device gets, by its fingerprint: what a helper compares with the
    // maker's.
    void noteImage() {
        // An id that the store does not hold is noted as such; the press goes on.
        const int id = session_.state.FirmwareResId;
        const auto image = firmware_.find(ResourceType::Jpg, id);
        log_.note("image " + std::to_string(id) + ": " +
                  (image ? "SHA-256 " + sha256Hex(*image) : std::string("not in the store")));
    }

    DeviceOperations& operations_;
    FirmwareInUse& firmware_;
    LinkSession session_;
    SessionLog& log_;
};

}  // namespace

// Members are built in the order they are declared, and the initializers depend on it. driver
// needs systemDriver and log, dialog and store need images, and link needs state and driver. The
// callbacks for owed and store reach log and toldOfPlaceholder through this. If a member is moved
// below one that uses it, that member gets an object that is not yet built.
struct UpdaterSession::Parts {
    Parts(FirmwareSetup firmware, const StoreWithOrigins& builtIn, const Environment& environment,
          std::ostream& err)
        : log(sessionLogFolder(environment, kOnWindows), homeFolder(environment, kOnWindows)),
          systemDriver(makeSystemDriver()),
          driver(*systemDriver, &log),
          images(builtIn, std::move(firmware.choice), firmware.given, std::move(firmware.places)),
          dialog(images, userPackPlace(environment, kOnWindows),
                 lastFirmwareFolderFile(environment, kOnWindows)),
          owed(owedPassesFile(environment, kOnWindows),
               [this](std::string_view text) { log.note(text); }),
          // A placeholder image must never reach a device: the store does not hand them out,
          // so a device that would get one is refused as one without an image.
          store(images,
                [this, &err](int) {
                    // std::exchange returns the old flag and sets it, so only the first
                    // placeholder refused prints the note.
                    if (!std::exchange(toldOfPlaceholder, true)) {
                        err << "halvenmark-updater: " << resources::kPlaceholderNote << '\n';
                    }
                }),
          link(state, driver),
          locks(userFolders(environment, kOnWindows).state) {
        // The record opens with the version and the firmware chosen at start-up.
        log.note(std::string("halvenmark-updater ") + std::to_string(HALVENMARK_VERSION_MAJOR) +
                 '.' + std::to_string(HALVENMARK_VERSION_MINOR) + ", " +
                 firmwareNote(images.choice()));
    }

    // The session's record, for the user to send when something fails; never in the way.
    SessionLog log;
    std::unique_ptr<FtDriver> systemDriver;
    // It is given the log as its observer, so the frames that pass through the system driver can
    // reach the record.
    TracingDriver driver;
    FirmwareInUse images;
    FirmwareDialog dialog;
    OwedPasses owed;
    bool toldOfPlaceholder = false;
    resources::PlaceholderRefusingStore store;
    LinkState state;
    HMUModule link;
    // Over the front end's window, once it is there.
    std::optional<LoggingView> view;
    std::optional<UpdaterOperations> updater;
    std::optional<FirmwareLookingOperations> looking;
    std::optional<LoggingOperations> operations;
    std::optional<FrmStart> logic;
    // Held while the window has its adapter open: a command on it is told so.
    std::optional<AdapterLock> adapterLock;
    std::filesystem::path locks;
};

UpdaterSession::UpdaterSession(FirmwareSetup firmware, const StoreWithOrigins& builtIn,
                               const Environment& environment, std::ostream& err)
    : parts_(std::make_unique<Parts>(std::move(firmware), builtIn, environment, err)) {}

UpdaterSession::~UpdaterSession() = default;

const ResourceStore& UpdaterSession::store() const {
    return parts_->store;
}

// Each wrapper is built over the one made just before it, so these steps must run in this order.
// The logging view wraps the window, the real operations use that view, the firmware look wraps
// them, the logging operations wrap that, and the logic presses the outermost.
FrmStart& UpdaterSession::connect(View& window) {
    Parts& p = *parts_;
    p.view.emplace(window, p.log);
    p.updater.emplace(Session{p.state, p.link, *p.view, p.store}, p.owed);
    p.looking.emplace(*p.updater, p.images, LinkSession{p.state, p.link, *p.view}, p.log);
    p.operations.emplace(*p.looking, p.state, *p.view, p.log);
    FrmStart& logic = p.logic.emplace(p.state, p.link, *p.view, *p.operations);
    // Firmware added or removed in the window is recorded as it happens; a device kept on the
    // start screen goes with the firmware it was found with.
    p.dialog.setOnChange([&p, &logic](const std::string& what) {
        p.log.note(what + "; now in use: " + firmwareNote(p.images.choice()));
        logic.firmwareChanged();
    });
    return logic;
}

// connect must have run first, since Load is called on the logic it built.
FrmStart::LoadResult UpdaterSession::start(const StartupFacts& facts) {
    Parts& p = *parts_;
    StartupFacts asked = facts;
    asked.onWindows = kOnWindows;
    // Where no adapter opened, the connection doctor looks at the machine: an adapter that is
    // there is named with what stops it, in the box and in the record.
    std::optional<doctor::Problem> trouble;
    // The doctor runs only if Load calls this. trouble stays empty otherwise, and also when the
    // doctor finds nothing wrong.
    asked.whyNoAdapterOpened = [&trouble]() -> std::optional<StartupBox> {
        trouble = doctor::whyNoAdapterOpened(doctor::diagnose(doctor::probeSystem()));
        if (!trouble) {
            return std::nullopt;
        }
        return adapterTroubleBox(*trouble, kOnWindows);
    };
    const FrmStart::LoadResult loaded = p.logic->Load(asked);
    // A second copy is noted before any trouble, because that copy never looked for an adapter.
    // The opened adapter is noted only when neither applies.
    if (facts.anotherCopyRunning) {
        p.log.note(
            "another copy of the updater is running: this second copy ends without "
            "looking for an adapter");
    } else if (trouble) {
        p.log.note("adapter: none opened: " + trouble->subject + ": " + trouble->cause);
    } else {
        noteAdapter(p.log, p.state, p.driver);
    }
    // The lock takes its name from the opened adapter's kind and serial; with no handle, the
    // serial is empty.
    if (loaded == FrmStart::LoadResult::ShowWindow) {
        p.adapterLock.emplace(p.locks,
                              AdapterLock::lockNameOf(openedKind(p.state),
                                                      p.state.AdapterHandle != nullptr
                                                          ? p.driver.serialOf(p.state.AdapterHandle)
                                                          : std::string()));
    }
    if (loaded == FrmStart::LoadResult::EndProgram) {
        p.log.note("the program ends at start-up");
    }
    return loaded;
}

// An offered file goes through a FirmwareAlone dialog that ends with this block, so a pack the
// user installs there is found by the choice made next. A refused choice is shown in a box, and
// nothing is returned for the caller to go on with.
std::optional<FirmwareSetup> firmwareForTheWindow(const UpdaterCommand& command,
                                                  const StoreWithOrigins& builtIn,
                                                  const Environment& environment,
                                                  const std::filesystem::path& programFolder,
                                                  FirmwareDialog::Boxes& boxes, std::ostream& err) {
    if (command.offered) {
        FirmwareAlone alone(builtIn, environment, programFolder,
                            FirmwareDialog::Opened::BeforeTheWindow);
        alone.dialog().offer(pathFromUtf8(*command.offered), boxes);
    }
    FirmwareSetup firmware = chooseFirmwareToFlash(command, environment, programFolder, err);
    if (firmware.choice.refused()) {
        boxes.tell(packRefusalMessage(firmware.choice), text::kPackRefusedTitle);
        return std::nullopt;
    }
    return firmware;
}

// No pack is named here, so the choice is made among the installed places alone and counts as not
// given.
FirmwareAlone::FirmwareAlone(const StoreWithOrigins& builtIn, const Environment& environment,
                             const std::filesystem::path& programFolder,
                             FirmwareDialog::Opened opened)
    : places_(packPlacesRecovered(environment, programFolder)),
      images_(builtIn, chooseFirmware(std::nullopt, places_), false, places_),
      dialog_(images_, userPackPlace(environment, kOnWindows),
              lastFirmwareFolderFile(environment, kOnWindows), opened) {}

FirmwareDialog& UpdaterSession::firmwareDialog() {
    return parts_->dialog;
}

// The lock is released only after Unload, so a command is told the adapter is busy for as long as
// the window may hold it. connect must have run first.
void UpdaterSession::end() {
    parts_->logic->Unload();
    parts_->adapterLock.reset();
    parts_->log.note("the window is closed: the session ends");
}

// Every kind except the adapter list and the three device commands gets nothing back. The firmware
// is chosen before any adapter is opened, even for the list, so a refused pack ends even
// "adapters" with kExitPackRefused.
std::optional<int> runCommandLine(const UpdaterCommand& command, const StoreWithOrigins& builtIn,
                                  const Environment& environment,
                                  const std::filesystem::path& programFolder, bool terminal,
                                  std::istream& in, std::ostream& out, std::ostream& err) {
    if (command.kind != UpdaterCommand::Kind::ListAdapters && !command.worksOnDevices()) {
        return std::nullopt;
    }
    SystemAdapters adapters;
    FirmwareSetup firmware = chooseFirmwareToFlash(command, environment, programFolder, err);
    if (firmware.choice.refused()) {
        return kExitPackRefused;
    }
    // The source text is taken before the choice is moved into images; after the move,
    // firmware.choice is not read again.
    const std::string source = firmwareSource(firmware.choice);
    FirmwareInUse images(builtIn, std::move(firmware.choice), firmware.given,
                         std::move(firmware.places));
    // A placeholder image must never reach a device, from here no more than from the window.
    std::atomic<bool> told{false};
    // The exchange is atomic, so the note prints only once even if several calls reach the store
    // at the same time.
    const resources::PlaceholderRefusingStore store(images, [&told, &err](int) {
        if (!told.exchange(true)) {
            err << "halvenmark-updater: " << resources::kPlaceholderNote << '\n';
        }
    });
    CommandLineSetup setup{
        adapters,
        store,
        {sessionLogFolder(environment, kOnWindows), homeFolder(environment, kOnWindows),
         owedPassesFile(environment, kOnWindows), source},
        userFolders(environment, kOnWindows).state,
        terminal,
        in,
        out,
        err};
    // Both paths use the same setup; only the command kind decides which one runs.
    if (command.kind == UpdaterCommand::Kind::ListAdapters) {
        return listAdapters(command, setup);
    }
    return runDeviceCommand(command, setup);
}

}  // namespace halvenmark
