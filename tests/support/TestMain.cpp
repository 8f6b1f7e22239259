// Entry point of every test executable: an offscreen QApplication, a private
// settings folder and a private runtime folder for the process (the programs and
// helpers a test starts inherit both).
#include "platform/Application.h"
#include "platform/TwipsFace.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir settingsRoot;
    setenv("XDG_CONFIG_HOME", settingsRoot.path().toLocal8Bit().constData(), 1);
    // Qt wants the runtime folder to exist and be the user's alone (mode 0700, as
    // QTemporaryDir makes it); without one it warns at every start.
    QTemporaryDir runtimeRoot;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        setenv("XDG_RUNTIME_DIR", runtimeRoot.path().toLocal8Bit().constData(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    // As the programs have it: an error no event handler caught is shown in a box.
    plat::Application app(argc, argv);
    // The windows measure in the face the programs use.
    plat::applyTwipsFace(app);
    return RUN_ALL_TESTS();
}
