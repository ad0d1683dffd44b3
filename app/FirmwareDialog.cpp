/*
 * Supplies the words and decisions of the firmware dialog, apart from the toolkit that draws it.
 * The text for the firmware in use, its coverage and the device rows is read from the shared
 * FirmwareInUse. check opens a chosen file into an Offer, while install and remove change the
 * user's pack at userPlace_ and then call followInstalled, so FirmwareInUse picks up what is now
 * on disk. offer and removeAsked run each exchange through a Boxes front end, and startFolder and
 * rememberFolderOf keep the last browsed folder in a one-line file.
 */
#include "app/FirmwareDialog.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "app/FirmwareFacts.h"
#include "catalogue/DeviceCatalogue.h"
#include "catalogue/StoreWithPack.h"
#include "catalogue/Utf8Path.h"
#include "catalogue/VersionCodes.h"
#include "catalogue/pack/PackInstall.h"
#include "protocol/Messages.h"

namespace halvenmark {

namespace fs = std::filesystem;

namespace {

// A remembered line longer than this is ignored, and the file dialog then starts where the
// system's does.
constexpr std::size_t kLongestRememberedFolder = 4096;

// The name in quotes, then the version, e.g. "Mine" 1.2.
std::string packTitle(const catalogue::FirmwarePack& pack) {
    return "\"" + pack.name + "\" " + pack.version;
}

// Installed firmware by where it came from: the maker's program by its file and version, a pack
// by its name and version.
std::string firmwareNamed(const catalogue::FirmwarePack& pack) {
    if (pack.source) {
        return std::string(text::kFirmwareTakenFrom) + pack.source->program +
               std::string(text::kFirmwareTakenFromVersion) + pack.source->fileVersion;
    }
    return std::string(text::kThePack) + packTitle(pack);
}

// Who holds the firmware of a chosen file, as the offer to install it names it.
std::string holderOf(const catalogue::FirmwarePack& pack) {
    if (pack.source) {
        return std::string(text::kMakersProgramHolds) + pack.source->program +
               std::string(text::kProgramVersion) + pack.source->fileVersion +
               std::string(text::kProgramVersionEnd);
    }
    return std::string(text::kFirmwarePackHolds) + packTitle(pack);
}

// Which devices a store flashes, named: all of them, those it flashes, or all but those it does
// not, whichever is shorter.
std::string devicesNamed(const StoreWithOrigins& store) {
    // Each catalogue row lands in exactly one of the two lists.
    std::vector<std::string_view> flashed;
    std::vector<std::string_view> left;
    for (const DeviceTypeEntry& row : catalogue::entries()) {
        (flashesRow(store, row) ? flashed : left).push_back(row.name);
    }
    // Appends the names after a prefix, using the last separator only before the final name: A, B,
    // C gives A, separator, B, last separator, C; a single name gets no separator.
    const auto list = [](std::string text, const std::vector<std::string_view>& names) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) {
                text.append(i + 1 == names.size() ? text::kListLastSeparator
                                                  : text::kListSeparator);
            }
            text.append(names[i]);
        }
        return text;
    };
    if (left.empty()) {
        return std::string(text::kAllTheDevices);
    }
    if (flashed.empty()) {
        return std::string(text::kNoneOfTheDevices);
    }
    // The shorter list is named, and a tie names the flashed ones. Example: 3 flashed of 10 lists
    // those 3, while 8 of 10 lists "all but" the 2 left.
    return flashed.size() <= left.size() ? list("", flashed)
                                         : list(std::string(text::kAllTheDevicesBut), left);
}

}  // namespace

// firmware is held by reference, so it must outlive the dialog.
FirmwareDialog::FirmwareDialog(FirmwareInUse& firmware, fs::path userPlace, fs::path lastFolderFile,
                               Opened opened)
    : firmware_(firmware),
      userPlace_(std::move(userPlace)),
      lastFolderFile_(std::move(lastFolderFile)),
      opened_(opened) {}

std::string FirmwareDialog::inUseText() const {
    const FirmwareChoice& choice = firmware_.choice();
    // A refused choice always has a location, since refused() requires one.
    if (choice.refused()) {
        return std::string(text::kPackRefused) + "\n" + utf8Of(*choice.location) + "\n" +
               choice.refusal;
    }
    // No pack: the built-in wording, or the "none" wording when the built-in store flashes no
    // device.
    if (!choice.pack) {
        return std::string(flashableDevices(firmware_) == 0 ? text::kNoFirmwareInUse
                                                            : text::kBuiltInFirmwareInUse);
    }
    // A pack found at one of the installed places is said to live there; any other was given on
    // the command line and is said to come from its path.
    const bool installed = std::find(firmware_.places().begin(), firmware_.places().end(),
                                     *choice.location) != firmware_.places().end();
    std::string shown = std::string(text::kInUse) + firmwareNamed(*choice.pack) + "\n" +
                        std::string(installed ? text::kPackLivesIn : text::kPackGivenFrom) +
                        utf8Of(*choice.location);
    if (choice.pack->source) {
        shown.append("\n").append(text::kProgramSha256).append(choice.pack->source->sha256);
    }
    return shown;
}

