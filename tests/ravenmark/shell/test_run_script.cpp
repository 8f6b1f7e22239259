// scripts/run without a display: it says at once how to start it under a virtual X
// server, and builds nothing first. It runs from a copy of the scripts whose build
// step only leaves a mark, so that nothing of the real build is touched.
#include "tests/support/TestSupport.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(RunScript, WithoutADisplayItEndsAtOnceWithTheVirtualServerHintAndBuildsNothing)
{
    QTemporaryDir top, config;
    ASSERT_TRUE(top.isValid() && config.isValid());
    ASSERT_TRUE(QDir(top.path()).mkpath("scripts"));
    const QString run = top.filePath("scripts/run");
    ASSERT_TRUE(QFile::copy(GLB_SOURCE_DIR "/scripts/run", run));
    const QString mark = top.filePath("built");
    {
        QFile build(top.filePath("scripts/build"));
        ASSERT_TRUE(build.open(QIODevice::WriteOnly));
        build.write("#!/bin/sh\ntouch \"" + mark.toUtf8() + "\"\nmkdir -p \"$(dirname \"$0\")/../build\"\n");
        build.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    struct Case { const char* what; const char* qpa; };
    const Case cases[] = {{"no platform asked for", nullptr}, {"the X platform asked for", "xcb"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(v);
        if (c.qpa) env.insert("QT_QPA_PLATFORM", c.qpa);
        env.insert("XDG_CONFIG_HOME", config.path());   // no copy of the program runs for these settings
        QProcess p;
        p.setProcessEnvironment(env);
        p.start("/bin/bash", {run});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(p.exitCode(), 0);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains("No display.")) << err.toStdString();
        EXPECT_TRUE(err.contains("xvfb-run -a -s '-screen 0 1280x1024x24' " + run)) << err.toStdString();
        EXPECT_FALSE(QFile::exists(mark));
        EXPECT_FALSE(QFile::exists(top.filePath("build")));
    }
}
