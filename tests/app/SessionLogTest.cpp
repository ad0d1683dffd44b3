// The session log: the newest logs kept, each bounded, and a folder that cannot be written
// getting none.
#include "app/SessionLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "protocol/Frames.h"
#include "protocol/Messages.h"
#include "support/RecordingView.h"
#include "support/TempFolder.h"

namespace halvenmark {
namespace {

namespace fs = std::filesystem;

std::size_t logsIn(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.path().extension() == ".log";
    return count;
}

TEST(SessionLogTest, TheNewestLogsAreKept) {
    const testing::TempFolder folder;
    std::set<fs::path> made;
    for (int i = 0; i < SessionLog::kSessionsKept + 5; ++i) {
        SessionLog log(folder.path);
        log.note("session " + std::to_string(i));
        made.insert(log.path());
    }
    EXPECT_EQ(made.size(), SessionLog::kSessionsKept + 5u);  // every name its own
    EXPECT_EQ(logsIn(folder.path), static_cast<std::size_t>(SessionLog::kSessionsKept));
    const auto last = lastSessionLog(folder.path);
    ASSERT_TRUE(last);
    std::ifstream in(*last);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("session " + std::to_string(SessionLog::kSessionsKept + 4) + "\n"),
              std::string::npos);
}

std::string textOf(const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

#ifndef _WIN32
// Twenty sessions under a time zone far ahead, then one far behind: named by UTC, the new one is
// the newest, kept by the rotation and the one the doctor names.
TEST(SessionLogTest, ARunAfterLogsOfAnotherTimeZoneKeepsItsOwnAndIsTheLast) {
    const testing::TempFolder folder;
    const char* before = std::getenv("TZ");
    const std::string zone = before != nullptr ? before : "";
    ::setenv("TZ", "AHEAD-14", 1);
    ::tzset();
    for (int i = 0; i < SessionLog::kSessionsKept; ++i) {
        SessionLog(folder.path).note("ahead");
    }
    ::setenv("TZ", "BEHIND+12", 1);
    ::tzset();
    SessionLog behind(folder.path);
    behind.note("behind");
    before != nullptr ? ::setenv("TZ", zone.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
    ASSERT_FALSE(behind.path().empty());
    EXPECT_TRUE(fs::exists(behind.path()));
    EXPECT_EQ(lastSessionLog(folder.path), behind.path());
    EXPECT_EQ(logsIn(folder.path), static_cast<std::size_t>(SessionLog::kSessionsKept));
}

TEST(SessionLogTest, ALogIsReadableByItsUserAlone) {
    const testing::TempFolder folder;
    SessionLog log(folder.path);
    log.note("something");
    EXPECT_EQ(fs::status(log.path()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}
#endif

// The first line says when the session began, with the local time's offset from UTC, whichever
// zone it is and on every system (Windows' own "%z" gives the zone's name instead).
TEST(SessionLogTest, TheFirstLineEndsInTheOffsetFromUtc) {
    const char* before = std::getenv("TZ");
    const std::string zone = before != nullptr ? before : "";
    const auto setZone = [](const std::string& value) {
#ifdef _WIN32
        _putenv_s("TZ", value.c_str());
        _tzset();
#else
        value.empty() ? ::unsetenv("TZ") : ::setenv("TZ", value.c_str(), 1);
        ::tzset();
#endif
    };
    for (const auto& [tz, offset] :
         std::map<std::string, std::string>{{"IST-5:30", "+0530"},
                                            {"NST+3:30", "-0330"},
                                            {"UTC0", "+0000"},
                                            {"EET-2", "+0200"},
                                            // Fourteen hours ahead and twelve behind: at any hour,
                                            // one of them is on another day than UTC. (Windows'
                                            // C library takes zone names of three letters.)
                                            {"LNT-14", "+1400"},
                                            {"BIT+12", "-1200"}}) {
        setZone(tz);
        const testing::TempFolder folder;
        const std::string text = textOf(SessionLog(folder.path).path());
        const std::string first = text.substr(0, text.find('\n'));
        EXPECT_NE(first.find("session of 20"), std::string::npos) << first;
        ASSERT_GE(first.size(), 6u);
        EXPECT_EQ(first.substr(first.size() - 6), " " + offset) << tz << ": " << first;
    }
    setZone(zone);
}

// Users send their logs to others: the home folder stands as "~" wherever a path holds it.
TEST(SessionLogTest, TheHomeFolderIsWrittenAsTheSystemWritesItForAnyone) {
    const testing::TempFolder folder;
    SessionLog log(folder.path, {"/home/ann", "~"});
    log.note("firmware: the pack P 1 from /home/ann/.local/share/halvenmark-updater/firmware");
    log.note("an offered file /home/anna/x.zip and /home/ann");
    const std::string text = textOf(log.path());
    EXPECT_NE(text.find("from ~/.local/share/halvenmark-updater/firmware\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("an offered file /home/anna/x.zip and ~\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("/home/ann/"), std::string::npos) << text;
}

// $HOME as users set it, with a slash after it, and folders named beyond the Basic Multilingual
// Plane: the log still writes "~", and every other character as it is.
TEST(SessionLogTest, AHomeWithATrailingSlashIsStillWrittenAsTilde) {
    const testing::TempFolder folder;
    const Environment environment = [](const std::string& name) -> std::optional<std::string> {
        return name == "HOME" ? std::optional<std::string>("/home/ann/") : std::nullopt;
    };
    SessionLog log(folder.path, homeFolder(environment, false));
    log.note("an offered file /home/ann/Fotos \xF0\x9F\x93\xB7/pack.zip");
    const std::string text = textOf(log.path());
    EXPECT_NE(text.find("an offered file ~/Fotos \xF0\x9F\x93\xB7/pack.zip\n"), std::string::npos)
        << text;
}

TEST(SessionLogTest, ALogStopsAtItsBoundAndSaysSo) {
    const testing::TempFolder folder;
    SessionLog log(folder.path);
    const std::vector<std::uint8_t> frame(69, 0xA5);
    for (int i = 0; i < 40000; ++i)
        log.onWrite(frame);
    EXPECT_LE(fs::file_size(log.path()), SessionLog::kSessionLogBytes + 100);
    std::ifstream in(log.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("the log is full"), std::string::npos);
}

TEST(SessionLogTest, AFolderThatCannotBeWrittenGetsNoLogAndNoFailure) {
    const testing::TempFolder folder;
    std::ofstream(folder.path / "a-file") << "not a folder";
    SessionLog log(folder.path / "a-file" / "sessions");
    log.note("nothing");
    log.onRead({});
    EXPECT_TRUE(log.path().empty());
    SessionLog none{fs::path()};
    none.note("nothing");
    EXPECT_TRUE(none.path().empty());
}

TEST(SessionLogTest, TheFolderIsTheUsersStateFolder) {
    const auto environment = [](std::map<std::string, std::string> values) -> Environment {
        return [values](const std::string& name) -> std::optional<std::string> {
            const auto found = values.find(name);
            return found == values.end() ? std::nullopt : std::optional(found->second);
        };
    };
    EXPECT_EQ(sessionLogFolder(environment({{"HOME", "/home/ann"}}), false),
              fs::path("/home/ann/.local/state/halvenmark-updater/sessions"));
    EXPECT_EQ(sessionLogFolder(environment({{"HOME", "/h"}, {"XDG_STATE_HOME", "/s"}}), false),
              fs::path("/s/halvenmark-updater/sessions"));
    EXPECT_EQ(sessionLogFolder(environment({{"LOCALAPPDATA", "C:/Users/ann/AppData/Local"}}), true),
              fs::path("C:/Users/ann/AppData/Local/Halvenmark/sessions"));
}

// A failed flash's cause in the words a helper reads: the box, the last frame and what the
// adapter or the device did; never the routines' own values.
TEST(SessionLogTest, AFailedFlashIsToldInPlainWords) {
    const struct {
        std::uint32_t linkStatus;
        const char* says;
    } cases[] = {
        {0, "the adapter reported no error: the device answered, but not as it must"},
        {8, "the device's reply did not come in full before the time-out"},
        {2, "the adapter was no longer there (unplugged, or its USB link reset), status 2"},
        {4, "the USB link to the adapter failed (an input/output error), status 4"},
        {18, "the adapter's driver refused the transfer, status 18"},
    };
    for (const auto& c : cases) {
        LinkState state;
        state.OperationFailed = -2;
        state.LinkStatus = c.linkStatus;
        const std::uint8_t block[8] = {};
        frames::putWriteMemory(state, 0x0C00, block);
        const std::string cause =
            flashFailureCause(state, "Write Failure! | Device write error!  Data is corrupted!");
        EXPECT_EQ(cause.rfind("the box said Write Failure! | Device write error!  Data is "
                              "corrupted!; the last frame sent was the memory write frame at "
                              "address 0x0C00; ",
                              0),
                  0u)
            << cause;
        EXPECT_NE(cause.find(c.says), std::string::npos) << cause;
        EXPECT_EQ(cause.find("-2"), std::string::npos) << cause;
    }
}

// The log's last word on a flash is its outcome: "Flash Complete" only for a flash that ended
// well, and a failed one with the box it ended with.
TEST(SessionLogTest, AFlashsOutcomeIsTheOneItHad) {
    struct Flashing : DeviceOperations {
        LinkState& state;
        View& view;
        bool fails;
        Flashing(LinkState& s, View& v, bool f) : state(s), view(v), fails(f) {}
        void CheckDevice() override {}
        void FlashDevice() override {
            if (fails) {
                view.showMessage(text::kCommunicationError, text::kUpdateFailureTitle,
                                 MessageStyle::OkOnly);
                state.OperationFailed = -1;
            }
        }
    };
    for (const bool fails : {false, true}) {
        const testing::TempFolder folder;
        fs::path path;
        {
            SessionLog log(folder.path);
            path = log.path();
            testing::RecordingView shown;
            LoggingView view(shown, log);
            LinkState state;
            state.FirmwareResId = 105;
            Flashing flashing(state, view, fails);
            LoggingOperations(flashing, state, view, log).FlashDevice();
        }
        const std::string text = textOf(path);
        EXPECT_EQ(text.find("outcome: Flash Complete"),
                  fails ? std::string::npos : text.find("outcome: "))
            << text;
        EXPECT_EQ(text.find("outcome: the flash failed: the box said " +
                            std::string(text::kUpdateFailureTitle) + " | " +
                            std::string(text::kCommunicationError)) != std::string::npos,
                  fails)
            << text;
    }
}

}  // namespace
}  // namespace halvenmark
