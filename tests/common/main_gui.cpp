// Main of the GUI test programs: a QApplication (run with QT_QPA_PLATFORM=offscreen).

#include <QApplication>
#include <gtest/gtest.h>

#include "rv_testhome.h"

int main(int argc, char** argv) {
    TestHome home;  // before anything reads HOME or the XDG folders
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
