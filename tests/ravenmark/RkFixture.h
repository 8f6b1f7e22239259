/*
 * A gtest fixture that runs the program against a temporary installation and settings. SetUp
 * clears the globals, registers the windows, points the components and program folders at the
 * installation, catches the program's end in ended and endCode, and fixes the clock; TearDown
 * undoes each of these. Helpers read and write settings, seed an earlier installation, and press a
 * window's button once it shows.
 */
#pragma once
// A main program in a temporary installation with its own settings, for tests.
#include "ravenmark/shell/Global.h"
#include "ravenmark/Registry.h"
#include "ravenmark/shell/frmGlimmerbay.h"
#include "ravenmark/shell/subMain.h"
#include "platform/Clock.h"
#include "platform/Components.h"
#include "platform/Forms.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "tests/support/TestSupport.h"
#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace rktest {

class RkFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        rk::ResetGlobals();
        rk::RegisterWindows();
        plat::setComponentsFolder(install.folder() + "components");
        rk::SetProgramFolderForTesting(install.folder());
        // Records the end and its code instead of ending the process; endCode stays -1 until then.
        rk::SetProgramEndHandler([this](int code) { ended = true; endCode = code; });
        // A Thursday.
        plat::setNowForTesting(QDateTime(QDate(2026, 12, 10), QTime(9, 30)));
    }
    void TearDown() override
    {
        // Runs only when a main window exists, and before unloadAll.
        if (auto* w = rk::frmGlimmerbay::instance()) w->Shutdown();
        plat::Forms::unloadAll();
        rk::ResetGlobals();
        rk::SetProgramEndHandler(nullptr);
        rk::SetProgramFolderForTesting({});
        plat::setNowForTesting({});
    }
    QString get(const QString& section, const QString& key, const QString& app = "Ravenmark")
    {
        return plat::Settings::read(app, section, key);
    }
    void set(const QString& section, const QString& key, const QString& v, const QString& app = "Ravenmark")
    {
        plat::Settings::write(app, section, key, v);
    }
    // Settings of an installation that has run before: no agreements, no update offer.
    void seedInstalled()
    {
        set("General", "Version", "4.41");
        set("General", "Date", "6/10/2000");
        set("General", "AppPath", install.folder());
        set("Prompts", "P2", "1");
    }
    // Presses a button of a window as soon as that window is shown.
    void pressWhenShown(const QString& window, const QString& button)
    {
        auto* t = new QTimer(qApp);
        t->setInterval(5);
        QObject::connect(t, &QTimer::timeout, t, [t, window, button] {
            plat::Form* f = plat::Forms::find(window);
            // Keeps polling every 5 ms while the window is absent or hidden; with no such button
            // it polls forever.
            if (!f || !f->isVisible()) return;
            if (auto* b = f->findChild<QAbstractButton*>(button)) {
                // Stopped before clicking, so a click that runs a nested event loop cannot be
                // followed by a second click.
                t->stop();
                t->deleteLater();
                b->click();
            }
        });
        t->start();
    }

    testsupport::TempSettings settings;
    testsupport::TempInstall install;
    bool ended = false;
    int endCode = -1;
};

using testsupport::RecordingShell;

} // namespace rktest
