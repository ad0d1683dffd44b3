/*
 * Turns the updater's arguments into one UpdaterCommand. A leading command word hands everything
 * to parseCommand, which reads the options one by one. Otherwise the first argument decides
 * between help, version, the firmware options and a lone file. Any argument that fits no rule
 * stops parsing at once with a UsageError that holds the message to print.
 */
#include "app/UpdaterCommandLine.h"

namespace halvenmark {

namespace {

using Kind = UpdaterCommand::Kind;

// Only kind and error are set; every other field keeps its default.
UpdaterCommand usageError(std::string error) {
    UpdaterCommand command;
    command.kind = Kind::UsageError;
    command.error = std::move(error);
    return command;
}

std::optional<Kind> commandWord(const std::string& word) {
    if (word == "adapters")
        return Kind::ListAdapters;
    if (word == "identify")
        return Kind::Identify;
    if (word == "verify")
        return Kind::Verify;
    if (word == "flash")
        return Kind::Flash;
    return std::nullopt;
}

// "adapters", "identify", "verify", "flash" and their options.
UpdaterCommand parseCommand(Kind kind, const std::vector<std::string>& args) {
    UpdaterCommand command;
    command.kind = kind;
    // args.front() is the command word itself, so options start at index 1 and the word appears
    // only in error messages.
    const std::string& word = args.front();
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& option = args[i];
        const bool onDevices = command.worksOnDevices();
        // Help replaces whatever was parsed before it. An unknown option before it has already
        // ended in a usage error.
        if (option == "--help" || option == "-h") {  // "flash --help" asks how flash goes
            command = {};
            command.kind = Kind::Help;
            return command;
        }
        if (option == "--json") {
            command.json = true;
        } else if (onDevices && option == "--all") {
            command.all = true;
        } else if (kind == Kind::Flash && option == "--yes") {
            command.yes = true;
        } else if (onDevices && (option == "--adapter" || option == "--firmware")) {
            // A value that is missing or empty is refused. Any other value is taken as it is, so
            // "--adapter --json" names an adapter called "--json".
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                return usageError(option == "--adapter"
                                      ? "--adapter takes an adapter: programmer, telemetry, "
                                        "serial-link or a serial number"
                                      : "--firmware takes one pack: a folder, a .zip file or "
                                        "the maker's updater program");
            }
            (option == "--adapter" ? command.adapter : command.pack) = args[++i];
        } else {
            return usageError(word + " does not take '" + option + "'");
        }
    }
    // This is checked after the loop, so the two options clash in either order.
    if (command.all && command.adapter) {
        return usageError("--adapter and --all: name one adapter, or take every one");
    }
    return command;
}

}  // namespace

UpdaterCommand parseUpdaterCommandLine(const std::vector<std::string>& args) {
    UpdaterCommand command;
    // No arguments gives Run with no pack: the window with the installed firmware.
    if (args.empty()) {
        return command;
    }
    const std::string& option = args.front();
    if (const auto kind = commandWord(option)) {
        return parseCommand(*kind, args);
    }
    // Help and version count only when they stand alone. "--help x" falls through to the
    // unknown-option error below.
    if (args.size() == 1 && (option == "--help" || option == "-h")) {
        command.kind = Kind::Help;
        return command;
    }
    if (args.size() == 1 && option == "--version") {
        command.kind = Kind::Version;
        return command;
    }
    if (option == "--remove-firmware" || option == "--add-firmware") {
        if (args.size() != 1) {
            return usageError(option + " takes nothing more");
        }
        command.kind = option == "--remove-firmware" ? Kind::RemoveFirmware : Kind::AddFirmware;
        return command;
    }
    // A file given alone, as a file manager or a drop on the program's icon gives it.
    if (args.size() == 1 && !option.empty() && option.front() != '-') {
        // The kind stays Run, so a lone "pack.zip" is offered and then the window opens.
        command.offered = option;
        return command;
    }
    command.kind = option == "--firmware"           ? Kind::Run
                   : option == "--check-firmware"   ? Kind::CheckFirmware
                   : option == "--install-firmware" ? Kind::InstallFirmware
                                                    : Kind::UsageError;
    if (command.kind == Kind::UsageError) {
        return usageError("unknown option '" + option + "'");
    }
    // Exactly one non-empty pack must follow, so "--firmware a b" is refused.
    if (args.size() != 2 || args[1].empty()) {
        return usageError(option +
                          " takes one pack: a folder, a .zip file or the maker's updater program");
    }
    command.pack = args[1];
    return command;
}

}  // namespace halvenmark
