/*
 * Checks the edit-box validation helpers in two ways. The table test feeds text and a kind to
 * CheckEditText and compares the message and result it returns. The fixture tests drive
 * ValidateEdit against a real, active window. SetUp registers the EditWindow factory, loads and
 * shows the window, and waits until it is the active form before any test runs. The globals
 * gEditFailed and gEditError carry state from one ValidateEdit call to the next, so each test sets
 * them or reads them in order.
 */
#include "tests/ravenmark/RkFixture.h"
#include "ravenmark/shell/fncEdits.h"
#include "platform/Format.h"
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace rktest;

TEST(CheckEditText, Table)
{
    // From the messages, kind 1 checks dates, 2 numbers and 3 integers, and kind 9 checks nothing.
    // Result is what the box is left holding: "12.00" and "12." with kind 3 become "12", "12.5"
    // stays as typed, and "abc.0" reports numeric and keeps only "abc".
    struct Row { QString text; int kind; QString message; QString result; };
    const Row rows[] = {
        {"", 1, "Must be a valid date.", ""},
        {"", 2, "Must be numeric.", ""},
        {"", 3, "Must be numeric.", ""},
        {"12/10/2026", 1, "", "12/10/2026"},
        {"today", 1, "Must be a valid date.", "today"},
        {"tt", 1, "Must be a valid date.", "tt"},
        {"02/30/2026", 1, "Must be a valid date.", "02/30/2026"},
        {"5:00", 1, "Must be a valid date.", "5:00"},
        {"4:01 PM", 1, "Must be a valid date.", "4:01 PM"},
        {"12/10/2026 16:01", 1, "", "12/10/2026 16:01"},
        {"12.5", 2, "", "12.5"},
        {" 5", 2, "", " 5"},
        {"abc", 2, "Must be numeric.", "abc"},
        {"12.00", 3, "", "12"},
        {"12.", 3, "", "12"},
        {"12", 3, "", "12"},
        {"12.5", 3, "Must be an integer.", "12.5"},
        {".5", 3, "Must be an integer.", ".5"},
        {"abc.0", 3, "Must be numeric.", "abc"},
        {"abc", 9, "", "abc"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(QString("'%1' kind %2").arg(r.text).arg(r.kind).toStdString());
        // Each row is checked independently, and SCOPED_TRACE names the failing text and kind in
        // the report.
        rk::EditCheck c = rk::CheckEditText(r.text, r.kind);
        EXPECT_EQ(c.message, r.message);
        EXPECT_EQ(c.result, r.result);
    }
}

namespace {
// A window with two boxes and a Cancel button, made the active window.
class EditWindow : public plat::Form {
public:
    // Two boxes come first so one can hold the bad text while the other takes the focus. The
    // buttons carry the object names cmdCancel and cmdOK so the cancel case can move the focus
    // onto a Cancel button.
    EditWindow() : plat::Form("frmEditTest")
    {
        auto* lay = new QVBoxLayout(this);
        a = new QLineEdit(this); a->setObjectName("txtA"); lay->addWidget(a);
        b = new QLineEdit(this); b->setObjectName("txtB"); lay->addWidget(b);
        cancel = new QPushButton("Cancel", this); cancel->setObjectName("cmdCancel"); lay->addWidget(cancel);
        ok = new QPushButton("OK", this); ok->setObjectName("cmdOK"); lay->addWidget(ok);
    }
    QLineEdit *a, *b;
    QPushButton *cancel, *ok;
};
} // namespace

class ValidateEditTest : public RkFixture {
protected:
    // ValidateEdit checks nothing when its window is not active, as the second test shows. So
    // SetUp waits until plat::Forms::activeForm() reports this window before a test starts.
    void SetUp() override
    {
        RkFixture::SetUp();
        plat::Forms::registerFactory("frmEditTest", [] { return new EditWindow(); });
        w = static_cast<EditWindow*>(plat::Forms::load("frmEditTest"));
        w->show();
        QApplication::setActiveWindow(w);
        w->activateWindow();
        ASSERT_TRUE(testsupport::waitFor([&] { return plat::Forms::activeForm() == w; }));
    }
    // Waits until QApplication reports the new focus widget, not just until setFocus was called,
    // because the validation reads the focus the application reports.
    void focus(QWidget* x)
    {
        x->setFocus();
        ASSERT_TRUE(testsupport::waitFor([&] { return QApplication::focusWidget() == x; }));
    }
    EditWindow* w = nullptr;
};

TEST_F(ValidateEditTest, FailureIsReportedOnceAndFocusReturns)
{
    w->a->setText("12.5");
    // Putting the focus on B stands for the user leaving A, which is the moment A's check runs.
    focus(w->b);
    testsupport::ScriptedPrompter p;
    p.expect("Must be an integer.");
    EXPECT_EQ(rk::ValidateEdit(w->a, 3), "12.5");
    ASSERT_EQ(p.titles.size(), 1);
    EXPECT_EQ(p.titles[0], "Edit");
    EXPECT_EQ(p.styles[0], plat::vbExclamation | plat::vbOKOnly);
    // After a failed check, gEditFailed is left at -1 and gEditError at 0. The next call reads
    // these values.
    EXPECT_EQ(rk::gEditFailed, -1);
    EXPECT_EQ(rk::gEditError, 0);
    // The failed box gets the focus back with its whole text selected, so the user can retype it
    // at once.
    EXPECT_EQ(QApplication::focusWidget(), w->a);
    EXPECT_EQ(w->a->selectedText(), "12.5");

    // The focus moving back raises B's check: it is absorbed, nothing shown.
    w->b->setText("xyz");
    // Moving the focus back to A triggers B's own check. While gEditFailed is -1, that check
    // returns the text unchanged, resets the flag to 0 and shows no second box.
    EXPECT_EQ(rk::ValidateEdit(w->b, 2), "xyz");
    EXPECT_EQ(rk::gEditFailed, 0);
    EXPECT_EQ(p.shown.size(), 1);
}

TEST_F(ValidateEditTest, CancelButtonsAndInactiveWindowsCheckNothing)
{
    testsupport::ScriptedPrompter p;   // no box expected
    w->a->setText("abc");
    focus(w->cancel);
    // The globals are preset to values that the check path would overwrite, so an unchanged
    // gEditError proves nothing was checked.
    rk::gEditFailed = 0;
    rk::gEditError = -1;
    EXPECT_EQ(rk::ValidateEdit(w->a, 2), "abc");
    EXPECT_EQ(rk::gEditError, -1);   // untouched

    // Another window active: nothing checked either.
    focus(w->b);
    // A second form is loaded and activated to take activity away from the test window.
    plat::Forms::registerFactory("frmOther", [] { return new plat::Form("frmOther"); });
    plat::Form* other = plat::Forms::load("frmOther");
    other->show();
    QApplication::setActiveWindow(other);
    other->activateWindow();
    ASSERT_TRUE(testsupport::waitFor([&] { return plat::Forms::activeForm() != w; }));
    EXPECT_EQ(rk::ValidateEdit(w->a, 2), "abc");
    EXPECT_EQ(rk::gEditError, -1);
    EXPECT_EQ(rk::gEditFailed, 0);
}

TEST_F(ValidateEditTest, TodayLetterBecomesTodaysDate)
{
    focus(w->b);
    // Both cases of the letter work. The return value and the box text both become today's date in
    // mm/dd/yyyy form, and the failure flag stays at 0.
    for (QString t : {"t", "T"}) {
        w->a->setText(t);
        EXPECT_EQ(rk::ValidateEdit(w->a, 1), plat::formatDate(plat::today(), "mm/dd/yyyy"));
        EXPECT_EQ(w->a->text(), "12/10/2026");
        EXPECT_EQ(rk::gEditFailed, 0);
    }
}
