// Firmware in the window, as a hobbyist meets it: the device whose firmware is not installed, the
// firmware control and its dialog, a file chosen in the file dialog, checked, installed and used
// at the next "Find Device" without a restart, a refused file, removing the user's pack, a file
// dropped on the window, and the keyboard's way to all of it. The window runs offscreen over the
// simulated adapter and device, with the product's store, which hands out no placeholder.
#include <gtest/gtest.h>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <deque>
#include <filesystem>
#include <optional>

#include "app/FirmwareDialog.h"
#include "app/FirmwareInUse.h"
#include "app/WindowLayout.h"
#include "app/qt/FirmwareWindow.h"
#include "app/qt/MainWindow.h"
#include "protocol/Messages.h"
#include "resources/EmbeddedResources.h"
#include "sim/SimulatedRig.h"
#include "support/PackFixtures.h"
#include "support/TempFolder.h"

namespace halvenmark {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// How much of a widget is drawn in green: the default look has none, text taken for markup that
// asks for green has some.
int greenPixels(QWidget& widget) {
    const QImage image = widget.grab().toImage();
    int green = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.green() > 90 && colour.red() < 60 && colour.blue() < 60)
                ++green;
        }
    }
    return green;
}

// Answers what the window asks, as a person would, in the order the test says: a file dialog
// with the file given, a box with the button of the caption given (or its only button). Keeps
// what each box said.
class Person {
  public:
    struct Seen {
        QString title;
        QString text;
        int green;  // pixels drawn in green
    };

    Person() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start(5);
    }
    // The next file dialog chooses `file`; the next question is answered with `button`.
    void willChoose(const fs::path& file) { files_.push_back(file); }
    void willAnswer(std::string_view button) { buttons_.push_back(qs(button)); }

    std::vector<Seen> seen;
    std::vector<QString> fileDialogsStartedIn;

  private:
    void answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal);
            dialog != nullptr && !files_.empty()) {
            fileDialogsStartedIn.push_back(dialog->directory().absolutePath());
            dialog->selectFile(QString::fromStdString(files_.front().string()));
            files_.pop_front();
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.push_back({box->windowTitle(), box->text(), greenPixels(*box)});
            // A box of one button is dismissed; a question takes the planned answer, else the
            // button that cancels.
            QAbstractButton* press = box->buttons().back();
            if (box->buttons().size() > 1 && !buttons_.empty()) {
                for (QAbstractButton* button : box->buttons()) {
                    // Read as the person reads it, without its access key's mark.
                    if (button->text().remove(QLatin1Char('&')) == buttons_.front())
                        press = button;
                }
                buttons_.pop_front();
            }
            press->click();
        }
    }

    QTimer timer_;
    std::deque<fs::path> files_;
    std::deque<QString> buttons_;
};

// The product's window over the simulated hardware, with the firmware the user installs under a
// folder of the test's own.
class FirmwareWindowTest : public ::testing::Test {
  protected:
    FirmwareWindowTest() {
        window.setLogic(&rig.window());
        window.setFirmwareDialog(&dialog);
        rig.adapter().setCallLogEnabled(false);
    }