std::string FirmwareDialog::coverageText() const {
    const int flashed = flashableDevices(firmware_);
    if (flashed == 0) {
        return std::string(text::kFlashesNone) + " " + std::string(text::kAddFirmwareHint);
    }
    return std::string(text::kFlashesSome) + ofTheCatalogue(flashed) +
           std::string(text::kOfTheDevicesItKnows);
}

std::vector<FirmwareDialog::DeviceRow> FirmwareDialog::devices() const {
    std::vector<DeviceRow> rows;
    for (const DeviceTypeEntry& row : catalogue::entries()) {
        // This default stays for devices the firmware does not flash, or whose image or version
        // cannot be read.
        std::string firmware(text::kNoFirmwareForDevice);
        if (flashesRow(firmware_, row)) {
            if (const auto stored = firmware_.find(ResourceType::Jpg, row.imageId)) {
                if (const auto version = imageVersion(row.imageId, *stored))
                    firmware = versionText(static_cast<std::uint8_t>(*version));
            }
        }
        rows.push_back({std::string(row.name), firmware});
    }
    return rows;
}

bool FirmwareDialog::mayRemove() const {
    std::error_code error;
    // Anything at the place, a broken link too, counts as a pack to remove.
    return !userPlace_.empty() &&
           fs::symlink_status(userPlace_, error).type() != fs::file_type::not_found;
}

std::string FirmwareDialog::removeQuestion() const {
    // The pack is opened again to name it; if it cannot be read, the question names only the
    // folder.
    const catalogue::PackOpening installed = catalogue::openFirmwarePack(userPlace_);
    if (!installed.pack) {
        return std::string(text::kRemoveUnreadableFirmware) + utf8Of(userPlace_) +
               std::string(text::kRemoveFirmwareQuestionEnd);
    }
    return std::string(text::kRemoveFirmwareQuestion) + firmwareNamed(*installed.pack) +
           std::string(text::kRemoveFirmwareInstalledIn) + utf8Of(userPlace_) +
           std::string(text::kRemoveFirmwareQuestionEnd);
}

FirmwareDialog::Offer FirmwareDialog::check(const fs::path& chosen) const {
    Offer offer;
    // A pack's folder is chosen by its manifest, as a file dialog chooses files.
    offer.location =
        chosen.filename() == catalogue::kPackManifestName ? chosen.parent_path() : chosen;
    catalogue::PackOpening opening = catalogue::openFirmwarePack(offer.location);
    if (!opening.pack) {
        offer.text = refusalInOwnersWords(opening) + "\n\n" + utf8Of(offer.location) + "\n" +
                     std::string(text::kRefusalDetails) + opening.refusal;
        return offer;
    }
    // Coverage is counted as if the offered pack replaced the one in use: over the built-in store
    // alone, not over a pack already installed.
    const catalogue::StoreWithPack store(firmware_.builtIn(), *opening.pack);
    offer.text = utf8Of(offer.location) + "\n\n" + holderOf(*opening.pack) +
                 std::string(text::kHoldsFirmwareFor) + ofTheCatalogue(flashableDevices(store)) +
                 std::string(text::kDevicesTheUpdaterKnows) + devicesNamed(store) +
                 std::string(text::kSentenceEnd) + "\n\n" +
                 std::string(text::kInstallFirmwareQuestion);
    offer.pack = std::move(opening.pack);
    return offer;
}

void FirmwareDialog::tell(const std::string& what) const {
    if (onChange_) {
        onChange_(what);
    }
}

FirmwareDialog::Outcome FirmwareDialog::install(const Offer& offer) {
    if (!offer.pack) {
        // An unusable offer comes back with its refusal text, and nothing on disk is touched.
        return {false, offer.text};
    }
    const catalogue::PackInstallResult installed = catalogue::installPack(*offer.pack, userPlace_);
    const std::string what = packTitle(*offer.pack) + " from " + utf8Of(offer.location);
    if (!installed.done) {
        tell("firmware not added: " + what + ": " + installed.problem);
        return {false, std::string(text::kFirmwareNotInstalledNow) + installed.problem};
    }
    // Reached only after success, so FirmwareInUse switches to the pack just installed.
    firmware_.followInstalled();
    tell("firmware added: " + what);
    // Alone, there is no "Find Device" to point to, so a different message is used;
    // BeforeTheWindow gets the window's wording.
    return {true, std::string(opened_ == Opened::Alone ? text::kFirmwareInstalledAlone
                                                       : text::kFirmwareInstalled)};
}

