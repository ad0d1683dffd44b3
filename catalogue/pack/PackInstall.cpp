/*
 * Installs a checked pack at a place and takes it away, always under a lock on the place's parent
 * folder. installPack writes the pack into a new folder of its own beside the place, flushes it
 * and reads it back through openFirmwarePack, and only then swaps it in: by exchanging folders, or
 * by two renames through a ".old" folder. putRightLocked runs once the lock is held, to settle
 * whatever a crash left beside the place. The seams let tests stop at each InstallStep and force
 * the two renames.
 */
#include "catalogue/pack/PackInstall.h"

#include <random>
#include <system_error>

#include "catalogue/StoreLayout.h"
#include "catalogue/Utf8Path.h"
#include "catalogue/pack/DurableFiles.h"

namespace halvenmark::catalogue {

namespace fs = std::filesystem;

namespace {

// How long an install waits for another one to end.
constexpr std::chrono::seconds kInstallWait{30};

// Beside the place: the pack an install has put aside, an install's own folders.
fs::path besidePlace(const fs::path& place, std::string_view suffix) {
    // Appending lengthens the last name rather than adding a folder: place "packs/user" with
    // ".old" gives "packs/user.old", a sibling in the same parent, so the renames stay within one
    // folder.
    fs::path path = place;
    path += std::string(suffix);
    return path;
}

const std::string kAsideSuffix = ".old";
// Leftovers are found by the place's name followed by one of these suffixes, so
// "user.installing-123" is cleared and "user" itself is not.
const std::string kInstallingSuffix = ".installing-";
const std::string kRemovingSuffix = ".removing-";

// A new folder of this install's own beside the place.
fs::path newFolderBeside(const fs::path& place, const std::string& suffix, std::error_code& error) {
    // The folder is created, not only named, so the name is this install's alone. create_directory
    // answering false with no error means the name was taken, and another random number is tried.
    // Any real error ends the search at once, and 100 taken names end it as file_exists.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder = besidePlace(place, suffix + std::to_string(random()));
        if (fs::create_directory(folder, error)) {
            return folder;
        }
        if (error) {
            return {};
        }
    }
    error = std::make_error_code(std::errc::file_exists);
    return {};
}

// What the lock's holder finds beside the place after a crash: a pack put aside, and the folders
// of installs or removals that never ended.
void putRightLocked(const fs::path& place) {
    std::error_code error;
    const fs::path aside = besidePlace(place, kAsideSuffix);
    // An aside folder with nothing at the place means a crash came between swapIn's two renames:
    // the aside folder holds the old pack and is renamed back. With a pack at the place as well,
    // the new one had arrived, and the aside one is deleted.
    if (fs::exists(fs::symlink_status(aside, error))) {
        if (!fs::exists(fs::symlink_status(place, error))) {
            fs::rename(aside, place, error);
        } else {
            fs::remove_all(aside, error);
        }
    }
    const std::string name = utf8Of(place.filename());
    // This runs only under the lock, so any installing or removing folder of this place belongs to
    // an install or removal that ended without clearing it.
    for (const fs::directory_entry& entry : fs::directory_iterator(place.parent_path(), error)) {
        const std::string other = utf8Of(entry.path().filename());
        if (other.rfind(name + kInstallingSuffix, 0) == 0 ||
            other.rfind(name + kRemovingSuffix, 0) == 0) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
}

// Returns "" or the first problem. The manifest is written after the files, then each subfolder is
// flushed and then the folder itself, so what was written is on disk before openFirmwarePack reads
// it back.
std::string writePack(const FirmwarePack& pack, const fs::path& folder) {
    std::string error;
    std::error_code made;
    for (const PackFile& file : pack.files) {
        const fs::path path = folder / pathFromUtf8(resourcePath(file.type, file.id));
        fs::create_directories(path.parent_path(), made);
        if (made) {
            return made.message();
        }
        if (!writeFileDurably(path, file.bytes, error)) {
            return utf8Of(path) + ": " + error;
        }
    }
    const std::string manifest = packManifestText(pack);
    if (!writeFileDurably(folder / kPackManifestName,
                          {reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size()},
                          error)) {
        return error;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, made)) {
        if (entry.is_directory(made) && !syncFolder(entry.path(), error)) {
            return error;
        }
    }
    return syncFolder(folder, error) ? "" : error;
}

void reach(const InstallSeams& seams, InstallStep step) {
    if (seams.reached) {
        seams.reached(step);
    }
}

// Puts the checked pack at `fresh` in place; what was there is gone afterwards.
std::string swapIn(const fs::path& fresh, const fs::path& place, const InstallSeams& seams) {
    const fs::path parent = place.parent_path();
    std::error_code error;
    std::string synced;
    if (!fs::exists(fs::symlink_status(place, error))) {
        fs::rename(fresh, place, error);
        if (error) {
            return error.message();
        }
        return syncFolder(parent, synced) ? std::string() : synced;
    }
    // After an exchange, fresh holds the pack that was in place. A failed exchange falls through
    // to the two renames.
    if (seams.exchange && exchangeFolders(fresh, place)) {
        syncFolder(parent, synced);
        fs::remove_all(fresh, error);  // the pack that was in place
        return "";
    }
    // Two renames: a crash between them leaves the old pack aside, which the next install or
    // start puts back.
    const fs::path aside = besidePlace(place, kAsideSuffix);
    fs::rename(place, aside, error);
    if (error) {
        return error.message();
    }
    // Flushed before the second rename, so that after a crash the old pack sits at ".old" on disk,
    // where putRightLocked finds it.
    syncFolder(parent, synced);
    reach(seams, InstallStep::OldPackAside);
    fs::rename(fresh, place, error);
    if (error) {
        std::error_code ignored;
        // The second rename failed, so the old pack is put back at once. If that also fails, the
        // next putRightLocked puts it back.
        fs::rename(aside, place, ignored);
        return error.message();
    }
    syncFolder(parent, synced);
    reach(seams, InstallStep::NewPackInPlace);
    fs::remove_all(aside, error);
    return "";
}

}  // namespace

