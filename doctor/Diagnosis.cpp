/*
 * Turns the probes' findings into a diagnosis and prints the report. `diagnose` first picks the
 * device the updater would open: it tries each adapter model in preference order and, within a
 * model, the devices in list order. It then walks every recognised adapter, collecting Problems
 * about access, the kernel serial driver and CBUS pin 2. After that it adds machine-wide problems
 * for the braille daemon, a missing adapter, a failed USB listing and a refused firmware pack.
 * `whyNoAdapterOpened` and `printReport` both read that one Diagnosis, so `diagnose` must run on
 * the same findings before either of them.
 */
#include "doctor/Diagnosis.h"

#include <cstdio>

#include "doctor/Fixes.h"
#include "link/AdapterSettings.h"

namespace halvenmark::doctor {

namespace {

// printReport indexes this by *device.adapter, so every index an adapter can take needs an entry
// here.
constexpr const char* kOrdinals[] = {"first", "second", "third"};

// Bus and port as libusb reported them: bus 1 with port "1.4" gives "bus 1 port 1.4".
std::string where(const FtdiDevice& device) {
    return "bus " + std::to_string(device.bus) + " port " + device.port;
}

// A device the vendor's library lists has no bus and port to tell it by, only its serial.
std::string subject(const FtdiDevice& device) {
    // A device that matches no adapter model falls back to a generic name.
    const std::string what =
        device.adapter ? "the " + adapterName(*device.adapter) : std::string("the FTDI device");
    // For example, an adapter at model index 0 on bus 3 port 2 reads "the Device Programmer on bus
    // 3 port 2".
    return device.bus == 0 ? what + " with serial " + device.serial : what + " on " + where(device);
}

// Marks the problem as shutting the updater out of this one adapter and records its preference
// index for whyNoAdapterOpened. It dereferences device.adapter, so it may only be called for a
// recognised adapter; every caller in diagnose skips devices without one first.
Problem blocking(const FtdiDevice& device, Problem problem) {
    problem.blocks = Blocks::OneAdapter;
    problem.adapter = *device.adapter;
    return problem;
}

std::string modeText(unsigned mode) {
    char text[8];
    // Keeps only the permission bits and the setuid, setgid and sticky bits, printed in octal. A
    // character device's st_mode of 020660 gives "0660".
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

// The kernel's serial driver keeps the updater out only where it has no libftdi1 backend, which
// takes the device over by itself: the vendor's library cannot open a device the driver holds.
bool serialDriverBlocks(const FtdiDevice& device, const SystemFacts& system) {
    return device.kernelDriver && !system.libftdiBackend;
}

bool updaterOpens(const FtdiDevice& device, const SystemFacts& system) {
    // This is the test diagnose uses to choose the opened device: the doctor itself opened it, and
    // serialDriverBlocks finds nothing in the way.
    return device.access == Access::Opens && !serialDriverBlocks(device, system);
}

// Builds the permission problem from the node's owner, group and mode, the user's group membership
// and seat access, and the installed udev rules. Which fixes it gets depends on what is missing.
Problem noPermission(const FtdiDevice& device, const SystemFacts& system) {
    Problem problem{
        subject(device), "no permission to open its device node " + device.node.path, {}, {}, {}};
    const NodeFacts& node = device.node;
    problem.details.push_back("the node belongs to " + node.owner + ", group " + node.group +
                              ", mode " + modeText(node.mode));
    problem.details.push_back(std::string("you (") + system.user + ") are " +
                              std::string(node.userInGroup ? "" : "not ") + "in the group " +
                              node.group +
                              (node.seatAccess ? " and have the login seat's access to it"
                                               : " and have no login seat's access to it"));
    // With no rule naming the FTDI vendor, reinstalling the rule is the first fix. With rules
    // present, only reloading and replugging remain.
    if (system.accessRules.empty()) {
        problem.details.push_back(
            "no udev rule for vendor 0403 is installed (the updater's package installs "
            "/usr/lib/udev/rules.d/70-halvenmark-adapters.rules)");
        // This is set only for a doctor run from its build tree, so an installed doctor never
        // shows this hint.
        if (!system.ownRuleCopy.empty()) {
            problem.details.push_back("this build's own copy of the rule is " + system.ownRuleCopy +
                                      " (sudo cp it to /etc/udev/rules.d/)");
        }
        problem.fixes.push_back(fix::kInstallRule);
    } else {
        std::string rules;
        for (const std::string& rule : system.accessRules) {
            // Joins the rule paths with ", ": the first is appended bare, and each later one
            // follows a separator.
            rules += rules.empty() ? rule : ", " + rule;
        }
        problem.details.push_back("the access rule is installed (" + rules +
                                  "): udev applies it when the adapter is plugged in again");
    }
    // Reloading is given in every case, because udev applies a rule only when the device is added
    // again.
    problem.fixes.push_back(std::string(fix::kReloadRules) +
                            "   (then unplug and replug the adapter)");
    // Joining the group takes effect at the next login, so this fix says so. It is left out when
    // the user is already in the node's group.
    if (!node.userInGroup) {
        problem.fixes.push_back(std::string(fix::kJoinPlugdev) + "   (then log in again)");
    }
    return problem;
}

Problem busy(const FtdiDevice& device) {
    // Each holding program adds one detail and one fix, so two holders give two of each.
    Problem problem{subject(device), "another program has claimed it", {}, {}, {}};
    for (const ProgramHolding& holder : device.holders) {
        problem.details.push_back("open in " + holder.name + " (pid " + std::to_string(holder.pid) +
                                  ")");
        // Ending the updater in the middle of a flash leaves the device half-written.
        if (holder.name == fix::kUpdaterProgram) {
            problem.fixes.push_back(fix::kLetTheUpdaterFinish);
        } else {
            problem.fixes.push_back("close " + holder.name + ", or: kill " +
                                    std::to_string(holder.pid));
        }
    }
    // When no holder was found, the platform's generic texts from Fixes.h stand in for the
    // per-program lines.
    if (device.holders.empty()) {
        problem.details.push_back(fix::kHolderUnknown);
        problem.fixes.push_back(fix::kCloseHolder);
    }
    return problem;
}

}  // namespace

std::string adapterName(std::size_t index) {
    // The index is not checked, so it must be below adapter::kModels.size().
    const std::string_view description = adapter::kModels[index].description;
    // Drops everything up to and including the first space. With no space, find returns npos and
    // npos + 1 wraps to 0, so the whole description is kept.
    return std::string(description.substr(description.find(' ') + 1));  // without "Halvenmark "
}

Diagnosis diagnose(const Findings& findings) {
    // Order matters here: the opened device is chosen before any problem is gathered, and `wakes`
    // is derived from it only after the per-device loop.
    Diagnosis diagnosis;
    const SystemFacts& system = findings.system;

    // The updater tries the three descriptions in order and opens the first device of one it can.
    for (std::size_t model = 0; model < adapter::kModels.size() && !diagnosis.opened; ++model) {
        for (std::size_t i = 0; i < findings.devices.size(); ++i) {
            // Comparing the optional with `model` is false when it is empty, so a device that is
            // not an adapter is never chosen.
            if (findings.devices[i].adapter == model && updaterOpens(findings.devices[i], system)) {
                diagnosis.opened = i;
                break;
            }
        }
    }

    // Set by any recognised adapter, whatever its access, and used by the "no adapter plugged in"
    // problem below.
    bool anyAdapter = false;
    for (const FtdiDevice& device : findings.devices) {
        if (!device.adapter) {
            continue;
        }
        anyAdapter = true;
        // Access problems block only this adapter. Opens adds nothing here, but the serial-driver
        // and CBUS checks below still run for it.
        switch (device.access) {
            case Access::NoPermission:
                diagnosis.problems.push_back(blocking(device, noPermission(device, system)));
                break;
            case Access::Busy:
                diagnosis.problems.push_back(blocking(device, busy(device)));
                break;
            case Access::Failed:
                // The failure text from errno or libusb becomes part of the cause. Replugging is
                // the fix, and listing the FTDI devices is the check.
                diagnosis.problems.push_back(
                    blocking(device, {subject(device),
                                      "it does not open: " + device.accessDetail,
                                      {},
                                      {fix::kReplugAdapter},
                                      {fix::kListFtdiDevices}}));
                break;
            case Access::Opens:
                break;
        }
        // A device whose access is Opens can still be blocked here, which is why updaterOpens
        // applies this same test.
        if (serialDriverBlocks(device, system)) {
            diagnosis.problems.push_back(blocking(
                device, {subject(device),
                         "the kernel's serial driver " + *device.kernelDriver +
                             " holds it, and only the vendor's D2XX library is there to open it",
                         {"the vendor's library cannot open an adapter the serial driver holds"},
                         {fix::kUnloadSerialDriver},
                         {}}));
        }
        // This problem does not block opening; for the opened device it only clears `wakes`
        // further down. An EEPROM that was never read leaves cbus2Function empty and raises
        // nothing.
        if (device.cbus2Function && !device.cbus2Io) {
            char value[8];
            // Two uppercase hex digits at least: a function of 10 prints as "0x0A".
            std::snprintf(value, sizeof value, "0x%02X", *device.cbus2Function);
            diagnosis.problems.push_back(
                {subject(device),
                 "CBUS pin 2 is not in I/O mode in its EEPROM: the pin control that wakes the "
                 "device does nothing",
                 {std::string("its EEPROM gives CBUS pin 2 the function ") + value +
                  " (I/O mode is 0x0A on an FT232R, 0x08 on an FT-X chip)"},
                 {std::string(fix::kCbus2IoMode) + " --adapter " + device.serial +
                  "   (changes that pin alone, after a backup; then unplug and replug it)"},
                 {}});
        }
    }

    // A machine-wide, non-blocking problem, raised whenever the daemon runs, whether or not it has
    // taken any adapter.
    if (system.brlttyRunning) {
        diagnosis.problems.push_back(
            {"this machine",
             "a braille display daemon (brltty) is running: it takes FTDI serial devices for "
             "braille displays",
             {"brltty's udev rules claim FTDI chips as they are plugged in"},
             {fix::kStopBrltty,
              std::string(fix::kRemoveBrltty) + "   (if no braille display is used)"},
             {}});
    }
    // Raised only when the USB listing worked, so a failed listing is not reported as a missing
    // adapter.
    if (!anyAdapter && system.usbListed) {
        diagnosis.problems.push_back(
            {"this machine",
             "no adapter of the updater is plugged in",
             {"none of the FTDI devices on USB names itself Halvenmark Device Programmer, "
              "Telemetry Station or Serial Link"},
             {},
             {std::string(fix::kListFtdiDevices) +
              "   (plug the adapter in; it should be listed as " + fix::kAdapterListedAs + ")"}});
    }
    // This is the only problem diagnose marks as blocking every adapter. whyNoAdapterOpened falls
    // back to it when no adapter-specific problem applies.
    if (!system.usbListed && !system.usbProblem.empty()) {
        diagnosis.problems.push_back({"this machine",
                                      system.usbProblem,
                                      {},
                                      {},
                                      {fix::kListFtdiDevices},
                                      Blocks::EveryAdapter});
    }
    // `wakes` stays true when nothing opens. When a device opens, it turns false only if CBUS pin
    // 2 was read and is not in I/O mode, so an unread EEPROM counts as waking.
    if (diagnosis.opened) {
        const FtdiDevice& device = findings.devices[*diagnosis.opened];
        diagnosis.wakes = !device.cbus2Function || device.cbus2Io;
    }
    const FirmwareFacts& firmware = findings.firmware;
    // A refused pack is a problem only when a pack was actually found. With no pack, printFirmware
    // describes the built-in images instead.
    if (firmware.location && !firmware.refusal.empty()) {
        diagnosis.problems.push_back(
            {"the firmware pack " + *firmware.location,
             "the updater refuses it, and stops before its window opens",
             {firmware.refusal},
             {std::string(fix::kInstallPack) +
              "   (a complete pack, from its maker, replaces the user's)"},
             {std::string(fix::kCheckPack) + "   (lists what the pack holds and what is wrong)"}});
    }
    return diagnosis;
}

// Picks the OneAdapter problem with the lowest adapter index, the adapter the updater would try
// first; among equal indexes the first one found stays. An EveryAdapter problem is taken only
// while nothing is chosen, and any later OneAdapter problem replaces it. Problems for adapters 2
// and 0 plus a USB-listing problem yield the one for adapter 0. Problems that block nothing are
// ignored.
std::optional<Problem> whyNoAdapterOpened(const Diagnosis& diagnosis) {
    if (diagnosis.opened) {
        return std::nullopt;  // it opens now: nothing the doctor can name kept it shut
    }
    const Problem* found = nullptr;
    for (const Problem& problem : diagnosis.problems) {
        if (problem.blocks == Blocks::OneAdapter &&
            (found == nullptr || found->blocks != Blocks::OneAdapter ||
             problem.adapter < found->adapter)) {
            found = &problem;
        } else if (problem.blocks == Blocks::EveryAdapter && found == nullptr) {
            found = &problem;
        }
    }
    // Returns a copy, so the result does not depend on the Diagnosis staying alive.
    return found != nullptr ? std::optional(*found) : std::nullopt;
}

// Prints nothing when a pack is found but refused, because diagnose reports that case among the
// problems.
void printFirmware(const FirmwareFacts& firmware, std::ostream& out) {
    // For example, flashable 12 and catalogueSize 40 give "12 of the 40 devices of its catalogue".
    const std::string devices = std::to_string(firmware.flashable) + " of the " +
                                std::to_string(firmware.catalogueSize) +
                                " devices of its catalogue";
    if (!firmware.location) {
        out << "Firmware: no pack installed; the updater looks for one in\n";
        for (const std::string& place : firmware.places) {
            out << "  " << place << '\n';
        }
        out << "  its built-in images flash " << devices
            << "\n  firmware comes from the maker's updater program (its .exe, or the .zip it came "
               "in)\n  or a firmware pack; add it with: "
            << fix::kInstallPack << '\n';
    } else if (firmware.refusal.empty()) {
        out << "Firmware: the pack \"" << firmware.name << "\" " << firmware.version << " from "
            << *firmware.location << ": the updater flashes " << devices << '\n';
        if (!firmware.source.empty()) {
            out << "  its images were taken from " << firmware.source << '\n';
        }
    }
}

// Only reads its inputs. diagnosis.opened indexes findings.devices, so both must be the ones that
// diagnose received.
void printReport(const Findings& findings, const Diagnosis& diagnosis, std::ostream& out) {
    const SystemFacts& system = findings.system;
    out << "halvenmark-doctor: the USB adapters of the Halvenmark Firmware Updater\n\n";
    // The count line is left out when the USB listing failed.
    if (system.usbListed) {
        out << "FTDI devices on USB (vendor 0403): " << findings.devices.size() << '\n';
    }
    for (const FtdiDevice& device : findings.devices) {
        char ids[16];
        // Four lowercase hex digits for each ID, such as "0403:6001"; the nine characters fit the
        // 16-byte buffer.
        std::snprintf(ids, sizeof ids, "%04x:%04x", device.vendorId, device.productId);
        out << "  " << where(device) << ": " << ids << " \"" << device.manufacturer << "\" \""
            << device.product << "\" serial \"" << device.serial << "\"\n";
        // Devices that are not adapters were never opened, so their access fields hold defaults
        // and are not printed.
        if (!device.adapter) {
            out << "    not an adapter of the updater: it leaves this device alone\n";
            continue;
        }
        out << "    adapter: " << adapterName(*device.adapter) << " (the updater's "
            << kOrdinals[*device.adapter] << " choice)\n";
        switch (device.access) {
            case Access::Opens:
                out << "    opens: yes\n";
                break;
            case Access::NoPermission:
                out << "    opens: no, no permission\n";
                break;
            case Access::Busy:
                out << "    opens: no, another program has claimed it\n";
                break;
            case Access::Failed:
                out << "    opens: no, " << device.accessDetail << '\n';
                break;
        }
        // With libftdi1 built in this is only informational; otherwise serialDriverBlocks has
        // already raised it as a problem.
        if (device.kernelDriver) {
            out << "    the kernel's serial driver " << *device.kernelDriver << " holds it"
                << (system.libftdiBackend
                        ? ": libftdi1 takes it over on open and gives it back on close\n"
                        : "\n");
        }
        // With no EEPROM reason recorded, as for a Busy device that was never read, no CBUS line
        // is printed.
        if (device.cbus2Function) {
            out << "    CBUS pin 2: "
                << (device.cbus2Io ? "I/O mode, as the updater needs it\n" : "not I/O mode\n");
        } else if (!device.eepromProblem.empty()) {
            out << "    CBUS pin 2: not read (" << device.eepromProblem << ")\n";
        }
        // The value the timer read back after being set to 2 ms, before it was restored.
        if (device.latencyMs) {
            out << "    latency timer: set to 2 ms, reads " << *device.latencyMs << " ms\n";
        }
        if (!device.latencyProblem.empty()) {
            out << "    latency timer: " << device.latencyProblem << '\n';
        }
    }
    // Present only when the vendor library loaded. It lists devices by description and serial,
    // without bus or port.
    if (findings.d2xxDevices) {
        out << "Devices the vendor's D2XX library lists: " << findings.d2xxDevices->size() << '\n';
        for (const D2xxListedDevice& device : *findings.d2xxDevices) {
            out << "  \"" << device.description << "\" serial \"" << device.serial << "\""
                << (device.openElsewhere ? ", open in another program" : "") << '\n';
        }
    }

    out << "\nBackend: ";
    // The vendor library comes first when present, then libftdi1 if it is built in. Without the
    // library, the line names the fallback and why the library is missing or unusable.
    if (system.d2xxPresent) {
        out << "the vendor's D2XX library (" << system.d2xxLibrary << ") first"
            << (system.libftdiBackend ? ", then libftdi1\n" : "\n");
    } else {
        out << (system.libftdiBackend ? "libftdi1" : "none") << " (the vendor's D2XX library "
            << system.d2xxLibrary
            << (system.d2xxProblem.empty() ? " is not installed"
                                           : " cannot be used, " + system.d2xxProblem)
            << ")\n";
    }
    if (!system.accessRules.empty()) {
        out << "Access rules for vendor 0403:";
        for (const std::string& rule : system.accessRules) {
            out << ' ' << rule;
        }
        out << '\n';
    }
    if (system.brlttyInstalled && !system.brlttyRunning) {
        out << "brltty (a braille display daemon that takes FTDI devices) is installed, not "
               "running\n";
    }

    printFirmware(findings.firmware, out);
    // A recorded last session takes precedence; the folder alone is shown only while no session
    // has been recorded.
    if (findings.sessions.last) {
        out << "Session log: the updater's last session is recorded in " << *findings.sessions.last
            << " (send it with a report of what failed)\n";
    } else if (!findings.sessions.folder.empty()) {
        out << "Session log: none yet (the updater records each session in "
            << findings.sessions.folder << ")\n";
    }

    if (!diagnosis.problems.empty()) {
        out << "\nProblems, what shows them (check:) and what fixes them (fix:):\n";
        // Problems are numbered from 1 in the order diagnose added them: those of each device
        // first, then the machine-wide ones.
        int number = 0;
        for (const Problem& problem : diagnosis.problems) {
            out << "  " << ++number << ". " << problem.subject << ": " << problem.cause << '\n';
            for (const std::string& detail : problem.details) {
                out << "     " << detail << '\n';
            }
            for (const std::string& command : problem.checks) {
                out << "     check: " << command << '\n';
            }
            for (const std::string& command : problem.fixes) {
                out << "     fix: " << command << '\n';
            }
        }
    }

    out << "\nverdict: ";
    // The verdict follows Diagnosis::works: an opened adapter that cannot wake a device still gets
    // the warning suffix.
    if (diagnosis.opened) {
        const FtdiDevice& device = findings.devices[*diagnosis.opened];
        // Uses the full model description from kModels, not the shortened adapterName.
        out << "the updater would open the " << adapter::kModels[*device.adapter].description
            << " on " << where(device) << " (serial " << device.serial << ")";
        out << (diagnosis.wakes ? "\n"
                                : ", but can wake no device through it: its CBUS pin 2 is not in "
                                  "I/O mode\n");
    } else {
        out << "the updater would open no adapter\n";
    }
}

}  // namespace halvenmark::doctor
