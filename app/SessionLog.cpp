/*
 * Writes one log file per session into a folder, keeping only the newest few, and lets the rest of
 * the program add timed lines to it. Each line starts with the seconds since start_, a text of
 * several lines is indented under that time, and every write is flushed at once. Once a write
 * fails or the size cap would be passed, the file is closed and every later call does nothing.
 * LoggingView and LoggingOperations wrap the window and the operations so that messages, notes,
 * status, steps and outcomes land in the log before being passed on. The wrappers also keep the
 * last message box, which flashFailureCause uses to explain a failed flash.
 */
#include "app/SessionLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#ifndef _WIN32
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#endif
#include <system_error>
#include <vector>

#include "catalogue/Utf8Path.h"
#include "catalogue/VersionCodes.h"
#include "flash/Routes.h"
#include "link/AdapterSettings.h"
#include "protocol/Frames.h"

namespace halvenmark {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = "session-";
constexpr const char* kSuffix = ".log";
constexpr const char* kFull = "the log is full: what follows is not written\n";

// The logs in the folder, oldest first: their names hold the time each session began.
std::vector<fs::path> sessionLogs(const fs::path& folder) {
    std::vector<fs::path> logs;
    std::error_code error;
    // A folder that cannot be read sets error and ends the loop at once, giving an empty list.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = utf8Of(entry.path().filename());
        // A name must start with kPrefix and end with kSuffix; the size check keeps the compare
        // inside the string.
        if (name.rfind(kPrefix, 0) == 0 && name.size() > 4 &&
            name.compare(name.size() - 4, 4, kSuffix) == 0)
            logs.push_back(entry.path());
    }
    // Names carry a fixed-width UTC stamp, so sorting by name sorts by the time each session
    // began.
    std::sort(logs.begin(), logs.end());
    return logs;
}

// A new file that its user alone may read.
std::FILE* openPrivately(const fs::path& path) {
#ifdef _WIN32
    return _wfopen(path.c_str(), L"wb");  // the profile's folder is its user's alone
#else
    // O_EXCL makes the open fail if the file already exists, and mode 0600 keeps it to its owner.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
#endif
}

// The local time's offset from UTC at `when`, as "+0530": computed from the two clock readings,
// for Windows' "%z" gives the zone's name (cut short) where the offset belongs.
std::string utcOffset(std::time_t when) {
    const std::tm local = *std::localtime(&when);
    const std::tm utc = *std::gmtime(&when);
    // The two readings are less than a day apart: at most one day, or one year's turn, between.
    const int days = local.tm_year != utc.tm_year ? (local.tm_year > utc.tm_year ? 1 : -1)
                                                  : local.tm_yday - utc.tm_yday;
    // Example: local 00:30 on the first day of a year while UTC reads 23:00 on the last day of the
    // year before; days is 1, so minutes is (24 + 0 - 23) * 60 + 30 = 90, shown as "+0130".
    const int minutes = (days * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min;
    const int whole = minutes < 0 ? -minutes : minutes;
    char text[8];
    // The modulo keeps the hours to two digits, so sign, four digits and the terminating zero fit
    // in the buffer.
    std::snprintf(text, sizeof text, "%c%02d%02d", minutes < 0 ? '-' : '+', (whole / 60) % 100,
                  whole % 60);
    return text;
}

std::string hex(int value) {
    char text[8];
    // Only the low byte is shown, so the text is always four characters: -1 gives "0xFF".
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value) & 0xFF);
    return text;
}

}  // namespace

