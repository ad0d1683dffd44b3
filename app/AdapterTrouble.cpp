/*
 * Builds the text and title of the start-up box shown when no adapter opened, from the problem the
 * connection doctor found. The text names either one adapter and its cause or the general failure,
 * then the problem's details one per line, then the commands to run, and it ends with where to
 * find the doctor on the given platform.
 */
#include "app/AdapterTrouble.h"

#include <cctype>
#include <string>

#include "protocol/Messages.h"

namespace halvenmark {

StartupBox adapterTroubleBox(const doctor::Problem& problem, bool windows) {
    std::string text;
    if (problem.blocks == doctor::Blocks::OneAdapter) {
        std::string subject = problem.subject;
        // The subject opens the sentence, so only its first letter is raised to upper case.
        subject[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(subject[0])));
        text = subject + std::string(text::kAdapterNotOpened) + problem.cause + '.';
    } else {
        text = std::string(text::kNoAdapterOpens) + problem.cause + '.';
    }
    for (const std::string& detail : problem.details) {
        text += '\n' + detail;
    }
    // Fixes are preferred; the checks are listed only when the problem has no fixes, and the
    // heading in front of them follows that choice.
    const auto& commands = problem.fixes.empty() ? problem.checks : problem.fixes;
    if (!commands.empty()) {
        text += "\n\n";
        text += problem.fixes.empty() ? text::kWhatShowsIt : text::kWhatFixesIt;
        for (const std::string& command : commands) {
            text += "\n    " + command;
        }
    }
    text += "\n\n";
    text += windows ? text::kAskTheDoctorWindows : text::kAskTheDoctorLinux;
    return {text, std::string(text::kAdapterNotOpenedTitle)};
}

}  // namespace halvenmark
