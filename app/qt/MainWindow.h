#pragma once

#include <QIcon>
#include <QWidget>
#include <array>
#include <functional>

#include "app/FirmwareDialog.h"
#include "app/FrmStart.h"
#include "app/ProgressText.h"
#include "app/WindowRules.h"
#include "catalogue/ResourceStore.h"
#include "protocol/View.h"

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace halvenmark {

// The main window, frmStart: a picture, two text lines and one row that holds buttons or the
// progress bar. It only renders; what happens lives in FrmStart and the routines, which reach
// it through View.
//
// For keyboard and screen-reader users: the status line and the device name are read by their
// text, and each change of it is announced; the picture is named after what it shows; the
// focus settles on the bottom row once it has changed (on the status line while a flash runs),
// never on a button about to be hidden; and "Flash Device" takes no key press in the moment it
// appears, nor one that came while "Find Device" ran.
class MainWindow : public QWidget, public View {
  public:
    explicit MainWindow(const ResourceStore& store, QWidget* parent = nullptr);

    // The logic whose handlers the buttons and the close call.
    void setLogic(FrmStart* logic) { logic_ = logic; }
    // What the firmware control opens, and what files dropped on the window are offered to.
    void setFirmwareDialog(FirmwareDialog* dialog);
    // The firmware dialog, as the firmware control opens it (only on the start screen).
    void openFirmwareDialog();
    // A file dropped on the window: checked, and installed when the user says so (only on the
    // start screen, and never while an operation runs).
    void offerFirmware(const std::filesystem::path& file);
    // Replaces what a press of button INDEX runs (the logic's click handler by default); the
    // window bench runs its own press, which starts the faults scoped to the button.
    void setPressHandler(std::function<void(int index)> handler) {
        pressHandler_ = std::move(handler);
    }

    // A message box as the updater shows it: the text, the title (the application's name when
    // empty), one OK button, the program's icon, wide enough for its whole title, and for style
    // 4112 the critical icon, kept above other windows.
    static QMessageBox* makeMessageBox(std::string_view text, std::string_view title,
                                       MessageStyle style, QWidget* parent);
    // The program's icon, drawn from the packaged SVG built into the program.
    static QIcon programIcon();

    void showMessage(std::string_view text, std::string_view title, MessageStyle style) override;
    void showAdvisedMessage(std::string_view text, std::string_view advice, std::string_view title,
                            MessageStyle style) override;
    void setCaption(std::string_view caption) override;
    void setStatusText(std::string_view text) override;
    void setDeviceName(std::string_view name) override;
    void setNote(std::string_view note) override;
    void setPicture(int pictureId) override;
    void setButtonVisible(int index, bool visible) override;
    void setButtonEnabled(int index, bool enabled) override;
    void setProgressVisible(bool visible) override;
    void setProgressMax(int max) override;
    void setProgressValue(int value) override;
    void yieldToEventLoop() override;
    void closeWindow() override;

    // Another start of the program asked for this window: it comes to the front, restored if it
    // was minimized.
    void comeForward();

    // The controls, named as the window's design names them, and the firmware control.
    std::array<QPushButton*, kButtonCount> Button{};
    QPushButton* FirmwareButton = nullptr;
    QLabel* Picture1 = nullptr;
    QLabel* DeviceName = nullptr;
    QLabel* StatusText = nullptr;
    // The program's own advice beside the status line.
    QLabel* Note = nullptr;
    QProgressBar* ProgressBar = nullptr;

    // How long "Flash Device" takes no key press after it appears.
    static constexpr int kFlashKeyGuardMs = static_cast<int>(WindowRules::kFlashKeyGuard.count());

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void press(int index);
    bool keyPressTaken(QPushButton* button, const QKeyEvent& event) const;
    void discardInputQueuedMeanwhile();
    void scheduleFocus();
    void settleFocus();
    void namePicture();
    void showProgressText();
    bool firmwareMayChange() const;

    const ResourceStore& store_;
    FrmStart* logic_ = nullptr;
    FirmwareDialog* firmware_ = nullptr;
    std::function<void(int)> pressHandler_;
    bool closingByProgram_ = false;
    bool focusScheduled_ = false;
    bool discardingInput_ = false;
    int pictureId_ = 0;
    WindowRules rules_;
    ProgressText progressText_;
};

// Shrinks a label's font until its whole text fits its width (a wrapping label's: its box).
void fitTextToLabel(QLabel* label);

}  // namespace halvenmark
