// What happens before the window starts up: a file given alone (on the command line, by "Open
// with", dropped on the program's icon) is asked about before anything else is said, whatever the
// installed firmware is; a refused installed pack is said after the offer, and only where it
// still stands. The boxes are answered as a person would.
#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "app/UpdaterProgram.h"
#include "catalogue/Utf8Path.h"
#include "protocol/Messages.h"
#include "resources/EmbeddedResources.h"
#include "support/PackFixtures.h"
#include "support/TempFolder.h"

namespace halvenmark {
namespace {

namespace fs = std::filesystem;
namespace packs = testing::packs;

// Keeps each box as "ask: TITLE" or "tell: TITLE"; a question gets the answer planned.
class Person : public FirmwareDialog::Boxes {
  public:
    explicit Person(bool installs) : installs_(installs) {}
    bool ask(std::string_view, std::string_view title, std::string_view) override {
        seen.push_back("ask: " + std::string(title));
        return installs_;
    }
    void tell(std::string_view text, std::string_view title) override {
        seen.push_back("tell: " + std::string(title));
        told.emplace_back(text);
    }
    void working(bool) override {}  // a busy cursor is no box
    std::vector<std::string> seen;
    std::vector<std::string> told;  // the text of each "tell:" box

  private:
    bool installs_;
};

enum class Installed { Nothing, ARefusedPack };
enum class Offered { Nothing, ASoundPack, NotFirmware };

struct BeforeWindowCase {
    const char* name;
    Installed installed;
    Offered offered;
    bool installs;  // the person's answer to the question
    std::vector<std::string> seen;
    bool windowStarts;
};

void PrintTo(const BeforeWindowCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string kAsked = "ask: " + std::string(text::kInstallFirmwareTitle);
const std::string kInstalled = "tell: " + std::string(text::kFirmwareInstalledTitle);
const std::string kUnusable = "tell: " + std::string(text::kFirmwareUnusableTitle);
const std::string kRefused = "tell: " + std::string(text::kPackRefusedTitle);

const BeforeWindowCase kBeforeWindowCases[] = {
    {"ARefusedPackAlone", Installed::ARefusedPack, Offered::Nothing, false, {kRefused}, false},
    {"AnOfferDeclinedThenTheRefusal",
     Installed::ARefusedPack,
     Offered::ASoundPack,
     false,
     {kAsked, kRefused},
     false},
    {"AnOfferInstalledOverTheRefusedPack",
     Installed::ARefusedPack,
     Offered::ASoundPack,
     true,
     {kAsked, kInstalled},
     true},
    {"AFileThatIsNoFirmwareThenTheRefusal",
     Installed::ARefusedPack,
     Offered::NotFirmware,
     true,
     {kUnusable, kRefused},
     false},
    {"AnOfferWithNothingInstalled",
     Installed::Nothing,
     Offered::ASoundPack,
     true,
     {kAsked, kInstalled},
     true},
    {"NothingOfferedNothingInstalled", Installed::Nothing, Offered::Nothing, false, {}, true},
};

class FirmwareBeforeWindowTest : public ::testing::TestWithParam<BeforeWindowCase> {};

TEST_P(FirmwareBeforeWindowTest, TheOfferComesFirstAndARefusalAfter) {
    const BeforeWindowCase& c = GetParam();
    const testing::TempFolder folder;
    const std::string root = utf8Of(folder.path);
    const Environment environment = [root](const std::string& name) -> std::optional<std::string> {
        if (name == "XDG_DATA_HOME" || name == "LOCALAPPDATA")
            return root + "/data";
        if (name == "XDG_STATE_HOME")
            return root + "/state";
        if (name == "XDG_DATA_DIRS")
            return root + "/system";
        if (name == "HOME" || name == "USERPROFILE")
            return root;
        return std::nullopt;
    };
    const fs::path userPlace = userPackPlace(environment, kOnWindows);
    ASSERT_FALSE(userPlace.empty());
    if (c.installed == Installed::ARefusedPack) {
        packs::writeFolder(userPlace, packs::soundPack());
        packs::write(userPlace / "jpg/400.bin", packs::randomBytes(65536, 9));
    }
    UpdaterCommand command;
    if (c.offered == Offered::ASoundPack) {
        packs::writeFolder(folder.path / "Downloads/pack", packs::soundPack());
        command.offered = utf8Of(folder.path / "Downloads/pack/manifest.txt");
    } else if (c.offered == Offered::NotFirmware) {
        packs::write(folder.path / "Downloads/notes.txt", std::string("not firmware"));
        command.offered = utf8Of(folder.path / "Downloads/notes.txt");
    }
    const resources::EmbeddedStore builtIn;
    Person person(c.installs);
    std::ostringstream err;
    const std::optional<FirmwareSetup> firmware =
        firmwareForTheWindow(command, builtIn, environment, folder.path / "program", person, err);
    EXPECT_EQ(person.seen, c.seen);
    ASSERT_EQ(firmware.has_value(), c.windowStarts) << err.str();
    if (firmware && c.installs && c.offered == Offered::ASoundPack) {
        ASSERT_TRUE(firmware->choice.pack.has_value());
        EXPECT_EQ(firmware->choice.location, userPlace);
        // The window comes next, with its "Find Device": the box does not send the person off
        // to start the updater they are starting.
        ASSERT_EQ(person.told.size(), 1u);
        EXPECT_EQ(person.told[0], text::kFirmwareInstalled);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FirmwareBeforeWindowTest, ::testing::ValuesIn(kBeforeWindowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The user's pack removed where the system keeps one too: the box names the pack now in use and
// its place, never that the updater has no firmware.
TEST(FirmwareDialogRemoveTest, SaysWhichPackIsNowUsedWhereTheSystemHasOne) {
    const testing::TempFolder folder;
    const std::string root = utf8Of(folder.path);
    const Environment environment = [root](const std::string& name) -> std::optional<std::string> {
        if (name == "XDG_DATA_HOME" || name == "LOCALAPPDATA")
            return root + "/data";
        if (name == "XDG_DATA_DIRS")
            return root + "/system";
        if (name == "HOME" || name == "USERPROFILE")
            return root;
        return std::nullopt;
    };
    const std::vector<fs::path> places = installedPackPlaces(environment, kOnWindows, folder.path);
    ASSERT_EQ(places.size(), 2u);
    packs::writeFolder(places[0], packs::soundPack());
    packs::writeFolder(places[1], packs::soundPack());
    const resources::EmbeddedStore builtIn;
    FirmwareAlone alone(builtIn, environment, folder.path);
    const FirmwareDialog::Outcome removed = alone.dialog().remove();
    ASSERT_TRUE(removed.done) << removed.text;
    EXPECT_EQ(
        removed.text.rfind(std::string(text::kFirmwareRemoved) + std::string(text::kNowUses), 0),
        0u)
        << removed.text;
    EXPECT_NE(removed.text.find(std::string(text::kNowUsesPackFrom) + utf8Of(places[1])),
              std::string::npos)
        << removed.text;
}

// The user's pack is refused now (a file of it changed): Remove asks about it by its place, as
// it cannot be named by what it holds.
TEST(FirmwareDialogRemoveTest, AsksAboutAnUnreadablePackByItsPlace) {
    const testing::TempFolder folder;
    const std::string root = utf8Of(folder.path);
    const Environment environment = [root](const std::string& name) -> std::optional<std::string> {
        if (name == "XDG_DATA_HOME" || name == "LOCALAPPDATA")
            return root + "/data";
        if (name == "HOME" || name == "USERPROFILE")
            return root;
        return std::nullopt;
    };
    const fs::path userPlace = userPackPlace(environment, kOnWindows);
    packs::writeFolder(userPlace, packs::soundPack());
    packs::write(userPlace / "jpg/400.bin", packs::randomBytes(65536, 9));
    const resources::EmbeddedStore builtIn;
    FirmwareAlone alone(builtIn, environment, folder.path);
    ASSERT_TRUE(alone.dialog().mayRemove());
    EXPECT_EQ(alone.dialog().removeQuestion(), std::string(text::kRemoveUnreadableFirmware) +
                                                   utf8Of(userPlace) +
                                                   std::string(text::kRemoveFirmwareQuestionEnd));
}

}  // namespace
}  // namespace halvenmark
