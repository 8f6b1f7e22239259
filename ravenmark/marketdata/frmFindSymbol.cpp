/*
 * Looks up tickers in the database by company name or by symbol and hands the result to the main
 * window's symbol box. The constructor builds, places and wires the controls, and Form_Load sizes
 * the window and resets the match option. cmdFind_Click fills the combo with the matches and
 * mPairedText with each match's other column, index for index, so that cmbSymbolList_Click can
 * copy the chosen entry's paired text into the top box. A user-made entry into the top box clears
 * the box, the list and the paired texts, which starts a new search. cmdOK_Click copies the result
 * out and unloads the form.
 */
#include "ravenmark/marketdata/frmFindSymbol.h"
#include "ravenmark/marketdata/fncFindSymbol.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/frmGlimmerbay.h"
#include "platform/PlainText.h"
#include "platform/Events.h"
#include "platform/Prompter.h"
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace rk {

namespace {
// Shared by the window title and every message box of this form.
const QString kTitle = QStringLiteral("Find Symbol");
}

frmFindSymbol::frmFindSymbol() : plat::Form("frmFindSymbol")
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(kTitle);

    lblCompanyName = named<plat::Label>(this, "lblCompanyName", "Company &name");
    txtCompanyName = named<QLineEdit>(this, "txtCompanyName");
    lblCompanyName->setBuddy(txtCompanyName);
    lblSymbols = named<plat::Label>(this, "lblSymbols", "&Symbol");
    cmbSymbolList = named<QComboBox>(this, "cmbSymbolList");
    // The combo stays off until a search has filled it.
    cmbSymbolList->setEnabled(false);
    cmbSymbolList->setMaxVisibleItems(12);
    lblSymbols->setBuddy(cmbSymbolList);
    chkBySymbol = named<QCheckBox>(this, "chkBySymbol", "Find &by symbol");
    optStartsWith = named<QRadioButton>(this, "optStartsWith", "Starts &with");
    optContains = named<QRadioButton>(this, "optContains", "&Contains");
    cmdFind = named<QPushButton>(this, "cmdFind", "&Find");
    // As the default button, Enter in the top box runs the search.
    cmdFind->setDefault(true);
    cmdOK = named<QPushButton>(this, "cmdOK", "&Close");

    // Positions are x, y, width and height in twips.
    placeTw(lblCompanyName, 120, 120, 2955, 255);
    placeTw(txtCompanyName, 120, 390, 2955, 330);
    placeTw(cmdFind, 3300, 360, 1215, 375);
    placeTw(lblSymbols, 120, 840, 2955, 255);
    placeTw(cmbSymbolList, 120, 1110, 2955, 330);
    placeTw(cmdOK, 3300, 1080, 1215, 375);
    placeTw(chkBySymbol, 120, 1620, 2955, 300);
    placeTw(optStartsWith, 120, 2040, 1500, 300);
    placeTw(optContains, 1740, 2040, 1335, 300);
    setTabOrder(txtCompanyName, cmdFind);
    setTabOrder(cmdFind, cmbSymbolList);
    setTabOrder(cmbSymbolList, cmdOK);
    setTabOrder(cmdOK, chkBySymbol);
    setTabOrder(chkBySymbol, optStartsWith);
    setTabOrder(optStartsWith, optContains);

    connect(chkBySymbol, &QCheckBox::clicked, this, [this] { chkBySymbol_Click(); });
    connect(cmdFind, &QPushButton::clicked, this, [this] { cmdFind_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    // A keyboard or code change of the entry shows its paired text; the next connection also
    // covers picking the entry that is already current, which shows its paired text again after
    // the box was edited.
    connect(cmbSymbolList, &QComboBox::currentIndexChanged, this, [this] { cmbSymbolList_Click(); });
    connect(cmbSymbolList, &QComboBox::activated, this, [this] { cmbSymbolList_Click(); });
    // The filter lets focus-in events be told apart by their reason.
    txtCompanyName->installEventFilter(this);
    // Escape acts as the close box: the main window's symbol box stays as it was.
    setEscapeCloses(true);
}

void frmFindSymbol::Form_Load()
{
    // 4635 x 2925 twips at 800, 1550.
    setFixedSize(plat::twipsToPx(4635), plat::twipsToPx(2520));
    // A fixed place on the screen, not centred.
    move(plat::twipsToPx(800), plat::twipsToPx(1550));
    // Each load starts from the starts-with match.
    optStartsWith->setChecked(true);
    optContains->setChecked(false);
    txtCompanyName->setFocus();
}

bool frmFindSymbol::eventFilter(QObject* watched, QEvent* e)
{
    // Only the top box's focus-in is looked at; every event still goes on to the base filter.
    if (watched == txtCompanyName && e->type() == QEvent::FocusIn) {
        // The user entering the box starts a new search. The focus coming back to the
        // box after a message or after the default button is no such entry.
        switch (static_cast<QFocusEvent*>(e)->reason()) {
        case Qt::MouseFocusReason:
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        // These reasons are user actions, so they reset the search.
        case Qt::ShortcutFocusReason: txtCompanyName_GotFocus(); break;
        // OtherFocusReason, which this form's own setFocus calls use, and the focus coming back
        // after a message box land here and keep the box's text.
        default: break;
        }
    }
    return plat::Form::eventFilter(watched, e);
}

void frmFindSymbol::chkBySymbol_Click()
{
    // The labels swap so that the top box always names what is typed and the list names what is
    // found.
    if (chkBySymbol->isChecked()) {
        lblCompanyName->setText(QStringLiteral("Symbol"));
        lblSymbols->setText(QStringLiteral("Company name"));
    } else {
        lblCompanyName->setText(QStringLiteral("Company name"));
        lblSymbols->setText(QStringLiteral("Symbol"));
    }
    txtCompanyName->setFocus(Qt::OtherFocusReason);
    // The setFocus above uses a reason the filter ignores, so the reset is called directly; it
    // runs even when the box already had the focus.
    txtCompanyName_GotFocus();
}

void frmFindSymbol::txtCompanyName_GotFocus()
{
    // Clearing sets the index to -1, which cmbSymbolList_Click ignores.
    cmbSymbolList->clear();
    cmbSymbolList->setEnabled(false);
    mPairedText.clear();
    txtCompanyName->clear();
}

void frmFindSymbol::cmdFind_Click()
{
    cmbSymbolList->clear();
    mPairedText.clear();
    const QString typed = txtCompanyName->text();
    if (typed.isEmpty()) {
        plat::msgBox(QStringLiteral("Can not be blank."), plat::vbExclamation, kTitle);
        txtCompanyName->setFocus(Qt::OtherFocusReason);
        return;
    }
    const bool bySymbol = chkBySymbol->isChecked();
    const bool contains = optContains->isChecked();
    FindSymbolResult found;
    {
        // The busy cursor lasts only for the query, so it is gone before any message shows.
        plat::BusyCursor busy;
        // Without an open database, found keeps its default value.
        if (gDB) found = FindSymbols(*gDB, typed, bySymbol, contains);
    }
    if (found.listed.isEmpty()) {
        cmbSymbolList->setEnabled(false);
        plat::msgBox(FindSymbolNotFound(typed, bySymbol, contains), plat::vbExclamation, kTitle);
        // The typed text is dropped; the focus reason used does not trigger another reset.
        txtCompanyName->clear();
        txtCompanyName->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The paired texts first: selecting the first entry shows its paired text.
    mPairedText = found.paired;
    {
        // With signals blocked, filling the combo (which makes entry 0 current) fires nothing;
        // forcing -1 makes the next line a real change that emits currentIndexChanged. For
        // example, with two matches the top box then shows the paired text of match 0.
        QSignalBlocker quiet(cmbSymbolList);
        cmbSymbolList->addItems(found.listed);
        cmbSymbolList->setCurrentIndex(-1);
    }
    cmbSymbolList->setCurrentIndex(0);
    cmbSymbolList->setEnabled(true);
    // The list is shown before the message that the result was cut.
    if (found.cut) plat::msgBox(FindSymbolCutMessage(), plat::vbInformation, kTitle);
}

void frmFindSymbol::cmbSymbolList_Click()
{
    const int i = cmbSymbolList->currentIndex();
    // The range check covers -1 after a clear and any entry with no paired text.
    if (i >= 0 && i < mPairedText.size()) txtCompanyName->setText(mPairedText[i]);
}

void frmFindSymbol::cmdOK_Click()
{
    // With no main window or no symbol box, nothing is copied and the form just unloads.
    frmGlimmerbay* m = frmGlimmerbay::instance();
    if (m && m->txtSymbol) {
        QLineEdit* box = m->txtSymbol;
        // In by-symbol mode the symbol is in the top box, typed or copied from the chosen entry;
        // otherwise it is the chosen list entry.
        const QString text = chkBySymbol->isChecked() ? txtCompanyName->text() : cmbSymbolList->currentText();
        box->setText(text);
        // By name with nothing chosen, the symbol box is emptied but keeps no focus.
        if (chkBySymbol->isChecked() || !text.isEmpty()) {
            box->setFocus(Qt::OtherFocusReason);
            box->selectAll();
        }
    }
    plat::Forms::unload(this);
}

} // namespace rk