SessionLog::SessionLog(const fs::path& folder, HomeFolder home) : home_(std::move(home)) {
    // An empty folder means no log: file_ stays null and every call does nothing.
    if (folder.empty()) {
        return;
    }
    std::error_code error;
    fs::create_directories(folder, error);
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    // The stamp is UTC so that names sort in time order whatever the local zone does.
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", std::gmtime(&now));
    // The clock's fraction keeps two sessions of one second apart.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count() %
                        1'000'000;
    char name[64];
    std::snprintf(name, sizeof name, "%s%s-%06lld%s", kPrefix, stamp,
                  static_cast<long long>(micros), kSuffix);
    path_ = folder / name;
    file_ = openPrivately(path_);
    if (file_ == nullptr) {
        // A cleared path marks that no log was started for this session.
        path_.clear();
        return;
    }
    // The oldest go; the running session's is kept whatever its name says.
    std::vector<fs::path> logs = sessionLogs(folder);
    // The new file is taken out of the list so that it is never among those removed.
    std::erase(logs, path_);
    // Written as i + kSessionsKept < size + 1 to avoid an unsigned wrap when there are few logs.
    // With 6 older logs and a limit of 5, i runs over 0 and 1: two go, and four stay beside the
    // new one.
    for (std::size_t i = 0; i + kSessionsKept < logs.size() + 1; ++i) {
        fs::remove(logs[i], error);
    }
    char started[64];
    std::strftime(started, sizeof started, "%Y-%m-%d %H:%M:%S ", std::localtime(&now));
    note(std::string("session of ") + started + utcOffset(now));
}

SessionLog::~SessionLog() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void SessionLog::note(std::string_view text) {
    if (file_ == nullptr) {
        return;
    }
    // Wherever a path holds the home folder, it is written as the system writes it for anyone.
    std::string shown(text);
    if (!home_.path.empty()) {
        for (auto at = shown.find(home_.path); at != std::string::npos;
             at = shown.find(home_.path, at + home_.shownAs.size())) {
            const std::size_t end = at + home_.path.size();
            // Only the whole folder: /home/ann, not /home/anna.
            if (end == shown.size() || shown[end] == '/' || shown[end] == '\\' ||
                shown[end] == ' ' || shown[end] == ',' || shown[end] == ')') {
                shown.replace(at, home_.path.size(), home_.shownAs);
            }
        }
    }
    line(shown);
}

void SessionLog::line(std::string_view text) {
    if (file_ == nullptr) {
        return;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char time[24];
    std::snprintf(time, sizeof time, "%9.3f ", seconds);
    std::string line = time;
    // A text of several lines (a message box's) keeps its lines under the first, not at the
    // margin where the times are read.
    for (const char c : text) {
        line.push_back(c);
        if (c == '\n') {
            // The indent matches the width of the time prefix, which is ten characters for times
            // under 100000 seconds.
            line.append(std::strlen(time), ' ');
        }
    }
    line.push_back('\n');
    // The line that would pass the cap is dropped; kFull is written in its place, outside the
    // count, and the file is then closed.
    if (written_ + line.size() > kSessionLogBytes) {
        std::fputs(kFull, file_);
        std::fclose(file_);
        file_ = nullptr;
        return;
    }
    written_ += line.size();
    // Out at once: what a crash or an unplug leaves is what happened up to it.
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
        // A failed write or flush closes the log for the rest of the session, so that later lines
        // do not leave gaps in it.
        std::fclose(file_);
        file_ = nullptr;
    }
}

