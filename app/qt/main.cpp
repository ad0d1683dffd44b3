// halvenmark-updater: finds the device on the adapter, tells what it is and what it will get,
// writes the new firmware and proves every byte by reading it back. The Qt front end.
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <iostream>

#include "app/FirmwareCommands.h"
#include "app/UpdaterProgram.h"
#include "app/qt/MainWindow.h"
#include "app/qt/SingleInstance.h"
#include "protocol/Messages.h"
#include "resources/EmbeddedResources.h"

int main(int argc, char** argv) {
    using namespace halvenmark;
    // What needs no window is done before Qt is started, so it works without a display.
    const UpdaterCommand command = parseUpdaterCommandLine({argv + 1, argv + argc});
    const resources::EmbeddedStore embedded;
    const Environment environment = processEnvironment();
    if (const auto code = runWithoutWindow(command, embedded, environment, std::cout, std::cerr)) {
        return *code;
    }
    // The pack is checked whole before any adapter is opened; a refused one ends the program.
    const FirmwareChoice firmware = chooseFirmwareToFlash(
        command, environment, std::filesystem::path(argv[0]).parent_path(), std::cerr);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("halvenmark-updater"));
    QApplication::setApplicationVersion(
        QStringLiteral("%1.%2").arg(HALVENMARK_VERSION_MAJOR).arg(HALVENMARK_VERSION_MINOR));
    if (firmware.refused()) {
        MainWindow::makeMessageBox(packRefusalMessage(firmware), text::kPackRefusedTitle,
                                   MessageStyle::OkOnly, nullptr)
            ->exec();
        return kExitPackRefused;
    }

    SingleInstance instance(SingleInstance::defaultLockPath());
    StartupFacts facts;
    facts.anotherCopyRunning = instance.anotherCopyRunning();
    facts.executableName =
        QFileInfo(QApplication::applicationFilePath()).completeBaseName().toStdString();

    UpdaterSession session(firmware, embedded, environment, std::cerr);
    MainWindow window(session.store());
    window.setLogic(&session.connect(window));
    if (session.start(facts) == FrmStart::LoadResult::EndProgram) {
        return 0;
    }
    window.show();
    const int result = QApplication::exec();
    session.end();
    return result;
}
