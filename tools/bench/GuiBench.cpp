/*
 * Runs a bench session in the real Qt main window. guiMain parses the bench options, decides
 * whether the run is headless, and builds the store, the window, a view that passes each call to
 * both the window and a line-printing BenchView, and a simulated rig. Every window button press
 * goes through one handler that brackets the rig's press with the lines view's action markers.
 * With no actions and no screenshots the Qt event loop serves a user; otherwise the listed actions
 * are clicked in order, a picture is taken after each, and the exit code tells whether any message
 * was shown.
 */
#include "tools/bench/GuiBench.h"

#include <stdlib.h>
#include <QApplication>
#include <QDir>
#include <QPushButton>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>

#include "app/qt/FirmwareWindow.h"
#include "app/qt/MainWindow.h"
#include "resources/EmbeddedResources.h"
#include "tools/bench/Bench.h"
#include "tools/bench/BenchView.h"

namespace halvenmark::bench {

namespace {

// Shows everything in the real window and prints it as the bench does. In a headless run the
// message boxes are printed and dismissed at once instead of waiting for a click (and the window
// behind each is pictured, when asked).
class WindowAndLines : public View {
  public:
    // Holds references only, so the window and the lines view must outlive this object.
    WindowAndLines(MainWindow& window, BenchView& lines, bool headless)
        : window_(window), lines_(lines), headless_(headless) {}

    // The printed line and the observer both come before the window's own box, so a screenshot
    // observer pictures the window as it was when the message came; in a headless run that box is
    // never shown at all.
    void showMessage(std::string_view text, std::string_view title, MessageStyle style) override {
        lines_.showMessage(text, title, style);
        if (onMessage_) {
            onMessage_();
        }
        if (!headless_)
            window_.showMessage(text, title, style);
    }
    // Same order as showMessage: lines, then observer, then the window's box unless headless.
    void showAdvisedMessage(std::string_view text, std::string_view advice, std::string_view title,
                            MessageStyle style) override {
        lines_.showAdvisedMessage(text, advice, title, style);
        if (onMessage_) {
            onMessage_();
        }
        if (!headless_)
            window_.showAdvisedMessage(text, advice, title, style);
    }
    // Note, status, device name, picture and progress go to both views through both(), window
    // first.
    void setNote(std::string_view note) override { both(&View::setNote, note); }
    void setMessageObserver(std::function<void()> observer) { onMessage_ = std::move(observer); }
    // The caption goes to the window alone; the lines view never hears of it.
    void setCaption(std::string_view caption) override { window_.setCaption(caption); }
    void setStatusText(std::string_view text) override { both(&View::setStatusText, text); }
    void setDeviceName(std::string_view name) override { both(&View::setDeviceName, name); }
    void setPicture(int id) override { both(&View::setPicture, id); }
    // Visibility reaches the lines view too, because guiMain asks the lines view whether an
    // action's button is visible before clicking it.
    void setButtonVisible(int index, bool visible) override {
        window_.setButtonVisible(index, visible);
        lines_.setButtonVisible(index, visible);
    }
    // Enabled state reaches the window only.
    void setButtonEnabled(int index, bool enabled) override {
        window_.setButtonEnabled(index, enabled);
    }
    void setProgressVisible(bool visible) override { both(&View::setProgressVisible, visible); }
    void setProgressMax(int max) override { both(&View::setProgressMax, max); }
    // The observer runs after both views hold the new value, so Screenshots reads a current screen
    // and bar maximum.
    void setProgressValue(int value) override {
        both(&View::setProgressValue, value);
        if (onProgress_) {
            onProgress_(value);
        }
    }
    // Told every value the bar takes (the screenshots catch the flash half-way).
    void setProgressObserver(std::function<void(int)> observer) {
        onProgress_ = std::move(observer);
    }
    // Only the window has an event loop to yield to.
    void yieldToEventLoop() override { window_.yieldToEventLoop(); }
    // The lines view closes first, so lines.closed() is already true while the window closes.
    void closeWindow() override {
        lines_.closeWindow();
        window_.closeWindow();
    }