void SessionLog::frame(const char* direction, std::span<const std::uint8_t> bytes) {
    if (file_ == nullptr) {
        return;
    }
    // On every frame of a flash: the digits by hand, not a formatted print per byte.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = direction;
    if (bytes.empty()) {
        text += " (none)";
    }
    // Each byte takes a space and two digits: {0x0A, 0xFF} becomes "tx: 0A FF".
    text.reserve(text.size() + 3 * bytes.size());
    for (const std::uint8_t byte : bytes) {
        text += ' ';
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    line(text);
}

void SessionLog::onWrite(std::span<const std::uint8_t> bytes) {
    frame("tx:", bytes);
}

void SessionLog::onRead(std::span<const std::uint8_t> bytes) {
    frame("rx:", bytes);
}

void SessionLog::onPurge() {
    note("purge");
}

std::optional<fs::path> lastSessionLog(const fs::path& folder) {
    const std::vector<fs::path> logs = sessionLogs(folder);
    // The names sort by start time, so the last is the newest, which during a session is the
    // running session's own log.
    return logs.empty() ? std::nullopt : std::optional(logs.back());
}

void LoggingView::showMessage(std::string_view text, std::string_view title, MessageStyle style) {
    // Kept as "title | text" so that a failed flash can say which box it ended with.
    lastMessage_ = std::string(title) + " | " + std::string(text);
    log_.note("message: " + lastMessage_);
    view_.showMessage(text, title, style);
}

void LoggingView::showAdvisedMessage(std::string_view text, std::string_view advice,
                                     std::string_view title, MessageStyle style) {
    lastMessage_ = std::string(title) + " | " + std::string(text);
    log_.note("message: " + lastMessage_);
    log_.note("note: " + std::string(advice));
    view_.showAdvisedMessage(text, advice, title, style);
}

void LoggingView::setNote(std::string_view note) {
    // Only a changed note is logged, while the view is told every time.
    if (note != note_) {
        note_ = std::string(note);
        log_.note("note: " + note_);
    }
    view_.setNote(note);
}

void LoggingView::setStatusText(std::string_view text) {
    log_.note("status: " + std::string(text));
    view_.setStatusText(text);
}

void LoggingView::setDeviceName(std::string_view name) {
    log_.note("device: " + std::string(name));
    view_.setDeviceName(name);
}

void LoggingOperations::CheckDevice() {
    log_.note("step: Find Device");
    operations_.CheckDevice();
    if (state_.OperationFailed != 0) {
        log_.note("outcome: Find Device ended without a device to flash");
        return;
    }
    // The identity is read from the shared state that CheckDevice filled in.
    log_.note("identified: code " + hex(state_.DeviceTypeCode) + ", " + state_.DeviceTypeName +
              ", installed " + versionText(state_.IdReplyByte5) + ", image " +
              std::to_string(state_.FirmwareResId) + " of version " + state_.ImageVersionText);
}

void LoggingOperations::FlashDevice() {
    // The image and its route are logged before the flash, so the log shows them even if the flash
    // never returns.
    log_.note("step: Flash Device, image " + std::to_string(state_.FirmwareResId) + " by the " +
              std::string(routes::routeFor(state_.FirmwareResId).name) + " route");
    operations_.FlashDevice();
    log_.note(state_.OperationFailed == 0
                  ? std::string("outcome: Flash Complete")
                  : "outcome: the flash failed: " + flashFailureCause(state_, view_.lastMessage()) +
                        "; the device may hold a part of the new image");
}

std::string flashFailureCause(const LinkState& state, std::string_view lastMessage) {
    std::string cause = lastMessage.empty() ? std::string("no box was shown")
                                            : "the box said " + std::string(lastMessage);
    cause += "; the last frame sent was " + frames::lastFrameInWords(state) + "; ";
    // The link status left by the failed transfer selects the part of the explanation about the
    // adapter; kOk means the adapter itself reported nothing wrong.
    switch (state.LinkStatus) {
        case ft::kOk:
            cause +=
                "the adapter reported no error: the device answered, but not as it must "
                "(a write it refused, or a read-back that differs from the image)";
            break;
        case adapter::kIncompleteRead:
            cause +=
                "the device's reply did not come in full before the time-out (the device "
                "stopped answering, or its line was cut)";
            break;
        case ft::kInvalidHandle:
        case ft::kDeviceNotFound:
        case ft::kDeviceNotOpened:
            cause += "the adapter was no longer there (unplugged, or its USB link reset), status " +
                     std::to_string(state.LinkStatus);
            break;
        case ft::kIoError:
            cause += "the USB link to the adapter failed (an input/output error), status " +
                     std::to_string(state.LinkStatus);
            break;
        default:
            cause += "the adapter's driver refused the transfer, status " +
                     std::to_string(state.LinkStatus);
            break;
    }
    return cause;
}

void noteAdapter(SessionLog& log, const LinkState& state, const FtDriver& driver) {
    // A null handle means no adapter was opened, so there is no serial or backend to ask for.
    if (state.AdapterHandle == nullptr) {
        log.note("adapter: none found");
        return;
    }
    // The description as the driver was given it, up to its terminating zero.
    const std::string serial = driver.serialOf(state.AdapterHandle);
    log.note("adapter: " + std::string(state.AdapterDescription.c_str()) + " (kind " +
             std::to_string(state.AdapterKind) + (serial.empty() ? "" : ", serial " + serial) +
             "), through " + std::string(driver.backendOf(state.AdapterHandle)));
}

}  // namespace halvenmark