    static sim::RigOptions expander() {
        sim::RigOptions options;
        options.device.identityCode = 0x30;  // the Tandem A V2 Expander: image 400
        return options;
    }
    void start() {
        ASSERT_EQ(rig.start(), FrmStart::LoadResult::ShowWindow);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void find() { QTest::mouseClick(window.Button[kFindDeviceButton], Qt::LeftButton); }
    // Opens the firmware dialog, lets `inside` work it, and closes it.
    void inDialog(const std::function<void(FirmwareWindow&)>& inside) {
        bool worked = false;
        QTimer::singleShot(0, [&] {
            auto* open = dynamic_cast<FirmwareWindow*>(QApplication::activeModalWidget());
            ASSERT_NE(open, nullptr);
            inside(*open);
            worked = true;
            open->Close->click();
        });
        QTest::mouseClick(window.FirmwareButton, Qt::LeftButton);
        EXPECT_TRUE(worked);
    }
    void writePack() {
        testing::packs::writeFolder(folder.path / "Downloads/pack", testing::packs::soundPack());
    }

    TempFolder folder;
    const fs::path userPlace = folder.path / "data/firmware";
    resources::EmbeddedStore embedded;
    FirmwareInUse firmware{embedded, {}, false, {userPlace}};
    resources::PlaceholderRefusingStore product{firmware, nullptr};
    FirmwareDialog dialog{firmware, userPlace, folder.path / "state/last-firmware-folder"};
    MainWindow window{product};
    sim::SimulatedRig rig{expander(), window, product};
    Person person;
};

TEST_F(FirmwareWindowTest, TheControlStandsBesideFindDeviceOnTheStartScreenOnly) {
    start();
    EXPECT_EQ(window.FirmwareButton->geometry(), QRect(layout::twips(3390), layout::twips(3240),
                                                       layout::twips(1200), layout::twips(495)));
    EXPECT_TRUE(window.FirmwareButton->isVisible());
    EXPECT_EQ(window.FirmwareButton->text().toStdString(), "Firm&ware...");
    EXPECT_FALSE(
        window.FirmwareButton->geometry().intersects(window.Button[kFindDeviceButton]->geometry()));
    // Identified with firmware, the device screen has no firmware control.
    writePack();
    person.willChoose(folder.path / "Downloads/pack/manifest.txt");
    person.willAnswer(text::kInstallButton);
    inDialog([](FirmwareWindow& open) { open.Add->click(); });
    find();
    EXPECT_TRUE(window.Button[kFlashDeviceButton]->isVisible());
    EXPECT_FALSE(window.FirmwareButton->isVisible());
    QTest::mouseClick(window.Button[kAbortFlashButton], Qt::LeftButton);
    EXPECT_TRUE(window.FirmwareButton->isVisible());
}

TEST_F(FirmwareWindowTest, ADeviceWithoutFirmwareIsShownAndTheBoxSaysHowToAddIt) {
    start();
    find();
    ASSERT_EQ(person.seen.size(), 1u);
    EXPECT_EQ(person.seen[0].title.toStdString(), text::kFirmwareNotInstalledTitle);
    EXPECT_EQ(person.seen[0].text.toStdString(), text::kFirmwareNotInstalled);
    // Behind the box the window said what it knows; then it is back at the start screen, where
    // the firmware control is.
    EXPECT_FALSE(window.Button[kFlashDeviceButton]->isVisible());
    EXPECT_TRUE(window.FirmwareButton->isVisible());
    EXPECT_EQ(rig.device().writtenRuns().size(), 0u);
}

TEST_F(FirmwareWindowTest, TheDialogListsWhatTheBuiltInImagesAndAPackGiveEachDevice) {
    start();
    inDialog([](FirmwareWindow& open) {
        EXPECT_EQ(open.InUse->text().toStdString(), text::kNoFirmwareInUse);
        EXPECT_TRUE(open.Coverage->text().startsWith(
            QStringLiteral("The updater can flash none of the devices it knows. Press")));
        EXPECT_EQ(open.Devices->topLevelItemCount(), 32);
        EXPECT_EQ(open.Devices->topLevelItem(31)->text(1).toStdString(),
                  text::kNoFirmwareForDevice);
        EXPECT_FALSE(open.Remove->isEnabled());
    });
    writePack();
    person.willChoose(folder.path / "Downloads/pack/manifest.txt");
    person.willAnswer(text::kInstallButton);
    inDialog([](FirmwareWindow& open) {
        open.Add->click();
        EXPECT_TRUE(open.InUse->text().startsWith(QStringLiteral(
            "In use: the firmware pack \"Test receivers\" 2026.12\nInstalled in: ")));
        EXPECT_EQ(open.Coverage->text(),
                  QStringLiteral("It lets the updater flash 1 of the 32 devices it knows."));
        const auto found =
            open.Devices->findItems(QStringLiteral("Tandem A V2 Expander"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        EXPECT_NE(found.front()->text(1).toStdString(), text::kNoFirmwareForDevice);
        EXPECT_TRUE(open.Remove->isEnabled());
    });
}

// The whole of it as a hobbyist does it: "Find Device" says the firmware is missing; "Firmware...",
// "Add...", the maker's program chosen, "Install"; "Find Device" again flashes, no restart.
TEST_F(FirmwareWindowTest, AProgramChosenIsCheckedInstalledAndUsedAtTheNextFind) {
    start();
    find();
    ASSERT_EQ(person.seen.size(), 1u);
    person.willChoose(HALVENMARK_MAKERS_PROGRAM_64);
    person.willAnswer(text::kInstallButton);
    inDialog([](FirmwareWindow& open) { open.Add->click(); });
    ASSERT_EQ(person.seen.size(), 3u);
    EXPECT_EQ(person.seen[1].title.toStdString(), text::kInstallFirmwareTitle);
    EXPECT_TRUE(person.seen[1].text.contains(
        QStringLiteral("The maker's program makers-updater-64.exe (version 3.1.0.7) holds "
                       "firmware for 30 of the 32 devices the updater knows: all but Tandem B "
                       "Expander and Tandem C Expander.")))
        << person.seen[1].text.toStdString();
    EXPECT_EQ(person.seen[2].title.toStdString(), text::kFirmwareInstalledTitle);

    find();
    EXPECT_TRUE(window.Button[kFlashDeviceButton]->isVisible());
    EXPECT_EQ(window.StatusText->text(), QStringLiteral("Expander: v2.3  -  Upgrading to: v3.0"));
    QTest::qWait(WindowRules::kFlashKeyGuard.count());
    QTest::mouseClick(window.Button[kFlashDeviceButton], Qt::LeftButton);
    EXPECT_EQ(window.StatusText->text().toStdString(), text::kFlashComplete);
    // The next file dialog starts where this one chose.
    EXPECT_EQ(dialog.startFolder(), fs::path(HALVENMARK_MAKERS_PROGRAM_64).parent_path());
}

TEST_F(FirmwareWindowTest, ARefusedFileSaysTheDownloadIsDamagedThenItsLineAndInstallsNothing) {
    writePack();
    const fs::path pack = folder.path / "Downloads/pack";
    testing::packs::Bytes image = testing::packs::randomBytes(65536, 7);
    testing::packs::write(pack / "jpg/400.bin", image);  // not the manifest's bytes
    start();
    person.willChoose(pack / "manifest.txt");
    inDialog([](FirmwareWindow& open) { open.Add->click(); });
    ASSERT_EQ(person.seen.size(), 1u);
    EXPECT_EQ(person.seen[0].title.toStdString(), text::kFirmwareUnusableTitle);
    EXPECT_TRUE(person.seen[0].text.startsWith(qs(text::kFirmwareDamaged)));
    EXPECT_TRUE(person.seen[0].text.contains(QStringLiteral("Details: jpg/400.bin: SHA-256 ")));
    EXPECT_FALSE(fs::exists(userPlace));
}

TEST_F(FirmwareWindowTest, RemoveAsksThenFallsBackToTheBuiltInImages) {
    writePack();
    start();
    person.willChoose(folder.path / "Downloads/pack/manifest.txt");
    person.willAnswer(text::kInstallButton);
    person.willAnswer(text::kCancelButton);
    person.willAnswer(text::kRemoveFirmware);
    inDialog([](FirmwareWindow& open) {
        open.Add->click();
        open.Remove->click();  // cancelled
        EXPECT_TRUE(open.Remove->isEnabled());
        open.Remove->click();
        EXPECT_EQ(open.InUse->text().toStdString(), text::kNoFirmwareInUse);
        EXPECT_FALSE(open.Remove->isEnabled());
    });
    EXPECT_FALSE(fs::exists(userPlace));
    EXPECT_EQ(person.seen.back().title.toStdString(), text::kFirmwareRemovedTitle);
    EXPECT_EQ(person.seen.back().text.toStdString(),
              std::string(text::kFirmwareRemoved) + std::string(text::kNowHasNoFirmware));
}

// Firmware taken from the maker's program is named by the program and its version, never by the
// program's product name ("Firmware Updater" reads as this updater); the dialog grows for the
// longer lines, so that its buttons stay below the list.
TEST_F(FirmwareWindowTest, FirmwareFromTheMakersProgramIsNamedByItAndTheDialogMakesRoomForIt) {
    start();
    person.willChoose(HALVENMARK_MAKERS_PROGRAM_64);
    person.willAnswer(text::kInstallButton);
    person.willAnswer(text::kCancelButton);
    inDialog([this](FirmwareWindow& open) {
        open.Add->click();
        EXPECT_TRUE(open.InUse->text().startsWith(
            QStringLiteral("In use: the firmware taken from makers-updater-64.exe, version "
                           "3.1.0.7\nInstalled in: ")))
            << open.InUse->text().toStdString();
        EXPECT_TRUE(open.InUse->text().contains(qs(text::kProgramSha256)));
        EXPECT_FALSE(open.InUse->text().contains(QStringLiteral("Firmware Updater")));
        EXPECT_LT(open.Devices->geometry().bottom(), open.Add->mapTo(&open, QPoint(0, 0)).y());
        EXPECT_LT(open.Coverage->geometry().bottom(), open.Devices->geometry().top());
        open.Remove->click();  // cancelled
        ASSERT_FALSE(person.seen.empty());
        EXPECT_EQ(person.seen.back().text.toStdString(),
                  "Remove the firmware taken from makers-updater-64.exe, version 3.1.0.7, "
                  "installed in " +
                      userPlace.string() + "?");
    });
}

// The dialog opened alone (the menu's "Add Firmware") stands beside no "Find Device": its news
// after an install says to start the updater first.
TEST_F(FirmwareWindowTest, AloneTheDialogsNewsSaysToStartTheUpdater) {
    writePack();
    FirmwareDialog alone{firmware, userPlace, folder.path / "state/last-firmware-folder",
                         FirmwareDialog::Opened::Alone};
    QtFirmwareBoxes boxes(nullptr);
    person.willAnswer(text::kInstallButton);
    EXPECT_TRUE(alone.offer(folder.path / "Downloads/pack/manifest.txt", boxes));
    ASSERT_FALSE(person.seen.empty());
    EXPECT_EQ(person.seen.back().text.toStdString(), text::kFirmwareInstalledAlone);
}

// While a file is read and installed the dialog shows that it works and takes no press; its
// buttons come back as they were.
TEST_F(FirmwareWindowTest, WhileItWorksTheCursorIsBusyAndTheButtonsTakeNoPress) {
    start();
    inDialog([](FirmwareWindow& open) {
        open.Remove->setEnabled(false);
        QtFirmwareBoxes boxes(&open);
        boxes.working(true);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        EXPECT_FALSE(open.Add->isEnabled());
        EXPECT_FALSE(open.Close->isEnabled());
        boxes.working(false);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(open.Add->isEnabled());
        EXPECT_TRUE(open.Close->isEnabled());
        EXPECT_FALSE(open.Remove->isEnabled());
    });
}

// A drop as the system gives it: the file's address in the drag's data.
bool drop(MainWindow& window, const fs::path& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &dropped);
    QTest::qWait(50);
    return true;
}

TEST_F(FirmwareWindowTest, AFileDroppedOnTheStartScreenIsOfferedAndOneDroppedMidFlashIsNot) {
    start();
    person.willAnswer(text::kInstallButton);
    ASSERT_TRUE(drop(window, HALVENMARK_MAKERS_PROGRAM_64));
    EXPECT_TRUE(QTest::qWaitFor([this] { return fs::exists(userPlace); }, 5000));
    EXPECT_EQ(person.seen.front().title.toStdString(), text::kInstallFirmwareTitle);

    // While a flash runs nothing reaches the firmware: the drop is refused, as any input then.
    find();
    QTest::qWait(WindowRules::kFlashKeyGuard.count());
    std::optional<bool> takenMidFlash;
    QTimer whileFlashing;
    QObject::connect(&whileFlashing, &QTimer::timeout, [&] {
        if (rig.window().isBusy() && !takenMidFlash) {
            takenMidFlash = drop(window, HALVENMARK_MAKERS_PROGRAM_32);
        }
    });
    whileFlashing.start(0);
    QTest::mouseClick(window.Button[kFlashDeviceButton], Qt::LeftButton);
    ASSERT_TRUE(takenMidFlash.has_value());
    EXPECT_FALSE(*takenMidFlash);
    EXPECT_EQ(window.StatusText->text().toStdString(), text::kFlashComplete);
}

// What a file says of itself (a pack's name) and the names of files and folders are shown as they
// are: taken for markup, this pack's name would be drawn large and green in the dialog and hide
// the lines after it, and the folder's name would turn the question green.
TEST_F(FirmwareWindowTest, WhatAFileSaysIsShownAsTextNeverAsMarkup) {
    const std::string name =
        "<span style=\"font-size:18pt;color:green\">Official firmware</span><!--";
    auto files = testing::packs::soundPack();
    testing::packs::setManifest(files, testing::packs::replaced(testing::packs::manifestText(files),
                                                                "Test receivers", name));
    const fs::path pack = folder.path / "Downloads/<b style=\"color:green\">pack</b>";
    testing::packs::writeFolder(pack, files);
    start();
    person.willAnswer(text::kInstallButton);
    ASSERT_TRUE(drop(window, pack / "manifest.txt"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return person.seen.size() == 2; }, 5000));
    EXPECT_EQ(person.seen[0].title.toStdString(), text::kInstallFirmwareTitle);
    EXPECT_TRUE(person.seen[0].text.contains(qs(pack.string())));
    EXPECT_EQ(person.seen[0].green, 0);
    inDialog([&](FirmwareWindow& open) {
        EXPECT_TRUE(open.InUse->text().startsWith(qs("In use: the firmware pack \"" + name)));
        EXPECT_TRUE(open.InUse->text().contains(QStringLiteral("\nInstalled in: ")));
        EXPECT_EQ(greenPixels(*open.InUse), 0);
    });
}

TEST_F(FirmwareWindowTest, TheKeyboardReachesTheDialogAndItsButtonsAreNamedForScreenReaders) {
    start();
    ASSERT_TRUE(window.Button[kFindDeviceButton]->hasFocus());
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(window.FirmwareButton->hasFocus());
    bool opened = false;
    QTimer::singleShot(0, [&] {
        auto* open = dynamic_cast<FirmwareWindow*>(QApplication::activeModalWidget());
        opened = open != nullptr;
        if (open != nullptr) {
            EXPECT_TRUE(open->Add->hasFocus() || open->Add->isDefault());
            EXPECT_EQ(open->Devices->accessibleName().toStdString(), text::kDeviceListName);
            QTest::keyClick(open, Qt::Key_Escape);
        }
    });
    QTest::keyClick(window.FirmwareButton, Qt::Key_Return);
    EXPECT_TRUE(opened);
    EXPECT_EQ(window.FirmwareButton->accessibleDescription().toStdString(),
              text::kFirmwareButtonDescription);
}

}  // namespace
}  // namespace halvenmark