  private:
    // Arg is deduced from both the member pointer and the value, so the argument must match the
    // View method's parameter type exactly.
    template <typename Arg>
    void both(void (View::*call)(Arg), Arg value) {
        (window_.*call)(value);
        (lines_.*call)(value);
    }

    MainWindow& window_;
    BenchView& lines_;
    bool headless_;
    // Empty unless an observer is set; each call site checks before invoking it.
    std::function<void(int)> onProgress_;
    std::function<void()> onMessage_;
};

// The folder the window bench's firmware dialog installs into: under --state, else one of its
// own for the run.
class FirmwarePlace {
  public:
    // With --state the folder is "<state>/firmware" and nothing is created or removed here;
    // otherwise mkdtemp fills in the XXXXXX of the writable buffer, and if it fails place_ stays
    // empty.
    explicit FirmwarePlace(const std::optional<std::string>& state) {
        if (state) {
            place_ = std::filesystem::path(*state) / "firmware";
            return;
        }
        std::string folder =
            (std::filesystem::temp_directory_path() / "halvenmark-bench-XXXXXX").string();
        if (::mkdtemp(folder.data()) != nullptr) {
            own_ = folder;
            place_ = own_ / "firmware";
        }
    }
    // Removes only the folder this object made; the error_code overload keeps a failed removal
    // from throwing out of the destructor.
    ~FirmwarePlace() {
        std::error_code ignored;
        if (!own_.empty())
            std::filesystem::remove_all(own_, ignored);
    }
    // Not copyable, so the temporary folder is removed once.
    FirmwarePlace(const FirmwarePlace&) = delete;
    FirmwarePlace& operator=(const FirmwarePlace&) = delete;
    const std::filesystem::path& place() const { return place_; }
    // Empty when place_ is empty; otherwise a sibling of the firmware folder, e.g. state "/s"
    // gives place "/s/firmware" and "/s/last-firmware-folder".
    std::filesystem::path lastFolderFile() const {
        return place_.empty() ? place_ : place_.parent_path() / "last-firmware-folder";
    }

  private:
    std::filesystem::path own_;
    std::filesystem::path place_;
};

// Pictures of the window, each taken once its screen has settled: after start-up and after each
// press, and one half-way through a flash.
class Screenshots {
  public:
    Screenshots(MainWindow& window, const BenchView& lines, std::string folder)
        : window_(window), lines_(lines), folder_(std::move(folder)) {
        // mkpath creates the folder and any missing parents.
        QDir().mkpath(QString::fromStdString(folder_));
    }
    void take(const std::string& step) {
        // When the lines view knows no current screen the picture is named "between".
        const auto screen = lines_.screen();
        takeOf(window_, step, screen ? screenName(*screen) : "between");
    }
    // A picture of `widget` (the window, or a dialog of it) named after the step and what it is.
    void takeOf(QWidget& widget, const std::string& step, const char* what) {
        // Names are numbered from 01 in taking order, e.g. the third picture, taken after "flash",
        // is "03-flash-" then the screen name and ".png"; snprintf cuts longer names at 95
        // characters.
        char name[96];
        std::snprintf(name, sizeof name, "%02d-%s-%s.png", ++count_, step.c_str(), what);
        widget.grab().save(QString::fromStdString(folder_ + "/" + name));
    }
    void onProgress(const std::string& step, int value) {
        // Fires at most once per press: with a bar maximum of 200 the first value of 100 or more
        // on the flashing screen takes the picture.
        if (!halfWay_ && lines_.screen() == Screen::Flashing && 2 * value >= lines_.progressMax()) {
            halfWay_ = true;
            take(step);
        }
    }
    // Rearms the half-way picture so each press can take its own.
    void beginPress() { halfWay_ = false; }

