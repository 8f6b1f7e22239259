/*
 * Builds the first-run agreement windows on one base: a read-only text, a button that accepts and
 * a button that declines, all placed in twips. Either button records the answer, emits answered
 * and unloads the window. Escape, and any unload before an answer, are refused, so a button is the
 * only way out. The two subclasses differ in caption, layout and the text they load in Form_Load,
 * where they also place themselves.
 */
#include "ravenmark/shell/frmAgreement.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include <QKeyEvent>
#include <QPushButton>
#include <QTextEdit>

namespace rk {

// Positions and sizes are in twips. Only the text box rectangle and the buttons' top differ
// between the two windows; the buttons' left edges and size are shared.
frmAgreementBase::frmAgreementBase(const QString& name, const QString& caption, int textLeft, int textTop,
                                   int textW, int textH, int buttonTop)
    : plat::Form(name)
{
    setWindowTitle(caption);
    // A dialog without a close box: only the two buttons leave it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    Text1 = new QTextEdit(this);
    Text1->setObjectName("Text1");
    Text1->setReadOnly(true);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Gives the read-only text the window's background colour from the current palette instead of
    // an edit box's colour.
    Text1->setStyleSheet("QTextEdit { background: palette(window); }");
    placeTw(Text1, textLeft, textTop, textW, textH);
    cmdCancel = new QPushButton("I Do Not Agree", this);
    cmdCancel->setObjectName("cmdCancel");
    placeTw(cmdCancel, 3000, buttonTop, 1215, 330);
    cmdOK = new QPushButton("I Agree", this);
    cmdOK->setObjectName("cmdOK");
    // Enter accepts; Escape does not decline, because keyPressEvent drops it.
    cmdOK->setDefault(true);
    placeTw(cmdOK, 4320, buttonTop, 1215, 330);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void frmAgreementBase::placeSelf()
{
    const int w = 8400, h = 5895;
    // Both windows get the same size. The third argument is the screen height minus the window
    // height minus 1000 twips, so the window sits that far above the bottom of the screen.
    placeWindowTw(this, w, h, screenTwips().height() - h - 1000);
}

void frmAgreementBase::cmdOK_Click()
{
    // Both flags are set before the signal and the unload, so the Form_Unload reached through
    // unload sees answered_ and lets the window go.
    accepted_ = true;
    answered_ = true;
    emit answered(true);
    plat::Forms::unload(this);
}

void frmAgreementBase::cmdCancel_Click()
{
    // Declining also marks the window answered, so it can close. accepted_ stays false, and the
    // start-up reads that as a refusal.
    accepted_ = false;
    answered_ = true;
    emit answered(false);
    plat::Forms::unload(this);
}

void frmAgreementBase::keyPressEvent(QKeyEvent* e)
{
    // Escape must not slip past the two buttons.
    if (e->key() == Qt::Key_Escape) { e->ignore(); return; }
    // Every other key goes to the form's normal handling.
    plat::Form::keyPressEvent(e);
}

// Refuses every unload, a system close included, until a button has set answered_.
void frmAgreementBase::Form_Unload(bool& cancel)
{
    // Without a control box the window closes only through its buttons.
    if (!answered_) cancel = true;
}

frmDisclaimer::frmDisclaimer()
    : frmAgreementBase("frmDisclaimer", "End User License Agreement", 120, 120, 8175, 5055, 5400)
{
}

QString frmDisclaimer::AgreementText(const QString& appName)
{
    // Paragraphs are separated by one blank line in CRLF form.
    const QString crlf2 = "\r\n\r\n";
    QString t;
    // The program's own name gets wording that names it. Any other name gets the generic product
    // wording, which also covers companion programs.
    if (appName == "Ravenmark") {
        t += "Ravenmark is licensed, not sold, to you for your personal use in watching and analysing "
             "stocks and mutual funds." + crlf2;
        t += "By choosing I Agree you accept the terms below. If you do not accept them, choose "
             "I Do Not Agree and the program will end." + crlf2;
    } else {
        t += "This product is licensed, not sold, to you for your personal use in watching and analysing "
             "stocks and mutual funds." + crlf2;
        t += "By choosing I Agree you accept the terms below for this product and its companion programs. "
             "If you do not accept them, choose I Do Not Agree and the program will end." + crlf2;
    }
    t += "QUOTES AND DATA. Quotes are delayed and come from outside services. They may be late, "
         "incomplete or wrong. Do not rely on them for any decision to buy or sell." + crlf2;
    t += "NO ADVICE. Nothing the program shows, the swing-cycle analysis included, is investment "
         "advice." + crlf2;
    t += "NO WARRANTY. The program is provided as is, without warranty of any kind. You use it at "
         "your own risk." + crlf2;
    t += "LIMITATION OF LIABILITY. In no event shall the publisher be liable for any loss arising "
         "from the use of, or the inability to use, the program or its data." + crlf2;
    return t;
}

void frmDisclaimer::Form_Load()
{
    placeSelf();
    // gAppName chooses which of the two opening wordings is shown.
    Text1->setPlainText(AgreementText(gAppName));
}

frmAureate::frmAureate()
    : frmAgreementBase("frmAureate", "AdSoftware", 240, 240, 8055, 5175, 5520)
{
}

QString frmAureate::AgreementText()
{
    const QString crlf2 = "\r\n\r\n";
    QString t;
    t += "ADVERTISING-SUPPORTED SOFTWARE AGREEMENT" + crlf2;
    t += "Parts of this program may show advertisements in its windows. The program sends no "
         "personal information and none of your data to anyone in order to show them." + crlf2;
    t += "By choosing I Agree you accept that advertisements may be shown. If you do not accept "
         "this, choose I Do Not Agree and the program will end." + crlf2;
    return t;
}

void frmAureate::Form_Load()
{
    placeSelf();
    // This text is fixed and takes no program name.
    Text1->setPlainText(AgreementText());
}

} // namespace rk
