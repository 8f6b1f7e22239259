// The message box of the default prompter: buttons, icon, default button, title and answer.
#include "platform/Prompter.h"
#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace plat;

namespace {

// Holds what the box showed just before it was answered; def is the standard button behind its
// default button, and width is in pixels.
struct Seen { QString title; QMessageBox::Icon icon = QMessageBox::NoIcon; qsizetype buttons = 0; QMessageBox::StandardButton def = QMessageBox::NoButton; int width = 0; };

// Shows a box through the default prompter and presses `press` on it.
int answer(int style, QMessageBox::StandardButton press, const QString& title, Seen& seen)
{
    // msgBox shows a modal box, so this zero-delay timer is queued to run once that box's event
    // loop is going, and it finds the box through activeModalWidget.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // If there is no modal widget, or it is not a QMessageBox, the cast gives null and the
        // test fails without closing anything.
        if (!box) {
            ADD_FAILURE() << "no message box";
            return;
        }
        seen.title = box->windowTitle();
        seen.icon = box->icon();
        seen.buttons = box->buttons().size();
        seen.def = box->standardButton(box->defaultButton());
        seen.width = box->width();
        // If the box lacks the button to press, reject closes it anyway; the value msgBox returns
        // then shows the mismatch.
        if (QAbstractButton* b = box->button(press)) b->click();
        else box->reject();
    });
    // The style ORs the button set, the icon and the default button together as bit flags, as the
    // cases below combine them.
    return msgBox("Text", style, title);
}

TEST(DefaultPrompter, ButtonsIconsAndAnswers)
{
    // expected is the code msgBox must return for the pressed button; buttons is how many buttons
    // the box must show.
    struct Case { int style; QMessageBox::StandardButton press; int expected; QMessageBox::Icon icon; int buttons; };
    // For example, vbYesNoCancel | vbExclamation must show the Warning icon and three buttons, and
    // pressing No must return vbNo.
    const Case cases[] = {
        {vbOKOnly, QMessageBox::Ok, vbOK, QMessageBox::NoIcon, 1},
        {vbOKCancel | vbQuestion, QMessageBox::Cancel, vbCancel, QMessageBox::Question, 2},
        {vbAbortRetryIgnore | vbCritical, QMessageBox::Retry, vbRetry, QMessageBox::Critical, 3},
        {vbAbortRetryIgnore, QMessageBox::Ignore, vbIgnore, QMessageBox::NoIcon, 3},
        {vbYesNoCancel | vbExclamation, QMessageBox::No, vbNo, QMessageBox::Warning, 3},
        {vbYesNo | vbInformation, QMessageBox::Yes, vbYes, QMessageBox::Information, 2},
        {vbRetryCancel, QMessageBox::Retry, vbRetry, QMessageBox::NoIcon, 2},
    };
    for (const auto& c : cases) {
        Seen seen;
        EXPECT_EQ(answer(c.style, c.press, "Edit", seen), c.expected) << c.style;
        EXPECT_EQ(seen.icon, c.icon) << c.style;
        EXPECT_EQ(seen.buttons, c.buttons) << c.style;
        EXPECT_EQ(seen.title, "Edit");
    }
}

TEST(DefaultPrompter, DefaultButtonAndTitle)
{
    Seen first, second;
    answer(vbYesNo, QMessageBox::Yes, "T", first);
    // vbDefaultButton2 makes the second button of the set the default, which is No for vbYesNo.
    answer(vbYesNo | vbDefaultButton2, QMessageBox::No, "T", second);
    EXPECT_EQ(first.def, QMessageBox::Yes);
    EXPECT_EQ(second.def, QMessageBox::No);

    // An empty title falls back to the application name, so the name is set first; it stays set
    // for the rest of the process.
    QCoreApplication::setApplicationName("Ravenmark");
    Seen untitled;
    answer(vbOKOnly, QMessageBox::Ok, {}, untitled);
    EXPECT_EQ(untitled.title, "Ravenmark");

    // A short text under a long title: the box is wide enough for the whole title in
    // the window manager's bold face beside its buttons.
    const QString title = "Ravenmark Configuration Update";
    Seen wide;
    answer(vbOKOnly, QMessageBox::Ok, title, wide);
    QFont bold = QApplication::font();
    bold.setBold(true);
    // The bold application font is taken as the title bar's face, and 100 pixels leave room beyond
    // the title's text.
    EXPECT_GT(wide.width, QFontMetrics(bold).horizontalAdvance(title) + 100);
}

// Replaces the default prompter: each message box is logged as "title|text" and answered No, and
// an input box returns its default with "!" appended.
class Recorder : public Prompter {
public:
    int msgBox(const QString& text, int, const QString& title) override { seen << title + "|" + text; return vbNo; }
    QString inputBox(const QString&, const QString&, const QString& def) override { return def + "!"; }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
    QStringList seen;
};

TEST(Prompter, ReplaceableAndRestored)
{
    Recorder r;
    // From here the free msgBox and inputBox calls go to r instead of showing boxes.
    setPrompter(&r);
    EXPECT_EQ(msgBox("Sure?", vbYesNo, "Ask"), vbNo);
    EXPECT_EQ(inputBox("Name", "Ask", "x"), "x!");
    EXPECT_EQ(&prompter(), &r);
    // A null prompter puts the default back, so the check below only needs to show it is no longer
    // r.
    setPrompter(nullptr);
    EXPECT_NE(&prompter(), &r);
    EXPECT_EQ(r.seen, QStringList{"Ask|Sure?"});
}

} // namespace
