#pragma once
// Starting other programs and opening web pages.
#include <QString>
#include <QStringList>

namespace plat {

// Starts a program with an argument list (never a command string), without waiting.
// False when it could not be started.
bool startProgram(const QString& program, const QStringList& args = {});
// Opens a URL (or a local file) with the desktop's default handler.
bool openUrl(const QString& url);

// The program's help page, in place of its help file: one page whose sections carry
// the help topics of the windows (the section of topic 27000 has the id "topic27000").
void setHelpFile(const QString& path);
QString helpFile();
// Opens the help page with the desktop's default handler (through openUrl), at the
// section of `topic` when it is above 0. False when no page is set or it did not open.
bool showHelp(int topic = 0);
// The address showHelp opens: the page, and "#topic" and the number for a topic.
QString helpAddress(int topic = 0);

// showHelp, telling the user (a message box titled `title`) when no browser could be
// started: the desktop may have none to open the page with. False then.
bool showHelpOrSay(int topic, const QString& title);
// The message of a page that no browser could be started for: `what` ("the page",
// "the help page"), then the address (or the help page's file) on a line of its own.
QString noBrowserMessage(const QString& address, const QString& what = QStringLiteral("the page"));

// Replaceable for tests: records instead of starting anything.
struct ShellHook {
    virtual ~ShellHook() = default;
    virtual bool startProgram(const QString& program, const QStringList& args) = 0;
    virtual bool openUrl(const QString& url) = 0;
};
void setShellHook(ShellHook* h);

} // namespace plat
