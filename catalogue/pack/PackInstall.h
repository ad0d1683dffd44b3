#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "catalogue/pack/FirmwarePack.h"

// Installing a firmware pack as the user's, and taking it away: the pack is written into a folder
// of the install's own beside its place, flushed to disk and checked again from there, then put
// in place in one step where the system has one (else in two renames, whose crash in between the
// next install or start puts right). One install at a time holds the place's lock; a second one
// waits for it. At no moment is there a half pack at the place.
namespace halvenmark::catalogue {

struct PackInstallResult {
    bool done = false;
    std::string problem;  // what stopped it, when it is not done
};

// Where an install or a removal has got to, for tests that stop it there as a crash would.
enum class InstallStep { Written, Checked, OldPackAside, NewPackInPlace, RemovedPackAside };

struct InstallSeams {
    bool exchange = true;  // false: the two renames of systems that cannot exchange two folders
    std::function<void(InstallStep)> reached;
};

PackInstallResult installPack(const FirmwarePack& pack, const std::filesystem::path& place,
                              const InstallSeams& seams = {});

// Takes the user's pack at `place` away: out of its place in one step, then deleted (what a crash
// leaves of it, the next install or start deletes).
PackInstallResult removeInstalledPack(const std::filesystem::path& place,
                                      const InstallSeams& seams = {});

// Puts back a pack that a crash left aside between the two renames of an install, and clears
// what an install that never ended left beside the place. Done at every start of the updater;
// while another install runs, it leaves all to it.
void recoverInterruptedInstall(const std::filesystem::path& place);

}  // namespace halvenmark::catalogue
