#include "platform/Shell.h"
#include <QDesktopServices>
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

} // namespace plat
