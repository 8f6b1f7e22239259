#include "platform/Shell.h"
#include "platform/Prompter.h"
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace plat {
namespace {
ShellHook*& hook()
{
    static ShellHook* h = nullptr;
    return h;
}
QString& helpPage()
{
    static QString page;
    return page;
}
} // namespace

void setShellHook(ShellHook* h) { hook() = h; }

bool startProgram(const QString& program, const QStringList& args)
{
    if (hook()) return hook()->startProgram(program, args);
    const QFileInfo fi(program);
    if (!fi.exists() || !fi.isFile() || !fi.isExecutable()) return false;
    return QProcess::startDetached(fi.absoluteFilePath(), args);
}

bool openUrl(const QString& url)
{
    if (hook()) return hook()->openUrl(url);
    if (url.trimmed().isEmpty()) return false;
    // A local path (absolute, or an existing relative file) opens as a file.
    const QUrl u = QFileInfo::exists(url) ? QUrl::fromLocalFile(QFileInfo(url).absoluteFilePath())
                                          : QUrl::fromUserInput(url);
    if (!u.isValid()) return false;
    return QDesktopServices::openUrl(u);
}

void setHelpFile(const QString& path) { helpPage() = path; }

QString helpFile() { return helpPage(); }

QString helpAddress(int topic)
{
    if (helpPage().isEmpty()) return {};
    return topic > 0 ? helpPage() + QStringLiteral("#topic%1").arg(topic) : helpPage();
}

bool showHelp(int topic)
{
    const QString address = helpAddress(topic);
    if (address.isEmpty()) return false;
    if (hook()) return hook()->openUrl(address);
    // A local page opens as a file, at its section.
    if (!QFileInfo::exists(helpPage())) return openUrl(address);
    QUrl u = QUrl::fromLocalFile(QFileInfo(helpPage()).absoluteFilePath());
    if (topic > 0) u.setFragment(QStringLiteral("topic%1").arg(topic));
    return QDesktopServices::openUrl(u);
}

QString noBrowserMessage(const QString& address, const QString& what)
{
    // The address stands on a line of its own, with nothing touching it, so that it
    // can be copied whole.
    return QStringLiteral("No web browser could be started to show %1:\n\n%2\n\nOpen it in a web browser "
                          "yourself, or set a default web browser for the desktop.")
        .arg(what, address);
}

bool showHelpOrSay(int topic, const QString& title)
{
    if (showHelp(topic)) return true;
    if (!helpFile().isEmpty())
        msgBox(noBrowserMessage(QDir::toNativeSeparators(helpFile()), QStringLiteral("the help page")),
               vbExclamation, title);
    return false;
}

} // namespace plat
