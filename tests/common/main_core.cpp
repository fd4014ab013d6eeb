// Main of the unit and end-to-end test programs: a QCoreApplication for the Qt classes.

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "rv_testhome.h"

int main(int argc, char** argv) {
    TestHome home;  // before anything reads HOME or the XDG folders
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
