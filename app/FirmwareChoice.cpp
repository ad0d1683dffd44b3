/*
 * Decides which firmware pack a run uses and puts its refusal into words. installedPackPlaces
 * builds the ordered list of places to look. chooseFirmware takes the given path, or else the
 * first of those places where anything exists, and opens it, keeping the pack or its refusal
 * together with advice. refusalInOwnersWords and packRefusalMessage turn an opening or a choice
 * into text, and packSourceText names where a pack's images came from.
 */
#include "app/FirmwareChoice.h"

#include <system_error>

#include "catalogue/Utf8Path.h"
#include "protocol/Messages.h"

namespace halvenmark {

namespace fs = std::filesystem;

namespace {

// Used when XDG_DATA_DIRS is unset or empty, and split on ':' below just like the variable's own
// value.
constexpr const char* kDefaultDataDirs = "/usr/local/share:/usr/share";

}  // namespace

std::vector<fs::path> installedPackPlaces(const Environment& environment, bool windows,
                                          const fs::path& programFolder) {
    std::vector<fs::path> places;
    // The user's place goes first, so it wins over every system place in chooseFirmware; an empty
    // path means the user has none and is left out.
    if (const fs::path user = userPackPlace(environment, windows); !user.empty()) {
        places.push_back(user);
    }
    if (windows) {
        if (!programFolder.empty())
            places.push_back(programFolder / "firmware");
        return places;
    }
    const auto dirs = environment("XDG_DATA_DIRS");
    const std::string list = dirs && !dirs->empty() ? *dirs : kDefaultDataDirs;
    std::size_t start = 0;
    // The loop runs while start <= size, so a trailing ':' still yields one last, empty piece;
    // find gives npos past the last ':' and min caps it at size. Example: "/a::/b" gives "/a", ""
    // and "/b", and each piece is kept only when isAbsoluteFolder accepts it.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const std::string folder = list.substr(start, end - start);
        if (isAbsoluteFolder(folder, false))
            places.push_back(pathFromUtf8(folder) / "halvenmark-updater" / "firmware");
        // Steps past the ':'; after the last piece end equals size, so start becomes size + 1 and
        // the loop stops.
        start = end + 1;
    }
    return places;
}

FirmwareChoice chooseFirmware(const std::optional<fs::path>& given,
                              const std::vector<fs::path>& places) {
    FirmwareChoice choice;
    if (given) {
        choice.location = *given;
    } else {
        // Places are tried in order, and the first that exists ends the search even if opening it
        // fails afterwards.
        for (const fs::path& place : places) {
            std::error_code error;
            // Anything at the place counts, a broken link too: it is refused, not passed over.
            if (fs::symlink_status(place, error).type() != fs::file_type::not_found && !error) {
                choice.location = place;
                break;
            }
        }
    }
    // With no location, neither pack nor refusal is set, so refused() stays false.
    if (choice.location) {
        catalogue::PackOpening opening = catalogue::openFirmwarePack(*choice.location);
        // A whole program the updater cannot read (packed, or of another edition) is no reason
        // to fetch it again: what it is, and what to do, is said as the firmware dialog says it.
        choice.advice = opening.unknownEdition || opening.compressed ? refusalInOwnersWords(opening)
                        : given ? std::string(text::kGivenPackRefusedAdvice)
                                : std::string(text::kPackRefusedAdvice);
        choice.pack = std::move(opening.pack);
        choice.refusal = std::move(opening.refusal);
    }
    return choice;
}

std::string packSourceText(const catalogue::FirmwarePack& pack) {
    if (!pack.source) {
        return "";
    }
    return "the maker's program " + pack.source->program + " (version " + pack.source->fileVersion +
           ", SHA-256 " + pack.source->sha256 + ")";
}

// Tested in order (unknown edition, then compressed, then damaged or not firmware), so a
// compressed program of an unknown edition is described by its edition.
std::string refusalInOwnersWords(const catalogue::PackOpening& opening) {
    if (opening.unknownEdition) {
        return std::string(text::kUnknownEdition) + opening.unknownEdition->version +
               std::string(text::kUnknownEditionBut) + opening.unknownEdition->reason +
               std::string(text::kSentenceEnd) + " " + std::string(text::kUnknownEditionAdvice);
    }
    if (opening.compressed) {
        return std::string(text::kProgramCompressed);
    }
    return std::string(opening.damaged ? text::kFirmwareDamaged : text::kNotFirmware);
}

// Lines: the refused heading, the pack's path (blank when there is no location), the refusal, an
// empty line, then the advice.
std::string packRefusalMessage(const FirmwareChoice& choice) {
    return std::string(text::kPackRefused) + "\n" +
           (choice.location ? utf8Of(*choice.location) : std::string()) + "\n" + choice.refusal +
           "\n\n" + choice.advice;
}

}  // namespace halvenmark
