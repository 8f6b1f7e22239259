#pragma once
// Fixtures shared by the test suites.
#include "platform/Prompter.h"
#include "platform/Shell.h"
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <deque>
#include <functional>

class QWidget;

namespace testsupport {

// A private settings folder for one test (XDG_CONFIG_HOME), restored afterwards.
class TempSettings {
public:
    TempSettings();
    ~TempSettings();
    QString path() const { return dir_.path(); }
private:
    QTemporaryDir dir_;
    QByteArray old_;
};

// A temporary installation folder: data/Glimmerbay.db copied from the pristine
// database, data/symbols/, and services.ini with the given service URLs.
class TempInstall {
public:
    TempInstall();
    // Folder ending in "/".
    QString folder() const { return dir_.path() + "/"; }
    QString dbPath() const { return folder() + "data/Glimmerbay.db"; }
    void setService(const QString& key, const QString& url);
    // A stand-in program `name` in the folder that writes its argument count and its
    // arguments, one a line, to "<name>-args" beside it. Returns that file's path.
    QString installRecordingProgram(const QString& name);
private:
    QTemporaryDir dir_;
};

// Answers message boxes by script. Each expected box names a part of its text and
// the answer; a box that was not expected fails the test and answers the first button.
class ScriptedPrompter : public plat::Prompter {
public:
    ScriptedPrompter();
    ~ScriptedPrompter() override;   // restores the default prompter; fails when expected boxes were never shown
    ScriptedPrompter& expect(const QString& textPart, int answer = plat::vbOK);
    ScriptedPrompter& expectInput(const QString& promptPart, const QString& answer);
    ScriptedPrompter& expectFile(const QString& answer);
    // The print dialog: print (true) or cancel (false).
    ScriptedPrompter& expectPrint(bool print = true);
    // Every box shown: "title|text".
    QStringList shown;
    QStringList titles;
    QList<int> styles;
    // Let the remaining expectations go unmet without failing.
    void allowUnmet() { allowUnmet_ = true; }

    int msgBox(const QString& text, int style, const QString& title) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& def) override;
    QString openFileName(const QString& title, const QString& dir, const QString& filter) override;
    QString saveFileName(const QString& title, const QString& dir, const QString& filter) override;
    bool printDialog(QPrinter& printer, const QString& title) override;
private:
    struct Step { enum Kind { Box, Input, File, Print } kind; QString part; int answer; QString text; };
    std::deque<Step> steps_;
    bool allowUnmet_ = false;
};

// Processes events until cond() holds or the deadline passes; returns cond().
bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Processes events until `w`'s window is the application's active window. (QTest's
// wait for an active window also counts a window that another window owns as active
// while its owner is: a frame of the main program is owned by its main window.)
bool waitForActive(QWidget* w, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Runs `action` once, from the event loop, as soon as `when` holds: also while a
// window runs modally or a wait yields to the window system.
void once(std::function<bool()> when, std::function<void()> action, int intervalMs = 0);

// Runs `act` on the first visible top-level window of that object name once it is
// shown (a modal window included).
void whenShown(const QString& name, std::function<void(QWidget*)> act);

// Pixels of the widget, as it draws itself now, that are plainly red.
int redPixels(QWidget* w);

// Records the programs and addresses the program would start or open, starting
// nothing; a program answers as if it were missing, a page as if the desktop's browser
// took it. Installed while it lives.
struct RecordingShell : plat::ShellHook {
    RecordingShell() { plat::setShellHook(this); }
    ~RecordingShell() override { plat::setShellHook(nullptr); }
    bool startProgram(const QString& program, const QStringList& args) override
    {
        started << program + "|" + args.join("|");
        return false;
    }
    bool openUrl(const QString& url) override
    {
        opened << url;
        return true;
    }
    QStringList started, opened;
};

// A desktop with no web browser to start, while it lives: no program on the search
// path and no browser named in the environment.
class NoBrowserDesktop {
public:
    NoBrowserDesktop();
    ~NoBrowserDesktop();
    NoBrowserDesktop(const NoBrowserDesktop&) = delete;
    NoBrowserDesktop& operator=(const NoBrowserDesktop&) = delete;

private:
    QTemporaryDir emptyDir_;
    QByteArray path_, browser_, defaultBrowser_;
};

} // namespace testsupport
