// What a screen reader learns of the window through Qt's accessibility interface: run under
// Xvfb with an AT-SPI bus (scripts/with-screen-reader.sh), where Qt's accessibility is live.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include <algorithm>

#include "app/FirmwareDialog.h"
#include "app/FirmwareInUse.h"
#include "app/qt/FirmwareWindow.h"
#include "protocol/Messages.h"
#include "support/WindowFixture.h"

namespace halvenmark {
namespace {

using testing::WindowTest;

// What Qt's accessibility interface tells a screen reader: the events it sends, in order.
class AccessibilityEvents {
  public:
    struct Seen {
        QObject* object;
        QAccessible::Event type;
    };
    AccessibilityEvents() {
        instance_ = this;
        QAccessible::setActive(true);
        QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            instance_->seen.push_back({event->object(), event->type()});
        });
    }
    ~AccessibilityEvents() { QAccessible::installUpdateHandler(nullptr); }
    int count(QObject* object, QAccessible::Event type) const {
        return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const Seen& s) {
            return s.object == object && s.type == type;
        }));
    }
    std::vector<Seen> seen;

  private:
    static AccessibilityEvents* instance_;
};
AccessibilityEvents* AccessibilityEvents::instance_ = nullptr;

QString readName(QObject* object) {
    return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
}

// What a screen reader reads of this process's window over the AT-SPI bus, from a process of
// its own, while this one's event loop answers it.
QStringList readOverTheBus() {
    QProcess reader;
    reader.start(QStringLiteral(HALVENMARK_SCREEN_READER_VIEW), {});
    const bool finished =
        QTest::qWaitFor([&reader] { return reader.state() == QProcess::NotRunning; }, 30000);
    if (!finished) {
        reader.kill();
        reader.waitForFinished();
        return {QStringLiteral("the bus did not answer in 30 s")};
    }
    if (reader.exitCode() != 0) {
        return {QString::fromUtf8(reader.readAllStandardError())};
    }
    return QString::fromUtf8(reader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST_F(WindowTest, AScreenReaderReadsTheWindowOverTheAccessibilityBus) {
    // Qt's accessibility is switched on by the environment whether or not a bus is there; this
    // shows that one is, and that what the tests below check is what it carries.
    ASSERT_TRUE(QAccessible::isActive());
    ASSERT_TRUE(start());
    const QStringList seen = readOverTheBus();
    for (const char* line :
         {"1 application: halvenmark-updater",
          "3 label: Put device in programming mode and click button below",
          "3 push button: Find Device", "3 push button: Flash Device (hidden)"}) {
        EXPECT_TRUE(seen.contains(QString::fromUtf8(line))) << line << "\nnot among:\n"
                                                            << seen.join('\n').toStdString();
    }
}

// The firmware control and its dialog, as a screen reader finds them on the bus.
TEST_F(WindowTest, AScreenReaderFindsTheFirmwareControlAndTheDialogsList) {
    const resources::EmbeddedStore builtIn;
    FirmwareInUse firmware(builtIn, {}, false, {});
    FirmwareDialog dialog(firmware, {}, {});
    window.setFirmwareDialog(&dialog);
    ASSERT_TRUE(start());
    FirmwareWindow open(dialog, &window);
    open.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&open));
    const QStringList seen = readOverTheBus();
    for (const QString& line :
         {QStringLiteral("3 push button: ") + QString::fromUtf8(text::kFirmwareButton.data()),
          QStringLiteral("2 dialog: ") + QString::fromUtf8(text::kFirmwareDialogTitle.data()),
          QStringLiteral("4 push button: ") + QString::fromUtf8(text::kAddFirmware.data()),
          QStringLiteral("3 label: ") + QString::fromUtf8(text::kFlashesNone.data()) + " " +
              QString::fromUtf8(text::kAddFirmwareHint.data())}) {
        EXPECT_TRUE(seen.contains(line)) << line.toStdString() << "\nnot among:\n"
                                         << seen.join('\n').toStdString();
    }
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("3 ")) &&
               line.endsWith(QString::fromUtf8(text::kDeviceListName.data()));
    })) << seen.join('\n').toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(window.FirmwareButton)
                  ->text(QAccessible::Description)
                  .toStdString(),
              text::kFirmwareButtonDescription);
}

TEST_F(WindowTest, TheStatusLineAndDeviceNameAreReadByTheirTextAndEveryChangeIsAnnounced) {
    AccessibilityEvents events;
    window.setStatusText(text::kCheckingDevice);
    window.setDeviceName("Satellite receiver");
    window.setStatusText("Satellite Receiver: v9.15  -  Upgrading to: v9.15");
    EXPECT_EQ(readName(window.StatusText),
              QStringLiteral("Satellite Receiver: v9.15  -  Upgrading to: v9.15"));
    EXPECT_EQ(readName(window.DeviceName), QStringLiteral("Satellite receiver"));
    EXPECT_EQ(events.count(window.StatusText, QAccessible::NameChanged), 2);
    EXPECT_EQ(events.count(window.DeviceName, QAccessible::NameChanged), 1);
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(window.StatusText)->text(QAccessible::Description),
        QStringLiteral("Status"));
}

// The window's own advice is read and announced as the status line is, and says what it is.
TEST_F(WindowTest, TheAdviceIsReadByItsTextAndEveryChangeIsAnnounced) {
    AccessibilityEvents events;
    window.setNote(text::kFlashFailedNote);
    EXPECT_EQ(readName(window.Note), QString::fromUtf8(text::kFlashFailedNote.data()));
    window.setNote("");
    EXPECT_EQ(events.count(window.Note, QAccessible::NameChanged), 2);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(window.Note)->text(QAccessible::Description),
              QString::fromUtf8(text::kNoteDescription.data()));
}

TEST_F(WindowTest, TheFocusNeverVisitsAButtonAboutToGoAndRestsOnTheStatusWhileFlashing) {
    ASSERT_TRUE(start());
    identifies();
    QWidget* focusDuringFlash = nullptr;
    QString readDuringFlash;
    operations.flash = [&] {
        window.setButtonVisible(kFlashDeviceButton, false);
        window.setButtonVisible(kAbortFlashButton, false);
        window.setProgressVisible(true);
        window.setStatusText(text::kFlashingDevice);
        window.yieldToEventLoop();
        focusDuringFlash = QApplication::focusWidget();
        readDuringFlash = readName(focusDuringFlash);
    };
    QTest::keyClick(&window, Qt::Key_Return);  // Find Device
    ASSERT_TRUE(window.Button[kFlashDeviceButton]->hasFocus());
    QTest::qWait(MainWindow::kFlashKeyGuardMs + 50);
    AccessibilityEvents events;
    QTest::keyClick(window.Button[kFlashDeviceButton], Qt::Key_Space);
    EXPECT_EQ(operations.flashes, 1);
    EXPECT_EQ(events.count(window.Button[kAbortFlashButton], QAccessible::Focus), 0);
    EXPECT_EQ(focusDuringFlash, window.StatusText);
    EXPECT_EQ(readDuringFlash, QStringLiteral("Flashing device..."));
}

}  // namespace
}  // namespace halvenmark
