/*
 * Runs the command-line commands. listAdapters reports each attached adapter. runDeviceCommand
 * refuses a flash that cannot be confirmed, chooses the adapters, and builds one shared output,
 * one shared owed-passes record, and a lock and an AdapterJob for each adapter. The workers then
 * run phase by phase, one thread per worker, with each phase joined before the next starts: either
 * open-identify-act straight through, or open and identify, one question to the user, and then
 * act. The function ends with a summary under --all and an exit code drawn from every job's
 * outcome.
 */
#include "app/CommandLineRun.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/AdapterLock.h"

namespace halvenmark {

namespace {

constexpr const char* kProgram = "halvenmark-updater: ";

// --json wins over a terminal; without it, a terminal gets live bars and anything else gets plain
// lines.
CommandLineOutput::Style styleOf(const UpdaterCommand& command, const CommandLineSetup& setup) {
    if (command.json) {
        return CommandLineOutput::Style::Json;
    }
    return setup.terminal ? CommandLineOutput::Style::Terminal : CommandLineOutput::Style::Plain;
}

// The adapters the command works on; nullopt after saying why there is none.
std::optional<std::vector<AttachedAdapter>> chooseAdapters(const UpdaterCommand& command,
                                                           CommandLineSetup& setup) {
    // The order of the attached adapters matters: it decides which adapter wins a pick by kind and
    // which one is the default.
    const std::vector<AttachedAdapter> attached = setup.adapters.attached();
    if (attached.empty()) {
        setup.err << kProgram
                  << "no adapter is attached: plug in the Device Programmer, the Telemetry "
                     "Station or the Serial Link (halvenmark-doctor says why one is not found)\n";
        return std::nullopt;
    }
    // An adapter is opened by its serial number. Two of one kind without serial numbers of their
    // own (a chip whose memory lost it) could only be opened by their kind, the first for either,
    // and the device on the other would be flashed in its name.
    const auto twinOf = [&attached](const AttachedAdapter& adapter) {
        // Twins are two adapters of one model where either lacks a serial number or both carry the
        // same one; for example, two telemetry adapters, one without a serial.
        return std::any_of(attached.begin(), attached.end(), [&](const AttachedAdapter& other) {
            return &other != &adapter && other.model == adapter.model &&
                   (adapter.serial.empty() || other.serial.empty() ||
                    other.serial == adapter.serial);
        });
    };
    // This always returns nullopt, so callers can return its result directly as the empty choice.
    const auto refuseTwins = [&setup, &attached](const AttachedAdapter& adapter) {
        // A serial number is named only where two adapters carry it: one that lacks its own
        // leaves the other's serial a good one.
        const bool shared =
            !adapter.serial.empty() &&
            std::any_of(attached.begin(), attached.end(), [&](const AttachedAdapter& other) {
                return &other != &adapter && other.serial == adapter.serial;
            });
        setup.err << kProgram << "two " << adapter.kindName()
                  << " adapters are attached that the updater cannot tell apart: they lack "
                     "serial numbers of their own"
                  << (shared ? " (" + adapter.serial + " is not one)" : "")
                  << "; attach one of them at a time\n";
        return std::nullopt;
    };
    // Under --all, a single pair of twins refuses the whole run, before anything is opened.
    if (command.all) {
        for (const AttachedAdapter& adapter : attached) {
            if (twinOf(adapter)) {
                return refuseTwins(adapter);
            }
        }
        return attached;
    }
    if (command.adapter) {
        // Kind names are tried before serial numbers, so a serial that equals a kind name is
        // matched by kind; with several adapters of that kind, the first in attached order is
        // taken and the user is warned.
        for (const bool byKind : {true, false}) {
            for (const AttachedAdapter& adapter : attached) {
                if ((byKind ? adapter.kindName() : adapter.serial) == *command.adapter) {
                    if (twinOf(adapter)) {
                        return refuseTwins(adapter);
                    }
                    const auto ofItsKind = std::count_if(
                        attached.begin(), attached.end(),
                        [&](const AttachedAdapter& other) { return other.model == adapter.model; });
                    if (byKind && ofItsKind > 1) {
                        setup.err << kProgram << "more than one " << adapter.kindName()
                                  << " is attached: working on " << adapter.serial
                                  << " (--adapter SERIAL picks another; halvenmark-updater "
                                     "adapters lists them)\n";
                    }
                    return std::vector<AttachedAdapter>{adapter};
                }
            }
        }
        setup.err << kProgram << "the adapter " << *command.adapter
                  << " is not attached (halvenmark-updater adapters lists those that are)\n";
        return std::nullopt;
    }
    // The first that opens, as the window takes it; else the first, to say why it does not.
    const auto opens = std::find_if(attached.begin(), attached.end(),
                                    [](const AttachedAdapter& adapter) { return adapter.opens; });
    // The default is the first adapter that opens; when none opens, the first one is taken so that
    // its failure to open is reported.
    return std::vector<AttachedAdapter>{opens != attached.end() ? *opens : attached.front()};
}

// One adapter's worker, and whether it holds its adapter.
struct Worker {
    // The job is declared after the lock, so it is destroyed first and the adapter is let go
    // before the lock is released.
    std::unique_ptr<AdapterLock> lock;
    std::unique_ptr<AdapterJob> job;
    bool goesOn = true;  // no step has ended its work
};

// One worker runs on the calling thread; several each get a thread, all joined before returning.
// The workers vector is not resized meanwhile, so the references the threads hold stay valid.
void runInParallel(std::vector<Worker>& workers, void (*step)(Worker&, const UpdaterCommand&),
                   const UpdaterCommand& command) {
    if (workers.size() == 1) {
        step(workers.front(), command);
        return;
    }
    std::vector<std::thread> threads;
    for (Worker& worker : workers) {
        threads.emplace_back([&worker, step, &command] { step(worker, command); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// Open and identify: what comes before a flash is asked for.
void openAndIdentify(Worker& worker, const UpdaterCommand&) {
    // Short-circuit evaluation means identify runs only after a successful open, and a refused
    // worker skips both steps.
    worker.goesOn = worker.goesOn && worker.job->open() && worker.job->identify();
}

// The job is closed in every case, even one whose work has ended; for a command that is neither
// verify nor flash, closing is all this step does.
void act(Worker& worker, const UpdaterCommand& command) {
    if (worker.goesOn) {
        if (command.kind == UpdaterCommand::Kind::Verify) {
            worker.job->verify();
        } else if (command.kind == UpdaterCommand::Kind::Flash) {
            worker.job->flash();
        }
    }
    worker.job->close();
}

void wholeJob(Worker& worker, const UpdaterCommand& command) {
    openAndIdentify(worker, command);
    act(worker, command);
}

// Asks once on the terminal, naming every device and its versions; true for yes.
bool userAgrees(const std::vector<Worker>& workers, CommandLineSetup& setup,
                CommandLineOutput& output) {
    std::string question = "Flash";
    int devices = 0;
    for (const Worker& worker : workers) {
        if (worker.goesOn) {
            question += (devices++ == 0 ? " " : ", ") + worker.job->deviceAndVersions() + " on " +
                        worker.job->adapter().serial;
        }
    }
    if (devices == 0) {
        return false;
    }
    // JSON lines are for a script: the question goes to the person, beside them.
    if (output.json()) {
        setup.err << question << "? [y/N] " << std::flush;
    } else {
        output.say(question + "? [y/N]");
    }
    std::string answer;
    std::getline(setup.in, answer);
    // Only an exact "y", "Y" or "yes" agrees; an empty line or end of input counts as no.
    return answer == "y" || answer == "Y" || answer == "yes";
}

std::string outcomeText(const JobOutcome& outcome, UpdaterCommand::Kind kind) {
    switch (outcome.result) {
        case JobOutcome::Result::Done:
            return kind == UpdaterCommand::Kind::Flash    ? "flashed"
                   : kind == UpdaterCommand::Kind::Verify ? "matches"
                                                          : "identified";
        case JobOutcome::Result::Differs:
            // The reason already holds the whole "differs: …" line.
            return outcome.reason;  // a device read back whole: it differs, nothing failed
        case JobOutcome::Result::NoFirmware:
            return "no firmware";
        case JobOutcome::Result::NotOpened:
        case JobOutcome::Result::Failed:
            return "failed: " + outcome.reason;
    }
    // Reached only for a value outside the enumeration.
    return "";
}

void printSummary(const std::vector<Worker>& workers, UpdaterCommand::Kind kind,
                  CommandLineOutput& output) {
    output.say("summary:");
    for (const Worker& worker : workers) {
        const JobOutcome& outcome = worker.job->outcome();
        std::string line =
            "  " + worker.job->adapter().serial + "  " + worker.job->adapter().kindName() + "  ";
        // Versions are shown only for a device that was identified; the "-> v" part is dropped
        // when nothing was offered.
        if (!outcome.device.empty()) {
            line += outcome.device + "  v" + outcome.installed +
                    (outcome.offered.empty() ? "" : " -> v" + outcome.offered) + "  ";
        }
        output.say(line + outcomeText(outcome, kind));
    }
}

// Without --all there is a single worker, so its result maps to its own code; under --all, the
// first result other than Done returns kExitDeviceFailed at once.
int exitCodeOf(const std::vector<Worker>& workers, bool all) {
    int code = kExitAllDone;
    for (const Worker& worker : workers) {
        switch (worker.job->outcome().result) {
            case JobOutcome::Result::Done:
                break;
            case JobOutcome::Result::Differs:
            case JobOutcome::Result::Failed:
                code = kExitDeviceFailed;
                break;
            case JobOutcome::Result::NoFirmware:
                code = all ? kExitDeviceFailed : kExitNoFirmware;
                break;
            case JobOutcome::Result::NotOpened:
                code = all ? kExitDeviceFailed : kExitNoAdapter;
                break;
        }
        if (code != kExitAllDone && all) {
            return kExitDeviceFailed;
        }
    }
    return code;
}

}  // namespace

// Every adapter is reported, including those that do not open, with the reason for each; the style
// is never Terminal because this command shows no progress.
int listAdapters(const UpdaterCommand& command, CommandLineSetup& setup) {
    const std::vector<AttachedAdapter> attached = setup.adapters.attached();
    CommandLineOutput output(
        setup.out, command.json ? CommandLineOutput::Style::Json : CommandLineOutput::Style::Plain);
    for (const AttachedAdapter& adapter : attached) {
        output.report(adapter.serial,
                      adapter.kindName() + "  " + adapter.serial + "  " + adapter.backend + "  " +
                          (adapter.opens ? "opens" : "does not open: " + adapter.cause),
                      "adapter",
                      {{"adapter", adapter.kindName()},
                       {"backend", adapter.backend},
                       {"opens", adapter.opens ? "true" : "false", false},
                       {"cause", adapter.cause}});
    }
    if (attached.empty()) {
        setup.err << kProgram << "no adapter is attached\n";
        return kExitNoAdapter;
    }
    return kExitAllDone;
}

int runDeviceCommand(const UpdaterCommand& command, CommandLineSetup& setup) {
    // Only a flash without --yes asks, and it can ask only when there is a terminal; otherwise it
    // is refused before any adapter is touched.
    const bool asks = command.kind == UpdaterCommand::Kind::Flash && !command.yes;
    if (asks && !setup.terminal) {
        setup.err << kProgram
                  << "flash writes only when it is told to: add --yes (there is no terminal to "
                     "ask on); nothing was written\n";
        return kExitRefused;
    }
    const auto chosen = chooseAdapters(command, setup);
    if (!chosen) {
        return kExitNoAdapter;
    }
    CommandLineOutput output(setup.out, styleOf(command, setup));
    std::vector<std::string> serials;
    for (const AttachedAdapter& adapter : *chosen) {
        serials.push_back(adapter.serial);
    }
    output.setAdapters(serials);

    // One record for every worker: a debt is a device's, paid only by a flash that wrote that
    // device's loader area, so devices of one kind flashed side by side keep theirs apart.
    OwedPasses owed(setup.places.owedPasses);
    std::vector<Worker> workers;
    for (const AttachedAdapter& adapter : *chosen) {
        Worker& worker = workers.emplace_back();
        // The job is built even when the lock is not held, so the refusal is reported and counted
        // by the summary and the exit code like any other failure (refuse records Failed).
        worker.lock = std::make_unique<AdapterLock>(
            setup.locks, AdapterLock::lockNameOf(adapter.kindName(), adapter.serial));
        worker.job = std::make_unique<AdapterJob>(adapter, setup.adapters.driverFor(adapter),
                                                  setup.store, setup.places, owed, output);
        if (!worker.lock->held()) {
            worker.goesOn = false;
            worker.job->refuse("the " + adapter.kindName() +
                               " is in use by another halvenmark-updater (its window or a "
                               "command); wait for it to end");
        }
    }
    // When asking, every device is identified first, so one question can name them all; a "no"
    // closes every job and writes nothing.
    if (asks) {
        runInParallel(workers, openAndIdentify, command);
        if (!userAgrees(workers, setup, output)) {
            for (Worker& worker : workers) {
                worker.job->close();
            }
            setup.err << kProgram << "nothing was written\n";
            return kExitRefused;
        }
        runInParallel(workers, act, command);
    } else {
        runInParallel(workers, wholeJob, command);
    }
    // The bars are left in place, so the summary prints below them.
    output.endProgress();
    // The summary is printed only under --all; in JSON, say would print nothing anyway.
    if (command.all && !output.json()) {
        printSummary(workers, command.kind, output);
    }
    return exitCodeOf(workers, command.all);
}

}  // namespace halvenmark