  private:
    MainWindow& window_;
    const BenchView& lines_;
    std::string folder_;
    int count_ = 0;
    bool halfWay_ = false;
};

}  // namespace

// Returns kExitUsage on bad options or a refused store, kExitMessageShown when start-up ends the
// program or any message was shown, else kExitNoMessage; interactively, the event loop's code.
int guiMain(int argc, char** argv, const std::vector<std::string>& args) {
    std::string error;
    const auto options = parseOptions(args, error);
    if (!options) {
        std::cerr << "halvenmark-bench: " << error << '\n';
        return kExitUsage;
    }
    // Any action word on the command line makes the run headless, as does asking for screenshots.
    bool explicitActions = false;
    for (const std::string& arg : args) {
        explicitActions =
            explicitActions || arg == "find" || arg == "flash" || arg == "abort" || arg == "ok";
    }
    const bool headless = explicitActions || !options->screenshots.empty();
    // Must be set before QApplication is built, and only when the user has not chosen a platform.
    if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("halvenmark-updater"));

    // Declared before every object that uses its folder, so it is destroyed after them and the
    // temporary folder outlives them.
    const FirmwarePlace firmwarePlace(options->state);
    BenchStore store(*options, std::cerr, firmwarePlace.place());
    if (store.refused()) {
        return kExitUsage;
    }
    MainWindow window(store.store());
    BenchView lines(std::cout);
    WindowAndLines view(window, lines, headless);
    sim::SimulatedRig rig(options->rig, view, store.store(), owedPassesOf(*options));
    window.setLogic(&rig.window());
    FirmwareDialog firmware(store.firmware(), firmwarePlace.place(),
                            firmwarePlace.lastFolderFile());
    window.setFirmwareDialog(&firmware);

    // The lambdas capture step by reference, so each picture is named after the action running
    // when it is taken.
    std::optional<Screenshots> screenshots;
    std::string step = "startup";
    if (!options->screenshots.empty()) {
        screenshots.emplace(window, lines, options->screenshots);
        view.setProgressObserver([&](int value) { screenshots->onProgress(step, value); });
        view.setMessageObserver([&] { screenshots->takeOf(window, step, "message"); });
    }
    // A press of a window button, by the user or by an action, goes where the bench's presses
    // go: the faults scoped to that button start with it.
    window.setPressHandler([&](int index) {
        // The lines view's action markers surround the rig's press, and the half-way picture is
        // rearmed before the press starts.
        lines.beginAction();
        if (screenshots) {
            screenshots->beginPress();
        }
        rig.press(static_cast<ButtonIndex>(index));
        lines.endAction();
    });
    // Start-up can end the program before the window is ever shown.
    if (rig.start() == FrmStart::LoadResult::EndProgram) {
        return kExitMessageShown;
    }
    window.show();
    // Interactive run: the event loop runs until the application quits.
    if (!headless) {
        return QApplication::exec();
    }
    // Lets the window lay out and paint before the start-up picture.
    QCoreApplication::processEvents();
    if (screenshots) {
        screenshots->take(step);
    }
    // Actions run in order; once the window has closed the rest are dropped, and an action whose
    // button is hidden is reported as skipped.
    for (const Action& action : options->actions) {
        if (lines.closed())
            break;
        if (!lines.buttonVisible(action.button)) {
            std::cout << "skipped: " << action.name << '\n';
            continue;
        }
        step = action.name;
        // Clicking the real button, so the press takes the same path as a user's.
        window.Button[static_cast<std::size_t>(action.button)]->click();
        if (screenshots && !lines.closed()) {
            screenshots->take(step);
        }
    }
    // The firmware dialog is pictured last, and only while the window is still open.
    if (screenshots && !lines.closed()) {
        // And the firmware dialog, as the window's firmware control opens it.
        FirmwareWindow dialog(firmware, &window);
        dialog.show();
        QCoreApplication::processEvents();
        screenshots->takeOf(dialog, "firmware", "dialog");
    }
    // Device memory is kept after every action has run.
    keepDeviceMemory(*options, rig.devices(), std::cerr);
    return lines.messageCount() > 0 ? kExitMessageShown : kExitNoMessage;
}

}  // namespace halvenmark::bench
