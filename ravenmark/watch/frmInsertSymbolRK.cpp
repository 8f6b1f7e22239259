/*
 * Runs the add-symbol dialog. Typing re-runs txtSymbol_Change, which enables the realtime box only
 * for text that RealtimeAllowedFor accepts, and moving the focus out of the box upper-cases its
 * text. Apply first checks that the symbol is in table Symbol. A new symbol gets a Watch row, is
 * optionally added to the realtime list, and the grid is refilled. For a symbol already watched,
 * Apply offers to enable realtime quotes instead. OK runs Apply and then closes the dialog,
 * whatever Apply reported.
 */
#include "ravenmark/watch/frmInsertSymbolRK.h"
#include "ravenmark/watch/fncAddWatch.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/watch/fncRealtimeList.h"
#include "ravenmark/watch/fncUpdateGrid.h"
#include "platform/PlainText.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/Prompter.h"
#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace rk {

bool RealtimeAllowedFor(const QString& text)
{
    // The test is case-sensitive: "vod.l" passes while "VOD.L" does not, so Apply checks the
    // upper-cased symbol again before storing anything.
    for (const char* mark : {".L", ".V", ".M", ".TO"})
        if (text.endsWith(QLatin1String(mark), Qt::CaseSensitive)) return false;
    return true;
}

frmInsertSymbolRK::frmInsertSymbolRK() : plat::Form("frmInsertSymbolRK")
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle("Add Symbol to Ravenmark");

    Label1 = named<plat::Label>(this, "Label1", "Symbol");
    txtSymbol = new QLineEdit(this);
    txtSymbol->setObjectName("txtSymbol");
    Label1->setBuddy(txtSymbol);
    chkEnableRt = named<QCheckBox>(this, "chkEnableRt", "Enable realtime quotes");
    cmdOK = named<QPushButton>(this, "cmdOK", "&OK");
    cmdOK->setDefault(true);
    cmdCancel = named<QPushButton>(this, "cmdCancel", "&Cancel");
    cmdApply = named<QPushButton>(this, "cmdApply", "&Apply");

    placeTw(Label1, 240, 300, 735, 255);
    placeTw(txtSymbol, 1020, 240, 1755, 330);
    placeTw(chkEnableRt, 1020, 720, 2775, 330);
    placeTw(cmdOK, 240, 1320, 1215, 375);
    placeTw(cmdCancel, 1575, 1320, 1215, 375);
    placeTw(cmdApply, 2910, 1320, 1215, 375);
    setTabOrder(txtSymbol, chkEnableRt);
    setTabOrder(chkEnableRt, cmdOK);
    setTabOrder(cmdOK, cmdCancel);
    setTabOrder(cmdCancel, cmdApply);

    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    // Enter is the OK button's, wherever the focus is; the box keeps the focus, so
    // its text is taken as typed.
    setCancelButton(cmdCancel);
    connect(txtSymbol, &QLineEdit::textChanged, this, [this] { txtSymbol_Change(); });
    // The filter reports focus loss, so the box can be upper-cased when the user leaves it.
    txtSymbol->installEventFilter(this);
}

void frmInsertSymbolRK::Form_Load()
{
    const QSize scr = screenTwips();
    const int w = 4365, h = 1935;
    // Only the top is given, as half the free screen height, which centres the dialog vertically.
    placeWindowTw(this, w, h, (scr.height() - h) / 2);
    txtSymbol->setFocus();
}

bool frmInsertSymbolRK::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == txtSymbol && e->type() == QEvent::FocusOut) {
        auto reason = static_cast<QFocusEvent*>(e)->reason();
        // Switching to another window or opening a popup moves no focus within the dialog, so in
        // those cases the text is left as typed.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) txtSymbol_LostFocus();
    }
    return plat::Form::eventFilter(watched, e);
}

void frmInsertSymbolRK::refocus()
{
    txtSymbol->setFocus();
    // Selecting the text lets the next entry replace it rather than add to it.
    txtSymbol->selectAll();
}

void frmInsertSymbolRK::txtSymbol_Change()
{
    // The check state stays as the user left it.
    chkEnableRt->setEnabled(RealtimeAllowedFor(txtSymbol->text()));
}

void frmInsertSymbolRK::txtSymbol_LostFocus()
{
    const QString upper = txtSymbol->text().toUpper();
    // Only differing text is set, because setText moves the cursor to the end and clears the undo
    // history. The change also fires txtSymbol_Change, so "vod.l" turning into "VOD.L" disables
    // the realtime box.
    if (upper != txtSymbol->text()) txtSymbol->setText(upper);
}

void frmInsertSymbolRK::cmdApply_Click()
{
    const QString text = txtSymbol->text().trimmed();
    const QString SYM = text.toUpper();
    if (text.isEmpty()) {
        plat::msgBox("You must enter a symbol.", plat::vbExclamation, gAppName);
        refocus();
        return;
    }
    // Without a database the click does nothing and shows no message.
    if (!gDB) return;
    try {
        // Symbols compare without regard to case: "ibm" finds IBM.
        if (!gDB->scalar("SELECT Ticker_symbol FROM Symbol WHERE Ticker_symbol = ?", {text}).isValid()) {
            plat::msgBox("Symbol not found in Symbol table.  You must add it to your system first through Symbol "
                         "Properties.",
                         plat::vbExclamation, gAppName);
            refocus();
            return;
        }
        // London and Canadian symbols never go on the realtime list, whatever the
        // box shows: no broker quotes them and the delayed poll would skip them.
        const bool realtimeMarket = RealtimeAllowedFor(SYM);
        // Both lookups bind the trimmed text as typed, while the new row and the list entry use
        // the upper-cased SYM.
        if (!gDB->scalar("SELECT Ticker_symbol FROM Watch WHERE Ticker_symbol = ?", {text}).isValid()) {
            InsertNewWatchRow(*gDB, SYM);
            // The enabled test matters because a disabled box keeps its check mark.
            if (chkEnableRt->isChecked() && chkEnableRt->isEnabled() && realtimeMarket) AddToRealtimeList(SYM);
            UpdateGrid();
            refocus();
            return;
        }
        if (IsRealtimeSymbol(SYM)) {
            plat::msgBox("Symbol " + SYM + " is already in Ravenmark with realtime quotes enabled.",
                         plat::vbExclamation, gAppName);
            return;
        }
        if (!realtimeMarket) {
            plat::msgBox("Symbol " + SYM + " is already in Ravenmark.", plat::vbExclamation, gAppName);
            refocus();
            return;
        }
        if (plat::msgBox("Symbol " + SYM + " is already in Ravenmark.  Do you want to enable realtime quotes for it?",
                         plat::vbQuestion | plat::vbYesNo, gAppName) == plat::vbYes) {
            AddToRealtimeList(SYM);
            UpdateGrid();
            return;
        }
        // Reached when the user answers No; the text is selected, ready for another symbol.
        refocus();
    } catch (const plat::DbError& e) {
        // A database error from any of these steps ends here, with the engine's description in the
        // message.
        plat::msgBox("The symbol " + SYM + " could not be added to Ravenmark: " + e.description, plat::vbCritical,
                     gAppName);
        refocus();
    }
}

void frmInsertSymbolRK::cmdOK_Click()
{
    // The dialog closes even when Apply found no symbol or reported an error.
    cmdApply_Click();
    plat::Forms::unload(this);
}

void frmInsertSymbolRK::cmdCancel_Click() { plat::Forms::unload(this); }

} // namespace rk
