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

// Replaceable for tests: records instead of starting anything.
struct ShellHook {
    virtual ~ShellHook() = default;
    virtual bool startProgram(const QString& program, const QStringList& args) = 0;
    virtual bool openUrl(const QString& url) = 0;
};
void setShellHook(ShellHook* h);

} // namespace plat
