#include "app/UpdaterCommandLine.h"

namespace halvenmark {

UpdaterCommand parseUpdaterCommandLine(const std::vector<std::string>& args) {
    using Kind = UpdaterCommand::Kind;
    const auto usageError = [](std::string error) {
        UpdaterCommand command;
        command.kind = Kind::UsageError;
        command.error = std::move(error);
        return command;
    };
    UpdaterCommand command;
    if (args.empty()) {
        return command;
    }
    const std::string& option = args.front();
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
    if (args.size() != 2 || args[1].empty()) {
        return usageError(option +
                          " takes one pack: a folder, a .zip file or the maker's updater program");
    }
    command.pack = args[1];
    return command;
}

}  // namespace halvenmark
