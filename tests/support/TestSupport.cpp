/*
 * Holds test fixtures that swap process-wide state, such as environment variables, the prompter
 * and the busy hooks, and put it back in their destructors. It also holds event-loop helpers.
 * ScriptedPrompter answers each dialog from a FIFO queue of steps. waitFor, once and whenShown
 * drive the event loop, so that conditions checked inside modal windows or nested waits still run.
 */
#include "tests/support/TestSupport.h"
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QThread>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>

namespace testsupport {

TempSettings::TempSettings()
{
    old_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
}

TempSettings::~TempSettings()
{
    // An unset variable reads as empty, so an empty old value is restored by unsetting the
    // variable.
    if (old_.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", old_);
}

TempInstall::TempInstall()
{
    QDir root(dir_.path());
    root.mkpath("data/symbols");
    root.mkpath("components");
    if (!QFile::copy(GLB_PRISTINE_DB, dbPath()))
        ADD_FAILURE() << "cannot copy the pristine database " << GLB_PRISTINE_DB;
    // Owner read and write only, so the copy is writable whatever mode the pristine file carries.
    QFile::setPermissions(dbPath(), QFile::ReadOwner | QFile::WriteOwner);
}

QString TempInstall::installRecordingProgram(const QString& name)
{
    QFile f(folder() + name);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write("#!/bin/sh\n"
            "out=\"$0-args\"\n"
            "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder() + name + "-args";
}

void TempInstall::setService(const QString& key, const QString& url)
{
    QSettings ini(folder() + "services.ini", QSettings::IniFormat);
    ini.setValue("Services/" + key, url);
    // Synced at once, so a program reading services.ini right after sees the value.
    ini.sync();
}

NoBrowserDesktop::NoBrowserDesktop()
    : path_(qgetenv("PATH")), browser_(qgetenv("BROWSER")), defaultBrowser_(qgetenv("DEFAULT_BROWSER"))
{
    // PATH points at an empty folder, so no browser program can be found on the search path.
    qputenv("PATH", QFile::encodeName(emptyDir_.path()));
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
}

NoBrowserDesktop::~NoBrowserDesktop()
{
    qputenv("PATH", path_);
    auto restore = [](const char* name, const QByteArray& value) {
        if (value.isEmpty()) qunsetenv(name);
        else qputenv(name, value);
    };
    restore("BROWSER", browser_);
    restore("DEFAULT_BROWSER", defaultBrowser_);
}

ScriptedPrompter::ScriptedPrompter() { plat::setPrompter(this); }

ScriptedPrompter::~ScriptedPrompter()
{
    plat::setPrompter(nullptr);
    // Each step left in the queue is a prompt the test expected but the code never showed.
    if (!allowUnmet_) {
        for (const auto& s : steps_)
            ADD_FAILURE() << "expected prompt never shown: " << s.part.toStdString();
    }
}

ScriptedPrompter& ScriptedPrompter::expect(const QString& textPart, int answer)
{
    steps_.push_back({Step::Box, textPart, answer, {}});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::expectInput(const QString& promptPart, const QString& answer)
{
    steps_.push_back({Step::Input, promptPart, 0, answer});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::expectFile(const QString& answer)
{
    steps_.push_back({Step::File, {}, 0, answer});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::expectPrint(bool print)
{
    steps_.push_back({Step::Print, {}, print ? 1 : 0, {}});
    return *this;
}

static int firstButton(int style)
{
    // The low three bits select the button set. For example, vbYesNoCancel gives vbYes as the
    // answer for a box nobody expected.
    switch (style & 7) {
    case plat::vbOKCancel: return plat::vbOK;
    case plat::vbAbortRetryIgnore: return plat::vbAbort;
    case plat::vbYesNoCancel:
    case plat::vbYesNo: return plat::vbYes;
    case plat::vbRetryCancel: return plat::vbRetry;
    default: return plat::vbOK;
    }
}

int ScriptedPrompter::msgBox(const QString& text, int style, const QString& title)
{
    // The box is recorded before it is matched, so shown, titles and styles also list the
    // unexpected boxes.
    shown << title + "|" + text;
    titles << title;
    styles << style;
    // Steps are matched strictly in order. A box of the wrong kind, or one whose text lacks the
    // front step's part, fails without consuming that step.
    if (steps_.empty() || steps_.front().kind != Step::Box || !text.contains(steps_.front().part)) {
        ADD_FAILURE() << "unexpected message box: [" << title.toStdString() << "] " << text.toStdString();
        return firstButton(style);
    }
    int a = steps_.front().answer;
    steps_.pop_front();
    return a;
}

QString ScriptedPrompter::inputBox(const QString& prompt, const QString& title, const QString&)
{
    shown << title + "|" + prompt;
    if (steps_.empty() || steps_.front().kind != Step::Input || !prompt.contains(steps_.front().part)) {
        ADD_FAILURE() << "unexpected input box: " << prompt.toStdString();
        return {};
    }
    QString a = steps_.front().text;
    steps_.pop_front();
    return a;
}

QString ScriptedPrompter::openFileName(const QString& title, const QString&, const QString&)
{
    shown << title + "|<open file>";
    if (steps_.empty() || steps_.front().kind != Step::File) {
        ADD_FAILURE() << "unexpected file dialog: " << title.toStdString();
        return {};
    }
    QString a = steps_.front().text;
    steps_.pop_front();
    return a;
}

QString ScriptedPrompter::saveFileName(const QString& title, const QString& dir, const QString& filter)
{
    // Save dialogs consume the same File steps as open dialogs, so expectFile answers either one.
    return openFileName(title, dir, filter);
}

bool ScriptedPrompter::printDialog(QPrinter&, const QString& title)
{
    shown << title + "|<print>";
    if (steps_.empty() || steps_.front().kind != Step::Print) {
        ADD_FAILURE() << "unexpected print dialog: " << title.toStdString();
        return false;
    }
    const bool print = steps_.front().answer != 0;
    steps_.pop_front();
    return print;
}

bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds deadline)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        // cond() is checked one last time after the deadline, so a condition that became true
        // during the final event pass still counts.
        if (t.elapsed() > deadline.count()) return cond();
        // Events are processed for at most 20 ms per pass, and the 1 ms sleep stops the loop from
        // spinning when no events are pending.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

bool waitForActive(QWidget* w, std::chrono::milliseconds deadline)
{
    if (!w) return false;
    // The QPointer turns null if the window is deleted during the wait, so the condition never
    // touches a freed widget.
    QPointer<QWidget> window(w->window());
    return waitFor([&] { return window && QApplication::activeWindow() == window; }, deadline);
}

void once(std::function<bool()> when, std::function<void()> action, int intervalMs)
{
    // The timer is parented to qApp so it outlives the caller. With interval 0 it fires on every
    // pass of any event loop, nested modal ones included.
    auto* t = new QTimer(qApp);
    t->setInterval(intervalMs);
    QObject::connect(t, &QTimer::timeout, t, [t, when = std::move(when), action = std::move(action)] {
        if (!when()) return;
        // The timer is stopped and deleted before action runs, so an event loop that action starts
        // cannot fire it a second time.
        t->stop();
        t->deleteLater();
        action();
    });
    t->start();
}

void whenShown(const QString& name, std::function<void(QWidget*)> act)
{
    // The window found by the condition is handed to the action through shared state, and the
    // QPointer skips the action if the window is deleted in between.
    auto found = std::make_shared<QPointer<QWidget>>();
    once(
        [name, found] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == name && w->isVisible()) {
                    *found = w;
                    return true;
                }
            return false;
        },
        [found, act = std::move(act)] {
            if (*found) act(*found);
        },
        5);
}

int redPixels(QWidget* w)
{
    const QImage img = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // A pixel counts only when it is strongly red with little green and blue. For example,
            // (200, 40, 40) counts, while (200, 100, 40) does not.
            if (c.red() > 180 && c.green() < 80 && c.blue() < 80) ++n;
        }
    return n;
}

} // namespace testsupport
