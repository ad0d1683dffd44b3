// The window tests host a QApplication on the offscreen platform, so they run without a display.
#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("halvenmark-updater"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
