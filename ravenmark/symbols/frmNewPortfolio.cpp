/*
 * Shows a fixed-size dialog where the user types a new portfolio's name and description and asks
 * CreatePortfolio to add them to the global database. Apply creates the portfolio. On a refusal it
 * shows the message and returns focus to the name with its text selected. OK runs Apply and
 * unloads the dialog only on success, while Cancel unloads it at once. An event filter on the name
 * box reports an apostrophe when focus leaves for anything but the three buttons, and the
 * description is cut to its maximum length as the user types. After a successful creation the
 * portfolio window's list is refilled.
 */
#include "ravenmark/symbols/frmNewPortfolio.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/symbols/fncPortfolio.h"
#include "ravenmark/symbols/frmPortfolio.h"
#include "platform/PlainText.h"
#include "platform/Prompter.h"
#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace rk {

frmNewPortfolio::frmNewPortfolio() : plat::Form("frmNewPortfolio")
{
    // A fixed dialog without a control box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle("New Portfolio");

    Label1 = named<plat::Label>(this, "Label1", "Enter up to 25 characters for portfolio name");
    txtName = new QLineEdit(this);
    txtName->setObjectName("txtName");
    // The name box itself refuses characters past kPortfolioNameMax; QPlainTextEdit has no such
    // limit, so the description is trimmed in limitDescription instead.
    txtName->setMaxLength(kPortfolioNameMax);
    Label2 = named<plat::Label>(this, "Label2", "Enter up to 50 characters for portfolio description");
    Label2->setWordWrap(true);
    txtDescription = new QPlainTextEdit(this);
    txtDescription->setObjectName("txtDescription");
    // Tab moves on to the buttons instead of inserting a tab character into the description.
    txtDescription->setTabChangesFocus(true);
    cmdOK = named<QPushButton>(this, "cmdOK", "&OK");
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    cmdCancel = named<QPushButton>(this, "cmdCancel", "&Cancel");
    cmdApply = named<QPushButton>(this, "cmdApply", "&Apply");

    placeTw(Label1, 120, 240, 3855, 240);
    placeTw(txtName, 120, 480, 3855, 285);
    placeTw(Label2, 120, 1080, 3855, 420);
    placeTw(txtDescription, 120, 1560, 3855, 855);
    placeTw(cmdOK, 120, 2640, 1215, 330);
    placeTw(cmdCancel, 1440, 2640, 1215, 330);
    placeTw(cmdApply, 2760, 2640, 1215, 330);

    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    connect(txtDescription, &QPlainTextEdit::textChanged, this, [this] { limitDescription(); });
    setCancelButton(cmdCancel);
    // Lets eventFilter below see the name box's focus-out events.
    txtName->installEventFilter(this);
}

void frmNewPortfolio::Form_Load()
{
    const int w = 4125, h = 3075;
    // The size is in twips, converted to pixels; the position centres it, e.g. on a screen 19200
    // twips wide x = (19200 - 4125) / 2 = 7537 twips before conversion.
    setFixedSize(plat::twipsToPx(w), plat::twipsToPx(h));
    const QSize scr = screenTwips();
    move(plat::twipsToPx((scr.width() - w) / 2), plat::twipsToPx((scr.height() - h) / 2));
}

void frmNewPortfolio::limitDescription()
{
    // The description box holds no more than the stored column does.
    const QString text = txtDescription->toPlainText();
    // Text at or under the limit passes untouched, which ends the handling for ordinary typing.
    if (text.size() <= kPortfolioDescriptionMax) return;
    QTextCursor c = txtDescription->textCursor();
    // The caret is kept where it was but clamped to the new end: with a limit of 50 and the caret
    // at 53 after a paste, it lands at 50.
    const int at = std::min(c.position(), kPortfolioDescriptionMax);
    // Without blocking, setPlainText would emit textChanged and re-enter this method.
    QSignalBlocker block(txtDescription);
    txtDescription->setPlainText(text.left(kPortfolioDescriptionMax));
    c = txtDescription->textCursor();
    c.setPosition(at);
    txtDescription->setTextCursor(c);
}

void frmNewPortfolio::focusName()
{
    // Also after a focus change under way has ended, so the box keeps its selection.
    txtName->setFocus();
    txtName->selectAll();
    // The lambda captures only the box, and txtName is the context object, so the queued call is
    // dropped if the box is destroyed first.
    QMetaObject::invokeMethod(
        txtName,
        [box = txtName] {
            box->setFocus();
            box->selectAll();
        },
        Qt::QueuedConnection);
}

void frmNewPortfolio::txtName_LostFocus()
{
    // Only the apostrophe is checked on leaving; blank or existing names are left to
    // CreatePortfolio when Apply runs.
    if (!txtName->text().contains('\'')) return;
    plat::msgBox("Portfolio name can not contain an apostrophe", plat::vbOKOnly, gAppName);
    focusName();
}

bool frmNewPortfolio::cmdApply_Click()
{
    // Without an open database nothing is created, and OK keeps the dialog open.
    if (!gDB) return false;
    const NewPortfolioOutcome out = CreatePortfolio(*gDB, txtName->text(), txtDescription->toPlainText());
    switch (out.result) {
    case NewPortfolioResult::Created: break;
    // An apostrophe is reported in a plain OK box and every other refusal in an exclamation box;
    // both return the user to the name.
    case NewPortfolioResult::Apostrophe:
        plat::msgBox(out.message, plat::vbOKOnly, gAppName);
        focusName();
        return false;
    default:
        // Blank, existing or refused: the input stays for the user to correct.
        plat::msgBox(out.message, plat::vbExclamation, gAppName);
        focusName();
        return false;
    }
    // The portfolio window lists the new name; it is loaded (without showing) when closed.
    if (auto* w = qobject_cast<frmPortfolio*>(plat::Forms::load("frmPortfolio"))) w->RefillPortfolioList();
    return true;
}

void frmNewPortfolio::cmdOK_Click()
{
    // A failed Apply leaves the dialog open with the user's input.
    if (cmdApply_Click()) plat::Forms::unload(this);
}

void frmNewPortfolio::cmdCancel_Click()
{
    plat::Forms::unload(this);
}

bool frmNewPortfolio::eventFilter(QObject* o, QEvent* e)
{
    // Focus leaving while the dialog is hidden is ignored, so closing it raises no message.
    if (o == txtName && e->type() == QEvent::FocusOut && isVisible()) {
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        QWidget* to = QApplication::focusWidget();
        // Apply and OK check the name themselves; Cancel drops it.
        const bool checkedLater = to == cmdOK || to == cmdApply || to == cmdCancel;
        // Focus lost to another window or a popup is not a leaving of the box, so the apostrophe
        // check waits for a real move within the dialog.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && !checkedLater)
            txtName_LostFocus();
    }
    return plat::Form::eventFilter(o, e);
}

} // namespace rk
