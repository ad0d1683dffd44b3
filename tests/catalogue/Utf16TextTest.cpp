// Text between UTF-16 (Windows' own, and the maker's program's resources) and the UTF-8 the
// program keeps: every character survives, those beyond the Basic Multilingual Plane (an emoji in
// a folder name) too, and only a surrogate without its pair is replaced.
#include "catalogue/Utf16Text.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/UserFolders.h"
#include "catalogue/Utf8Path.h"

namespace halvenmark {
namespace {

struct Utf16Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
};

void PrintTo(const Utf16Case& c, std::ostream* out) {
    *out << c.name;
}

// Each length of UTF-8 at its first and last character, the pairs at their ends, and the
// surrogates that have no pair.
const Utf16Case kUtf16Cases[] = {
    {"LastOfOneByte", u"\u007F", "\x7F"},
    {"FirstOfTwoBytes", u"\u0080", "\xC2\x80"},
    {"LastOfTwoBytes", u"\u07FF", "\xDF\xBF"},
    {"FirstOfThreeBytes", u"\u0800", "\xE0\xA0\x80"},
    {"LastOfThreeBytes", u"\uFFFF", "\xEF\xBF\xBF"},
    {"FirstBeyondThePlane", u"\U00010000", "\xF0\x90\x80\x80"},
    {"AnEmojiInAFolderName", u"Fotos \U0001F4F7/a", "Fotos \xF0\x9F\x93\xB7/a"},
    {"LastCharacter", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    {"AHighSurrogateAtTheEnd", std::u16string{u'a', 0xD83D}, "a\xEF\xBF\xBD"},
    {"AHighSurrogateBeforeAnotherCharacter", std::u16string{0xD83D, u'a'},
     "\xEF\xBF\xBD"
     "a"},
    {"ALowSurrogateAlone", std::u16string{0xDCF7, u'a'},
     "\xEF\xBF\xBD"
     "a"},
    {"TwoHighSurrogates", std::u16string{0xD83D, 0xD83D, 0xDCF7}, "\xEF\xBF\xBD\xF0\x9F\x93\xB7"},
};

class Utf16TextTest : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16TextTest, BecomesTheSameCharactersInUtf8) {
    EXPECT_EQ(utf8FromUtf16(GetParam().utf16), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf16TextTest, ::testing::ValuesIn(kUtf16Cases),
                         [](const auto& info) { return std::string(info.param.name); });

const std::string kEmojiFolder = "/home/ann/Fotos \xF0\x9F\x93\xB7";

TEST(Utf16TextUsersTest, APathNamedBeyondThePlaneKeepsItsName) {
    const std::filesystem::path path = pathFromUtf8(kEmojiFolder);
    EXPECT_EQ(utf8Of(path), kEmojiFolder);
    EXPECT_EQ(utf8Of(path.filename()), "Fotos \xF0\x9F\x93\xB7");
#ifdef _WIN32
    // The system's own name: the emoji as its two surrogates, not as two characters.
    EXPECT_EQ(path.wstring(), L"/home/ann/Fotos \xD83D\xDCF7");
#endif
}

#ifdef _WIN32
TEST(Utf16TextUsersTest, WideTextGoesBothWaysBeyondThePlane) {
    for (const Utf16Case& c : kUtf16Cases) {
        const std::wstring wide(c.utf16.begin(), c.utf16.end());
        EXPECT_EQ(utf8FromWide(wide), c.utf8) << c.name;
        if (c.utf8.find("\xEF\xBF\xBD") == std::string::npos) {
            EXPECT_EQ(wideFromUtf8(c.utf8), wide) << c.name;
        }
    }
}
#endif

// The environment gives the user's folders: read as the system keeps it (wide on Windows).
TEST(Utf16TextUsersTest, TheEnvironmentKeepsAFolderNamedBeyondThePlane) {
    const char* name = "HALVENMARK_TEST_FOLDER";
#ifdef _WIN32
    _wputenv_s(wideFromUtf8(name).c_str(), wideFromUtf8(kEmojiFolder).c_str());
#else
    setenv(name, kEmojiFolder.c_str(), 1);
#endif
    EXPECT_EQ(processEnvironment()(name), kEmojiFolder);
}

}  // namespace
}  // namespace halvenmark
