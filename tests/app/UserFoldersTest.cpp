// Where the updater keeps the user's things: one set of rules for the pack, the session logs, the
// doctor's backups and what the updater remembers, on Linux (XDG) and on Windows, whatever the
// user's name is written in.
#include <gtest/gtest.h>

#include <map>

#include "app/UserFolders.h"
#include "catalogue/Utf8Path.h"

namespace halvenmark {
namespace {

namespace fs = std::filesystem;

// Turns a fixed map into an Environment: the lambda holds its own copy of the map, so lookups stay
// valid after the case's map is gone. A name missing from the map reads as unset (nullopt), while
// a name mapped to "" reads as set but empty, so cases can tell the two apart.
Environment environmentOf(std::map<std::string, std::string> values) {
    return [values](const std::string& name) -> std::optional<std::string> {
        const auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    };
}

// One case for the folder rules: the variables the process sees, whether Windows rules apply, and
// the data and state folders expected.
struct FolderCase {
    const char* name;
    std::map<std::string, std::string> environment;
    bool windows;
    const char* data;  // UTF-8, '/' between folders; "" for none
    // Same form and encoding as data.
    const char* state;
};

// GoogleTest calls PrintTo to show a parameter in failure messages, so only the case's label is
// printed, not a dump of its fields.
void PrintTo(const FolderCase& c, std::ostream* out) {
    *out << c.name;
}

// The Windows cases expect the LOCALAPPDATA value with "/Halvenmark" appended, its backslashes
// left as they are. The XDG cases fall back to HOME when an XDG variable is relative or empty. A
// missing or relative HOME or LOCALAPPDATA gives no folders at all.
const FolderCase kFolderCases[] = {
    {"HomeAlone",
     {{"HOME", "/home/ann"}},
     false,
     "/home/ann/.local/share/halvenmark-updater",
     "/home/ann/.local/state/halvenmark-updater"},
    {"XdgFoldersFirst",
     {{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}, {"XDG_STATE_HOME", "/s"}},
     false,
     "/d/halvenmark-updater",
     "/s/halvenmark-updater"},
    {"RelativeXdgFoldersAreIgnored",
     {{"HOME", "/h"}, {"XDG_DATA_HOME", "d"}, {"XDG_STATE_HOME", ""}},
     false,
     "/h/.local/share/halvenmark-updater",
     "/h/.local/state/halvenmark-updater"},
    {"NoHome", {}, false, "", ""},
    {"ARelativeHome", {{"HOME", "home"}}, false, "", ""},
    {"Windows",
     {{"LOCALAPPDATA", "C:\\Users\\ann\\AppData\\Local"}},
     true,
     "C:\\Users\\ann\\AppData\\Local/Halvenmark",
     "C:\\Users\\ann\\AppData\\Local/Halvenmark"},
    {"WindowsUserNamedInGerman",
     {{"LOCALAPPDATA", "C:\\Users\\J\u00fcrgen\\AppData\\Local"}},
     true,
     "C:\\Users\\J\u00fcrgen\\AppData\\Local/Halvenmark",
     "C:\\Users\\J\u00fcrgen\\AppData\\Local/Halvenmark"},
    {"WindowsUserNamedInRussian",
     {{"LOCALAPPDATA", "C:\\Users\\\u0414\u043c\u0438\u0442\u0440\u0438\u0439\\AppData\\Local"}},
     true,
     "C:\\Users\\\u0414\u043c\u0438\u0442\u0440\u0438\u0439\\AppData\\Local/Halvenmark",
     "C:\\Users\\\u0414\u043c\u0438\u0442\u0440\u0438\u0439\\AppData\\Local/Halvenmark"},
    {"HomeNamedBeyondThePlane",
     {{"HOME", "/home/\xF0\x9F\x90\xBB"}},
     false,
     "/home/\xF0\x9F\x90\xBB/.local/share/halvenmark-updater",
     "/home/\xF0\x9F\x90\xBB/.local/state/halvenmark-updater"},
    {"WindowsUserNamedBeyondThePlane",
     {{"LOCALAPPDATA", "C:\\Users\\\xF0\x9F\x90\xBB\\AppData\\Local"}},
     true,
     "C:\\Users\\\xF0\x9F\x90\xBB\\AppData\\Local/Halvenmark",
     "C:\\Users\\\xF0\x9F\x90\xBB\\AppData\\Local/Halvenmark"},
    {"WindowsWithoutLocalAppData", {{"HOME", "/home/ann"}}, true, "", ""},
    {"WindowsRelativeLocalAppData", {{"LOCALAPPDATA", "AppData"}}, true, "", ""},
};

class UserFoldersTest : public ::testing::TestWithParam<FolderCase> {};

// Compared as paths, part by part (whatever separator joins them): a path made through the
// system's code page would hold other names.
TEST_P(UserFoldersTest, FollowTheSystemsRules) {
    const FolderCase& c = GetParam();
    const Environment environment = environmentOf(c.environment);
    // userFolders resolves both folders in one call, and the calls below must agree with it.
    const UserFolders folders = userFolders(environment, c.windows);
    EXPECT_EQ(folders.data, pathFromUtf8(c.data)) << utf8Of(folders.data);
    EXPECT_EQ(folders.state, pathFromUtf8(c.state)) << utf8Of(folders.state);
    const fs::path pack = userPackPlace(environment, c.windows);
    // The pack place exists exactly when the data folder does. When it does, the pack sits in
    // data's "firmware" folder and the session logs in state's "sessions" folder.
    EXPECT_EQ(pack.empty(), folders.data.empty());
    if (!pack.empty()) {
        EXPECT_EQ(pack, folders.data / "firmware");
        EXPECT_EQ(sessionLogFolder(environment, c.windows), folders.state / "sessions");
    }
}

// The generator makes each case's name the test's suffix, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, UserFoldersTest, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A home-folder case: path is the text the session log replaces, and shownAs is what it writes in
// its place.
struct HomeCase {
    const char* name;
    std::map<std::string, std::string> environment;
    bool windows;
    // An empty HomeFolder means no home is found, so nothing is replaced.
    HomeFolder home;
};

void PrintTo(const HomeCase& c, std::ostream* out) {
    *out << c.name;
}

// The home folder as the session log finds it in paths: without the separators a user may have
// put after it, or "~/x" would be written "/home/ann/x".
const HomeCase kHomeCases[] = {
    {"Home", {{"HOME", "/home/ann"}}, false, {"/home/ann", "~"}},
    {"HomeWithATrailingSlash", {{"HOME", "/home/ann/"}}, false, {"/home/ann", "~"}},
    {"HomeWithTrailingSlashes", {{"HOME", "/home/ann//"}}, false, {"/home/ann", "~"}},
    {"RootAsHome", {{"HOME", "/"}}, false, {"/", "~"}},
    {"ARelativeHome", {{"HOME", "ann"}}, false, {}},
    {"NoHome", {}, false, {}},
    {"WindowsProfileWithATrailingBackslash",
     {{"USERPROFILE", "C:\\Users\\ann\\"}},
     true,
     {"C:\\Users\\ann", "%USERPROFILE%"}},
    {"WindowsWithoutAProfile", {{"HOME", "/home/ann"}}, true, {}},
};

class HomeFolderTest : public ::testing::TestWithParam<HomeCase> {};

// Trailing separators are dropped, but a root "/" stays whole. Under Windows rules the home comes
// only from USERPROFILE and is shown as "%USERPROFILE%"; HOME is ignored there.
TEST_P(HomeFolderTest, IsThePathWithoutTrailingSeparators) {
    const HomeFolder home = homeFolder(environmentOf(GetParam().environment), GetParam().windows);
    EXPECT_EQ(home.path, GetParam().home.path);
    EXPECT_EQ(home.shownAs, GetParam().home.shownAs);
}

INSTANTIATE_TEST_SUITE_P(Cases, HomeFolderTest, ::testing::ValuesIn(kHomeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvenmark
