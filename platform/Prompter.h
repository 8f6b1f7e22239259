#pragma once
// Message boxes and input boxes go through one replaceable prompter, so tests can
// answer them by script.
#include <QString>
#include <QStringList>

class QPrinter;
class QWidget;

namespace plat {

// Button sets and icons, combined with |, as the programs pass them.
enum MsgStyle {
    vbOKOnly = 0, vbOKCancel = 1, vbAbortRetryIgnore = 2, vbYesNoCancel = 3, vbYesNo = 4, vbRetryCancel = 5,
    vbCritical = 16, vbQuestion = 32, vbExclamation = 48, vbInformation = 64,
    vbDefaultButton2 = 256,
};
enum MsgAnswer { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual int msgBox(const QString& text, int style, const QString& title) = 0;
    // Empty text when cancelled.
    virtual QString inputBox(const QString& prompt, const QString& title, const QString& def) = 0;
    // Empty when cancelled.
    virtual QString openFileName(const QString& title, const QString& dir, const QString& filter) = 0;
    virtual QString saveFileName(const QString& title, const QString& dir, const QString& filter) = 0;
    // The print dialog for `printer` (the system's print dialog unless replaced);
    // true when the user chose to print.
    virtual bool printDialog(QPrinter& printer, const QString& title);
    // A save dialog that takes an existing file's name without asking whether to
    // replace it (the caller replaces it). Empty when cancelled.
    virtual QString replaceFileName(const QString& title, const QString& dir, const QString& filter)
    {
        return saveFileName(title, dir, filter);
    }
};

// The installed prompter (a QMessageBox based one by default). Not owned.
Prompter& prompter();
void setPrompter(Prompter* p);   // nullptr restores the default

int msgBox(const QString& text, int style = vbOKOnly, const QString& title = {});
QString inputBox(const QString& prompt, const QString& title = {}, const QString& def = {});

} // namespace plat
