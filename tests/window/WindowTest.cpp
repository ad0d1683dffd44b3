/*
 * Tests the main window's look and behaviour over the `WindowTest` fixture, whose `logic`,
 * `adapter`, `operations` and `state` stand in for the device work behind the buttons. Each test
 * drives the window as a user would (clicks, keys, access keys, closing) or as the program would
 * (`closeWindow`, `showMessage`, `setButtonVisible`), then checks which screen is up, what it says
 * and which operations ran. `operations.check` and `operations.flash` are replaced per test to act
 * mid-operation, and `operations.checks` and `operations.flashes` count what really ran. The
 * single-instance tests pair two `SingleInstance` objects on one lock path in a temporary folder,
 * so the "running" and the "second" copy live in one process.
 */
#include "app/qt/MainWindow.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "app/qt/SingleInstance.h"
#include "protocol/Messages.h"
#include "resources/EmbeddedResources.h"
#include "sim/SimAdapter.h"
#include "support/WindowFixture.h"

namespace halvenmark {
namespace {

using testing::MessageBoxCatcher;
using testing::WindowTest;

// Fixed pixel geometry; the buttons share the row at y 216 and end at 249, so the note starting at
// 254 sits below them, and its bottom at 300 leaves 8 pixels of the 308-pixel window.
TEST_F(WindowTest, ControlsStandAtTheirGeometry) {
    // As designed, and taller by the note's room below the bottom row.
    EXPECT_EQ(window.size(), QSize(314, 308));
    EXPECT_EQ(window.Note->geometry(), QRect(16, 254, 282, 46));
    EXPECT_EQ(window.Picture1->geometry(), QRect(75, 24, 164, 124));
    EXPECT_EQ(window.DeviceName->geometry(), QRect(25, 160, 265, 17));
    EXPECT_EQ(window.StatusText->geometry(), QRect(24, 184, 265, 17));
    // Button[0] and Button[3] are centred on the 314-wide window (97 + 121/2 and 121 + 72/2 both
    // come to about 157), and Button[1] and Button[2] stand side by side with a gap from 138 to
    // 177.
    EXPECT_EQ(window.Button[0]->geometry(), QRect(97, 216, 121, 33));
    EXPECT_EQ(window.Button[1]->geometry(), QRect(41, 216, 97, 33));
    EXPECT_EQ(window.Button[2]->geometry(), QRect(177, 216, 97, 33));
    EXPECT_EQ(window.Button[3]->geometry(), QRect(121, 216, 72, 33));
    // The progress bar sits inside the button row (218 to 247), which works because the bar and
    // the buttons are not shown together in the screens tested here.
    EXPECT_EQ(window.ProgressBar->geometry(), QRect(73, 218, 169, 29));
}

TEST_F(WindowTest, StartUpShowsTheStartScreen) {
    ASSERT_TRUE(start());
    EXPECT_TRUE(onlyVisible(kFindDeviceButton));
    EXPECT_EQ(window.StatusText->text().toStdString(), text::kDefaultStatus);
    EXPECT_TRUE(window.DeviceName->text().isEmpty());
    EXPECT_FALSE(window.Picture1->pixmap().isNull());
    // The 160x120 picture leaves 2 pixels on each side of its 164x124 label.
    EXPECT_EQ(window.Picture1->pixmap().size(), QSize(160, 120));
    EXPECT_TRUE(
        window.windowTitle().startsWith(QStringLiteral("Halvenmark\u00AE Firmware Updater v")));
    // The start screen puts the focus on Find Device, so Return and Space press it without a
    // click.
    EXPECT_TRUE(window.Button[kFindDeviceButton]->hasFocus());
}

TEST_F(WindowTest, NoAdapterShowsHardwareNotPresentAndNeverTheWindow) {
    MessageBoxCatcher catcher;
    // Default startup facts with no adapter attached: `Load` ends the program and the window is
    // never shown.
    EXPECT_EQ(logic.Load({}), FrmStart::LoadResult::EndProgram);
    EXPECT_FALSE(window.isVisible());
    ASSERT_EQ(catcher.seen.size(), 1u);
    EXPECT_EQ(catcher.seen[0].text.toStdString(), text::kAdapterNotFound);
    EXPECT_EQ(catcher.seen[0].title.toStdString(), text::kHardwareNotPresent);
    EXPECT_EQ(catcher.seen[0].icon, QMessageBox::NoIcon);
}

// The minimised window must be restored, not only raised, when a second copy asks.
TEST_F(WindowTest, ASecondCopyBringsTheRunningWindowForwardRestored) {
    QTemporaryDir dir;
    const QString lockPath = dir.filePath(QStringLiteral("updater.lock"));
    SingleInstance running(lockPath);
    window.show();
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    // The request arrives through the event loop, so the restore is awaited below rather than
    // checked at once.
    running.listenForAnotherStart([this] { window.comeForward(); });

    const SingleInstance second(lockPath);
    ASSERT_TRUE(second.anotherCopyRunning());
    EXPECT_TRUE(second.bringRunningCopyForward());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !window.isMinimized(); }, 5000));
    EXPECT_TRUE(window.isVisible());
}

