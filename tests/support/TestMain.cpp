// Entry point of every test executable: an offscreen QApplication and a private
// settings folder for the process.
#include "platform/TwipsFace.h"
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir settingsRoot;
    setenv("XDG_CONFIG_HOME", settingsRoot.path().toLocal8Bit().constData(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // The windows measure in the face the programs use.
    plat::applyTwipsFace(app);
    return RUN_ALL_TESTS();
}
