// halvenmark-updater: finds the device on the adapter, tells what it is and what it will get,
// writes the new firmware and proves every byte by reading it back. The Qt front end.
#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <iostream>

#include <unistd.h>

#include "app/FirmwareCommands.h"
#include "app/UpdaterProgram.h"
#include "app/qt/FirmwareWindow.h"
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
    // The command line beside the window: over the same core, without a display.
    if (const auto code = runCommandLine(
            command, embedded, environment, std::filesystem::path(argv[0]).parent_path(),
            ::isatty(0) != 0 && ::isatty(1) != 0, std::cin, std::cout, std::cerr)) {
        return *code;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("halvenmark-updater"));
    QApplication::setApplicationVersion(
        QStringLiteral("%1.%2").arg(HALVENMARK_VERSION_MAJOR).arg(HALVENMARK_VERSION_MINOR));
    const std::filesystem::path programFolder = std::filesystem::path(argv[0]).parent_path();
    if (command.kind == UpdaterCommand::Kind::AddFirmware) {
        FirmwareAlone alone(embedded, environment, programFolder);
        FirmwareWindow dialog(alone.dialog(), nullptr);
        QTimer::singleShot(0, dialog.Add, &QPushButton::click);
        dialog.exec();
        return 0;
    }
    // A file given alone is offered, and the firmware checked whole, before any adapter is opened;
    // a refused pack ends the program.
    QtFirmwareBoxes boxes(nullptr);
    std::optional<FirmwareSetup> firmware =
        firmwareForTheWindow(command, embedded, environment, programFolder, boxes, std::cerr);
    if (!firmware) {
        return kExitPackRefused;
    }

    SingleInstance instance(SingleInstance::defaultLockPath());
    StartupFacts facts;
    facts.anotherCopyRunning = instance.anotherCopyRunning();
    facts.executableName =
        QFileInfo(QApplication::applicationFilePath()).completeBaseName().toStdString();

    UpdaterSession session(std::move(*firmware), embedded, environment, std::cerr);
    MainWindow window(session.store());
    window.setLogic(&session.connect(window));
    window.setFirmwareDialog(&session.firmwareDialog());
    if (session.start(facts) == FrmStart::LoadResult::EndProgram) {
        if (facts.anotherCopyRunning) {
            instance.bringRunningCopyForward();
        }
        return 0;
    }
    instance.listenForAnotherStart([&window] { window.comeForward(); });
    window.show();
    const int result = QApplication::exec();
    session.end();
    return result;
}