// The empty file created and closed in the inner scope stands where the running copy's socket
// goes, as a crashed copy would leave it; the running copy must still listen and the newcomer must
// still reach it.
TEST_F(WindowTest, AStaleSocketOfACrashedCopyIsTakenOver) {
    QTemporaryDir dir;
    const QString lockPath = dir.filePath(QStringLiteral("updater.lock"));
    {
        QFile stale(lockPath + QStringLiteral(".socket"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance running(lockPath);
    bool asked = false;
    running.listenForAnotherStart([&asked] { asked = true; });
    EXPECT_TRUE(SingleInstance(lockPath).bringRunningCopyForward());
    EXPECT_TRUE(QTest::qWaitFor([&asked] { return asked; }, 5000));
}

TEST_F(WindowTest, SecondCopyIsToldWithTheCriticalIconOnTop) {
    QTemporaryDir dir;
    const QString lockPath = dir.filePath(QStringLiteral("updater.lock"));
    // `first` is made before `second`, so only `first` holds the lock and `second` sees another
    // copy running.
    SingleInstance first(lockPath);
    SingleInstance second(lockPath);
    EXPECT_FALSE(first.anotherCopyRunning());
    EXPECT_TRUE(second.anotherCopyRunning());

    MessageBoxCatcher catcher;
    // The adapter is attached so that the refusal comes from the second-copy fact, not from
    // missing hardware; the empty call log checked at the end shows `Load` did not touch the
    // adapter.
    adapter.attach("Halvenmark Device Programmer");
    StartupFacts facts;
    facts.anotherCopyRunning = second.anotherCopyRunning();
    facts.executableName = "halvenmark-updater";
    EXPECT_EQ(logic.Load(facts), FrmStart::LoadResult::EndProgram);
    ASSERT_EQ(catcher.seen.size(), 1u);
    // The text keeps its trailing space exactly.
    EXPECT_EQ(catcher.seen[0].text, QStringLiteral("halvenmark-updater already running! "));
    EXPECT_EQ(catcher.seen[0].title, QStringLiteral("halvenmark-updater"));
    EXPECT_EQ(catcher.seen[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(catcher.seen[0].onTop);
    EXPECT_TRUE(adapter.calls().empty());
}

TEST_F(WindowTest, EveryTransitionOfTheScreens) {
    ASSERT_TRUE(start());
    identifies();
    succeedsFlashing();
    click(kFindDeviceButton);
    EXPECT_TRUE(window.Button[kFlashDeviceButton]->isVisible());
    EXPECT_TRUE(window.Button[kAbortFlashButton]->isVisible());
    EXPECT_FALSE(window.Button[kFindDeviceButton]->isVisible());

    click(kAbortFlashButton);  // device -> start
    EXPECT_TRUE(onlyVisible(kFindDeviceButton));
    EXPECT_TRUE(window.DeviceName->text().isEmpty());

    click(kFindDeviceButton);
    click(kFlashDeviceButton);  // device -> flashing -> done
    EXPECT_TRUE(onlyVisible(kOkButton));
    EXPECT_EQ(window.StatusText->text().toStdString(), text::kFlashComplete);
    EXPECT_EQ(window.DeviceName->text(), QStringLiteral("Satellite receiver"));

    click(kOkButton);  // done -> start
    EXPECT_TRUE(onlyVisible(kFindDeviceButton));

    // A failed flash is signalled by setting `OperationFailed` to -1, and the window then returns
    // to the start screen with the default status.
    operations.flash = [this] { state.OperationFailed = -1; };
    click(kFindDeviceButton);
    click(kFlashDeviceButton);  // failed flash -> start
    EXPECT_TRUE(onlyVisible(kFindDeviceButton));
    EXPECT_EQ(window.StatusText->text().toStdString(), text::kDefaultStatus);
}

TEST_F(WindowTest, EnterAndSpaceWorkTheFocusedButton) {
    ASSERT_TRUE(start());
    identifies();
    // Return on the window presses the focused Find Device; afterwards the focus lands on Flash
    // Device.
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_TRUE(window.Button[kFlashDeviceButton]->isVisible());
    EXPECT_TRUE(window.Button[kFlashDeviceButton]->hasFocus());
    window.Button[kAbortFlashButton]->setFocus();
    QTest::keyClick(window.Button[kAbortFlashButton], Qt::Key_Space);
    EXPECT_TRUE(onlyVisible(kFindDeviceButton));
}

// What a screen reader would announce as the object's name.
QString readName(QObject* object) {
    return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
}

TEST_F(WindowTest, ThePictureIsNamedAfterWhatItShows) {
    ASSERT_TRUE(start());
    EXPECT_EQ(readName(window.Picture1), QStringLiteral("Generic device picture"));
    window.setPicture(105);
    window.setDeviceName("Satellite receiver");
    EXPECT_EQ(readName(window.Picture1), QStringLiteral("Picture of the Satellite receiver"));
    // Picture 100 is the generic one, so the device name set next does not enter the accessible
    // name.
    window.setPicture(100);  // a device shown with the generic picture
    window.setDeviceName("6 channel Kestrel-A receiver");
    EXPECT_EQ(readName(window.Picture1), QStringLiteral("Generic device picture"));
}

TEST_F(WindowTest, ADoublePressOnFindDeviceDoesNotStartAFlash) {
    ASSERT_TRUE(start());
    identifies();
    QTest::keyClick(&window, Qt::Key_Return);  // Find Device; the focus lands on Flash Device
    ASSERT_TRUE(window.Button[kFlashDeviceButton]->hasFocus());
    // Both this Return and the Space after it fall inside the key guard that follows the device
    // screen's appearance, so neither may start a flash.
    QTest::keyClick(&window, Qt::Key_Return);  // the second press of a double press
    QTest::keyClick(window.Button[kFlashDeviceButton], Qt::Key_Space);
    EXPECT_EQ(operations.flashes, 0);
    // A held key repeats: the repeats press nothing, however late.
    QTest::qWait(MainWindow::kFlashKeyGuardMs + 50);
    // The last argument marks the event as an auto-repeat; a repeat is refused even after the
    // guard has run out.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&window, &repeat);
    EXPECT_EQ(operations.flashes, 0);
    // Once the device screen has been up a moment, the press is the user's.
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(operations.flashes, 1);
}

// Every button has an access key, underlined in its caption; "Flash Device"'s is held to the
// rules of a press key.
TEST_F(WindowTest, AccessKeysPressTheButtonsAndFlashDevicesWaitsItsMoment) {
    ASSERT_TRUE(start());
    const std::vector<std::pair<QPushButton*, const char*>> captions{
        {window.Button[kFindDeviceButton], "&Find Device"},
        {window.Button[kFlashDeviceButton], "F&lash Device"},
        {window.Button[kAbortFlashButton], "&Abort Flash"},
        {window.Button[kOkButton], "&Ok!"},
        {window.FirmwareButton, "Firm&ware..."}};
    for (const auto& [button, caption] : captions) {
        EXPECT_EQ(button->text(), QString::fromUtf8(caption));
    }
    identifies();
    succeedsFlashing();
    // A press by access key comes once the button has shown itself pressed, a moment later.
    QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
    QTest::qWait(300);
    EXPECT_EQ(operations.checks, 1);
    ASSERT_TRUE(window.Button[kFlashDeviceButton]->isVisible());
    // Alt+L arrives within the guard of the newly shown Flash Device and is refused like a key
    // press.
    QTest::keyClick(&window, Qt::Key_L, Qt::AltModifier);  // in the moment it appears
    QTest::qWait(300);
    EXPECT_EQ(operations.flashes, 0);
    QTest::qWait(MainWindow::kFlashKeyGuardMs + 50);
    QTest::keyClick(&window, Qt::Key_L, Qt::AltModifier);
    QTest::qWait(300);
    EXPECT_EQ(operations.flashes, 1);
    EXPECT_TRUE(window.Button[kOkButton]->isVisible());
}

TEST_F(WindowTest, APressThatCameWhileFindDeviceRanIsDropped) {
    ASSERT_TRUE(start());
    // The posted press and release queue up while the check runs and are handled only afterwards,
    // landing on Flash Device where Find Device stood.
    operations.check = [this] {
        window.setButtonVisible(kFindDeviceButton, false);
        window.setButtonVisible(kFlashDeviceButton, true);
        window.setButtonVisible(kAbortFlashButton, true);
        // A click the user made on the busy window, where Flash Device now stands.
        QPushButton* flash = window.Button[kFlashDeviceButton];
        const QPoint centre = flash->rect().center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QCoreApplication::postEvent(
                flash, new QMouseEvent(type, centre, flash->mapToGlobal(centre), Qt::LeftButton,
                                       Qt::LeftButton, Qt::NoModifier));
        }
    };
    click(kFindDeviceButton);
    // Delivers the queued clicks; the window must drop them, so no flash runs and the device
    // screen stays.
    QApplication::processEvents();
    EXPECT_EQ(operations.flashes, 0);
    EXPECT_TRUE(window.Button[kFlashDeviceButton]->isVisible());
}

TEST_F(WindowTest, MessageBoxesAreWideEnoughForTheirTitleAndCarryTheProgramsIcon) {
    for (std::string_view title :
         {text::kCheckDeviceTitle, text::kReadErrorTitle, text::kUsbErrorTitle,
          text::kHardwareNotPresent, text::kRfFirmwareTitle, text::kCommunicationFailureTitle}) {
        QMessageBox* box =
            MainWindow::makeMessageBox(text::kNoDevice, title, MessageStyle::OkOnly, nullptr);
        QFont bold = box->font();
        bold.setBold(true);
        const QString caption =
            QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
        // The title, and room for the window manager's icon and buttons beside it.
        EXPECT_GE(box->sizeHint().width(), QFontMetrics(bold).horizontalAdvance(caption) + 120)
            << title;
        EXPECT_FALSE(box->windowIcon().isNull());
        // The box was made with no parent, so nothing else deletes it.
        delete box;
    }
}

TEST_F(WindowTest, TheFixedWindowOffersNeitherMaximiseNorFullScreenAndCarriesTheIcon) {
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowFullscreenButtonHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    // Equal minimum and maximum sizes keep the window at one size.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_FALSE(window.windowIcon().pixmap(32).isNull());
}

TEST_F(WindowTest, LongestTextsAreReadableInFull) {
    // Each status string must fit the label's width, and the font may not go below 6 points to get
    // there.
    for (const char* status : {"Put device in programming mode and click button below",
                               "Satellite Receiver: v9.15  -  Upgrading to: v9.15",
                               "Transmitter: v9.15  -  Upgrading to: v9.15"}) {
        window.setStatusText(status);
        const QFontMetrics metrics(window.StatusText->font());
        EXPECT_LE(metrics.horizontalAdvance(window.StatusText->text()), window.StatusText->width())
            << status;
        EXPECT_GE(window.StatusText->font().pointSizeF(), 6.0);
    }
    window.setDeviceName("3 channel top pin receiver (RGB LED)");
    EXPECT_LE(QFontMetrics(window.DeviceName->font()).horizontalAdvance(window.DeviceName->text()),
              window.DeviceName->width());
    for (QPushButton* button : window.Button) {
        // Eight pixels of margin beyond the caption's advance for each button.
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 8, button->width());
    }
}

TEST_F(WindowTest, ClosingIsRefusedWhileAnOperationRuns) {
    ASSERT_TRUE(start());
    bool stillOpen = false;
    operations.check = [this, &stillOpen] {
        // A user close during an operation is refused, so the window stays visible and the logic
        // loaded.
        window.close();  // the user closes the window while the operation yields
        stillOpen = window.isVisible() && !logic.isUnloaded();
    };
    click(kFindDeviceButton);
    EXPECT_TRUE(stillOpen);
    // Clears the log so that only the calls made by the closing itself are compared, in that
    // order.
    adapter.clearCalls();
    window.close();
    EXPECT_TRUE(logic.isUnloaded());
    EXPECT_EQ(adapter.calls(),
              (std::vector<std::string>{"FT_SetBitMode(0x44, 0x20)", "FT_Close()"}));
}

TEST_F(WindowTest, TheProgramMayCloseTheWindowDuringAnOperation) {
    ASSERT_TRUE(start());
    // A close by the program succeeds even mid-operation, unlike the user's close refused above.
    operations.check = [this] { window.closeWindow(); };
    click(kFindDeviceButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(logic.isUnloaded());
}

// After a USB failure the program closes its window, then says so in a box: the box stays on
// screen until the user has read and dismissed it, and the program ends then.
TEST_F(WindowTest, TheBoxAfterTheProgramClosedTheWindowStaysUntilDismissed) {
    ASSERT_TRUE(start());
    operations.check = [this] {
        window.closeWindow();
        window.showMessage(text::kUsbFailure, text::kUsbErrorTitle, MessageStyle::OkOnly);
    };
    bool boxStayed = false;
    // The click is posted so that it runs inside `exec` below, where the box and the ending of the
    // program can play out.
    QTimer::singleShot(0, &window, [this] { window.Button[kFindDeviceButton]->click(); });
    // A person reads the box a while before pressing OK.
    QTimer::singleShot(400, [&boxStayed] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        boxStayed =
            box != nullptr && box->isVisible() && box->text().toStdString() == text::kUsbFailure;
        if (box != nullptr) {
            box->button(QMessageBox::Ok)->click();
        }
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If the program never ends, the watchdog leaves the loop with 2 after 5 seconds, so a hang
    // fails the test rather than blocking it.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    watchdog.start(5000);
    const int ended = QApplication::exec();
    // Sets quit-on-last-window-closed to true after the loop, so later tests start from that.
    QGuiApplication::setQuitOnLastWindowClosed(true);
    EXPECT_TRUE(boxStayed);
    // 0 rather than the watchdog's 2 shows the program ended on its own once the box was
    // dismissed.
    EXPECT_EQ(ended, 0);  // the program ended of itself once the box was dismissed
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(logic.isUnloaded());
}

// The program's own advice under the status line, and the bar's percentage and time left.
TEST_F(WindowTest, TheWindowSaysWhatAFlashLeavesAndWhyItDoesNotCloseYet) {
    ASSERT_TRUE(start());
    identifies();
    click(kFindDeviceButton);
    QString noteWhileFlashing;
    QString barText;
    operations.flash = [this, &noteWhileFlashing, &barText] {
        window.setButtonVisible(kFlashDeviceButton, false);
        window.setButtonVisible(kAbortFlashButton, false);
        window.setProgressVisible(true);
        window.setProgressMax(200);
        // 50 of a maximum of 200 is the 25% expected in the bar's text.
        window.setProgressValue(50);
        barText = window.ProgressBar->text();
        // Closing during a flash keeps the window and puts the advice that the flash finishes
        // first into the note.
        window.close();  // the user tries to close the window meanwhile
        noteWhileFlashing = window.Note->text();
        // The flash then fails, and the note changes to the advice after a failed flash.
        state.OperationFailed = -1;
    };
    click(kFlashDeviceButton);
    EXPECT_EQ(barText, QStringLiteral("25%"));
    EXPECT_EQ(noteWhileFlashing.toStdString(), text::kFlashFinishesFirst);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Note->text().toStdString(), text::kFlashFailedNote);
    // The whole advice fits its room.
    const QFontMetrics metrics(window.Note->font());
    EXPECT_LE(metrics
                  .boundingRect(QRect(0, 0, window.Note->width(), 1000), Qt::TextWordWrap,
                                window.Note->text())
                  .height(),
              window.Note->height());
}

TEST_F(WindowTest, MessageBoxesOfStyleZeroHaveOneOkButtonAndNoIcon) {
    // `MessageStyle::OkOnly` gives exactly one OK button and no icon.
    QMessageBox* box = MainWindow::makeMessageBox("Error reading device!", "Read Error",
                                                  MessageStyle::OkOnly, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Read Error"));
    EXPECT_EQ(box->text(), QStringLiteral("Error reading device!"));
    delete box;
}

TEST_F(WindowTest, RendersTheFourScreensToPictures) {
    ASSERT_TRUE(start());
    // The pictures go to a folder fixed at build time, created first if it does not exist.
    const QString dir = QStringLiteral(HALVENMARK_SCREENS_DIR);
    QDir().mkpath(dir);
    identifies();
    succeedsFlashing();
    EXPECT_TRUE(window.grab().save(dir + "/start.png"));
    click(kFindDeviceButton);
    EXPECT_TRUE(window.grab().save(dir + "/device.png"));
    // The flashing screen is set up by hand with the setters a flash would use, showing 1100 of
    // 2212.
    window.setButtonVisible(kFlashDeviceButton, false);
    window.setButtonVisible(kAbortFlashButton, false);
    window.setProgressVisible(true);
    window.setProgressMax(2212);
    window.setProgressValue(1100);
    window.setStatusText(text::kFlashingDevice);
    EXPECT_TRUE(window.grab().save(dir + "/flashing.png"));
    // Restores the device screen so that the click on Flash Device goes through the successful
    // flash and reaches the done screen.
    window.setButtonVisible(kFlashDeviceButton, true);
    window.setButtonVisible(kAbortFlashButton, true);
    window.setProgressVisible(false);
    click(kFlashDeviceButton);
    EXPECT_TRUE(window.grab().save(dir + "/done.png"));
}

}  // namespace
}  // namespace halvenmark
