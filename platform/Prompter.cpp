/*
 * Implements the replaceable prompter. The free msgBox and inputBox forward to the installed
 * prompter, or to a default built on QMessageBox and QInputDialog, and fill an empty title with
 * the application name. The default maps the style bits to buttons, an icon and a default button.
 * It shows text as plain and turns the clicked button back into an answer code. The installed
 * pointer is not owned, and setPrompter(nullptr) falls back to the default; every dialog is
 * parented on the active window.
 */
#include "platform/Prompter.h"
#include "platform/PlainText.h"
#include <QLabel>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QPushButton>
#include <QPrintDialog>
#include <QPrinter>

namespace plat {
namespace {

struct ButtonSpec { QMessageBox::StandardButton button; int answer; };

QList<ButtonSpec> buttonsFor(int style)
{
    // The low three bits pick the button set. vbYesNo|vbQuestion is 36, and 36&7 = 4 gives Yes and
    // No; the values 6 and 7 fall to OK alone.
    switch (style & 7) {
    case vbOKCancel: return {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}};
    case vbAbortRetryIgnore:
        return {{QMessageBox::Abort, vbAbort}, {QMessageBox::Retry, vbRetry}, {QMessageBox::Ignore, vbIgnore}};
    case vbYesNoCancel:
        return {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}, {QMessageBox::Cancel, vbCancel}};
    case vbYesNo: return {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}};
    case vbRetryCancel: return {{QMessageBox::Retry, vbRetry}, {QMessageBox::Cancel, vbCancel}};
    default: return {{QMessageBox::Ok, vbOK}};
    }
}

QMessageBox::Icon iconFor(int style)
{
    // Bits 0x70 pick the icon: 36&0x70 = 32 gives the question icon, and 0 or any other value
    // gives none.
    switch (style & 0x70) {
    case vbCritical: return QMessageBox::Critical;
    case vbQuestion: return QMessageBox::Question;
    case vbExclamation: return QMessageBox::Warning;
    case vbInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// The answer of a box closed without a button: Cancel where there is one, else
// the only button of an OK box, else the last button.
int escapeAnswer(const QList<ButtonSpec>& buttons)
{
    for (const auto& b : buttons)
        if (b.answer == vbCancel) return vbCancel;
    // Example: Yes/No has no Cancel, so closing it answers vbNo, its last button.
    return buttons.size() == 1 ? buttons.front().answer : buttons.back().answer;
}

// A short message leaves the window manager a title bar too narrow for the title
// ("Ra... ark"): the box is made at least as wide as its title in a bold face plus
// the title bar's icon and buttons.
void fitTitle(QMessageBox& box, const QString& title)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid || title.isEmpty()) return;
    QFont bold = box.font();
    bold.setBold(true);
    // Example: a title 200 px wide in bold asks for 200*5/4+140 = 390 px. The spacer fills a new
    // last row across every column, so it widens the box without moving the other items.
    const int want = QFontMetrics(bold).horizontalAdvance(title) * 5 / 4 + 140;
    grid->addItem(new QSpacerItem(want, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

class DefaultPrompter : public Prompter {
public:
    int msgBox(const QString& text, int style, const QString& title) override
    {
        const auto buttons = buttonsFor(style);
        QMessageBox box(iconFor(style), title, text, QMessageBox::NoButton, QApplication::activeWindow());
        // A message may quote a service, a file or the database: its text is shown as it stands.
        box.setTextFormat(Qt::PlainText);
        for (const auto& b : buttons) box.addButton(b.button);
        fitTitle(box, title);
        // vbDefaultButton2 makes the second button the default only where there are at least two;
        // a one-button box keeps its first.
        const int defIndex = (style & vbDefaultButton2) && buttons.size() > 1 ? 1 : 0;
        box.setDefaultButton(buttons[defIndex].button);
        // exec yields the standard button clicked; a value matching none of the box's buttons is
        // answered by escapeAnswer.
        const auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
        for (const auto& b : buttons)
            if (b.button == clicked) return b.answer;
        return escapeAnswer(buttons);
    }

    QString inputBox(const QString& prompt, const QString& title, const QString& def) override
    {
        QInputDialog dialog(QApplication::activeWindow());
        dialog.setWindowTitle(title);
        dialog.setLabelText(prompt);
        dialog.setTextValue(def);
        dialog.setInputMode(QInputDialog::TextInput);
        // Every label the dialog holds at this point is set to plain format, so a prompt quoting
        // outside text shows no markup.
        for (QLabel* l : dialog.findChildren<QLabel*>()) makePlain(l);
        return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
    }

    QString openFileName(const QString& title, const QString& dir, const QString& filter) override
    {
        return QFileDialog::getOpenFileName(QApplication::activeWindow(), title, dir, filter);
    }

    QString saveFileName(const QString& title, const QString& dir, const QString& filter) override
    {
        return QFileDialog::getSaveFileName(QApplication::activeWindow(), title, dir, filter);
    }

    QString replaceFileName(const QString& title, const QString& dir, const QString& filter) override
    {
        return QFileDialog::getSaveFileName(QApplication::activeWindow(), title, dir, filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    }
};

DefaultPrompter& defaultPrompter()
{
    static DefaultPrompter p;
    return p;
}

Prompter*& installed()
{
    static Prompter* p = nullptr;
    return p;
}

} // namespace

bool Prompter::printDialog(QPrinter& printer, const QString& title)
{
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    if (!title.isEmpty()) dialog.setWindowTitle(title);
    return dialog.exec() == QDialog::Accepted;
}

Prompter& prompter() { return installed() ? *installed() : defaultPrompter(); }

void setPrompter(Prompter* p) { installed() = p; }

int msgBox(const QString& text, int style, const QString& title)
{
    // An empty title becomes the application name, so no box gets a blank title bar.
    return prompter().msgBox(text, style, title.isEmpty() ? QCoreApplication::applicationName() : title);
}

QString inputBox(const QString& prompt, const QString& title, const QString& def)
{
    return prompter().inputBox(prompt, title.isEmpty() ? QCoreApplication::applicationName() : title, def);
}

} // namespace plat