PackInstallResult installPack(const FirmwarePack& pack, const fs::path& place,
                              const InstallSeams& seams) {
    if (place.empty()) {
        return {false, "there is no place for the user's pack"};
    }
    std::string made;
    // The parent must exist before the lock, which is taken on it.
    if (!makeFoldersDurably(place.parent_path(), made)) {
        return {false, made};
    }
    std::error_code error;
    const FolderLock lock(place.parent_path(), kInstallWait);
    if (!lock.held()) {
        return {false, lock.problem()};
    }
    // Done before the new folder is made, so a pack that a crash left aside is back at the place
    // before swapIn looks for one.
    putRightLocked(place);
    const fs::path fresh = newFolderBeside(place, kInstallingSuffix, error);
    if (fresh.empty()) {
        return {false, error.message()};
    }
    std::string problem = writePack(pack, fresh);
    if (problem.empty()) {
        reach(seams, InstallStep::Written);
        // The pack is opened again from the disk: a written copy that reads back refused is never
        // swapped in.
        const PackOpening written = openFirmwarePack(fresh);
        if (!written.pack) {
            problem = "the pack as written reads back refused: " + written.refusal;
        }
    }
    if (problem.empty()) {
        reach(seams, InstallStep::Checked);
        problem = swapIn(fresh, place, seams);
    }
    std::error_code ignored;
    // Fresh is removed in every case. After a rename it is gone, after an exchange swapIn has
    // already deleted it, and after a failure it holds a partial pack.
    fs::remove_all(fresh, ignored);
    return {problem.empty(), problem};
}

PackInstallResult removeInstalledPack(const fs::path& place, const InstallSeams& seams) {
    if (place.empty()) {
        return {false, "there is no place for the user's pack"};
    }
    std::error_code error;
    // With no parent there is nothing to remove, and no lock is taken in a folder that does not
    // exist.
    if (!fs::exists(fs::symlink_status(place.parent_path(), error))) {
        return {false, "no pack is installed at " + utf8Of(place)};
    }
    const FolderLock lock(place.parent_path(), kInstallWait);
    if (!lock.held()) {
        return {false, lock.problem()};
    }
    putRightLocked(place);
    if (!fs::exists(fs::symlink_status(place, error))) {
        return {false, "no pack is installed at " + utf8Of(place)};
    }
    // Out of its place in one step, then removed: never a half pack at the place.
    fs::path leaving = newFolderBeside(place, kRemovingSuffix, error);
    if (!leaving.empty()) {
        fs::remove(leaving, error);
        fs::rename(place, leaving, error);
    }
    if (leaving.empty() || error) {
        return {false, error.message()};
    }
    std::string synced;
    syncFolder(place.parent_path(), synced);
    reach(seams, InstallStep::RemovedPackAside);
    // The pack is already out of its place, so the removal counts as done even if deleting fails;
    // the next putRightLocked clears the leftover folder.
    fs::remove_all(leaving, error);
    return {true, ""};
}

void recoverInterruptedInstall(const fs::path& place) {
    std::error_code error;
    if (place.empty() || !fs::exists(fs::symlink_status(place.parent_path(), error))) {
        return;
    }
    // The wait is zero: while another install or removal holds the lock, nothing is touched, and
    // that one runs putRightLocked itself.
    const FolderLock lock(place.parent_path(), std::chrono::milliseconds(0));
    if (lock.held()) {
        putRightLocked(place);
    }
}

}  // namespace halvenmark::catalogue