FirmwareDialog::Outcome FirmwareDialog::remove() {
    const catalogue::PackInstallResult removed = catalogue::removeInstalledPack(userPlace_);
    // Followed before the result is checked, so FirmwareInUse matches the disk whether or not the
    // removal worked.
    firmware_.followInstalled();
    if (!removed.done) {
        tell("firmware not removed: " + removed.problem);
        return {false, std::string(text::kFirmwareNotRemoved) + removed.problem};
    }
    const FirmwareChoice& now = firmware_.choice();
    tell("firmware removed: the user's pack");
    std::string told(text::kFirmwareRemoved);
    // After removal, another installed or given pack may be in use; otherwise it is the built-in
    // store, or no firmware at all.
    if (now.pack) {
        told += std::string(text::kNowUses) + firmwareNamed(*now.pack) +
                std::string(text::kNowUsesPackFrom) + utf8Of(*now.location) +
                std::string(text::kSentenceEnd);
    } else {
        told += flashableDevices(firmware_) == 0 ? text::kNowHasNoFirmware : text::kNowUsesBuiltIn;
    }
    return {true, told};
}

bool FirmwareDialog::offer(const fs::path& chosen, Boxes& boxes) {
    // The folder is remembered even when the file is then refused or the install is cancelled.
    rememberFolderOf(chosen);
    // Reading a program of tens of megabytes, and writing it, takes a moment: the front end shows
    // that it works and takes no press meanwhile.
    boxes.working(true);
    const Offer offered = check(chosen);
    boxes.working(false);
    // A refusal is shown under the unusable title, and no question is asked.
    if (!offered.usable()) {
        boxes.tell(offered.text, text::kFirmwareUnusableTitle);
        return false;
    }
    // Cancelling leaves everything as it was.
    if (!boxes.ask(offered.text, text::kInstallFirmwareTitle, text::kInstallButton)) {
        return false;
    }
    boxes.working(true);
    const Outcome outcome = install(offered);
    boxes.working(false);
    // A failed install reuses the unusable title.
    boxes.tell(outcome.text,
               outcome.done ? text::kFirmwareInstalledTitle : text::kFirmwareUnusableTitle);
    return outcome.done;
}

bool FirmwareDialog::removeAsked(Boxes& boxes) {
    // Nothing is asked when there is no user pack, and a cancelled question removes nothing.
    if (!mayRemove() ||
        !boxes.ask(removeQuestion(), text::kRemoveFirmwareTitle, text::kRemoveFirmware)) {
        return false;
    }
    const Outcome outcome = remove();
    // One title for success and failure alike; the text says which it was.
    boxes.tell(outcome.text, text::kFirmwareRemovedTitle);
    return outcome.done;
}

fs::path FirmwareDialog::startFolder() const {
    std::ifstream in(lastFolderFile_, std::ios::binary);
    std::string line;
    // A missing or unreadable file, or a first line over the cap, gives an empty path; an empty
    // line also ends empty, because an empty path is no directory.
    if (!in || !std::getline(in, line) || line.size() > kLongestRememberedFolder) {
        return {};
    }
    const fs::path folder = pathFromUtf8(line);
    std::error_code error;
    // A folder that no longer exists is forgotten.
    return fs::is_directory(folder, error) ? folder : fs::path();
}

void FirmwareDialog::rememberFolderOf(const fs::path& chosen) const {
    // Without a file to keep it in, nothing is remembered.
    if (lastFolderFile_.empty()) {
        return;
    }
    // The folder the user browsed to: a pack's folder is one level in, by its manifest.
    const fs::path offered =
        chosen.filename() == catalogue::kPackManifestName ? chosen.parent_path() : chosen;
    std::error_code error;
    // Errors here are ignored, and a write that then fails is not reported either.
    fs::create_directories(lastFolderFile_.parent_path(), error);
    // trunc replaces the previous entry; the parent of the offered path is kept, so a pack's
    // folder remembers the folder that holds it.
    std::ofstream(lastFolderFile_, std::ios::binary | std::ios::trunc)
        << utf8Of(offered.parent_path()) << '\n';
}

}  // namespace halvenmark
