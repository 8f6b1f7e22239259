/*
 * Purges old end-of-day and intraday quotes and keeps the start-up auto-purge settings. Form_Load
 * shows a PurgeView built from the stored settings; view() reads the controls back into one, and
 * Apply, OK and each tab change check it before WritePurgeSettings stores it. The five day options
 * and the end-of-day day box mirror each other through tickOption. Each Purge Now button confirms
 * and then runs its delete inside runPurge, which turns the buttons and boxes off and sets
 * purging_ until the delete returns. While purging_ is set, Form_Unload refuses to close the
 * window.
 */
#include "ravenmark/marketdata/frmPurgeHistory.h"
#include "ravenmark/marketdata/fncPurgeHistory.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/fncEdits.h"
#include "ravenmark/shell/fncJobs.h"
#include "ravenmark/shell/subMain.h"
#include "platform/PlainText.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/Prompter.h"
#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace rk {

namespace {

// Shared by the window title and the refusal messages.
const QString kPurgeTitle = QStringLiteral("Purge History");
const QString kAutoCaption = QStringLiteral(" Purge automatically on    system startup.");
// Above this many days of intraday quotes the purge warns about disk space.
constexpr int kIntradayDaysAdvised = 5;

// True only when the user answers Yes.
bool yes(const QString& question)
{
    return plat::msgBox(question, plat::vbYesNo | plat::vbQuestion, gAppName) == plat::vbYes;
}

} // namespace

frmPurgeHistory::frmPurgeHistory() : plat::Form("frmPurgeHistory")
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(kPurgeTitle);

    SSTab1 = named<QTabWidget>(this, "SSTab1");
    auto* eod = new QWidget;
    eod->setObjectName("tabEndOfDay");
    auto* intraday = new QWidget;
    intraday->setObjectName("tabIntraday");
    SSTab1->addTab(eod, QStringLiteral("End of Day Quotes"));
    SSTab1->addTab(intraday, QStringLiteral("Intraday Quotes"));

    // End of day.
    Label1 = named<plat::Label>(eod, "Label1", "Purge end of day quotes older than  .  .  .");
    const char* optionNames[] = {"optPurgeDays0", "optPurgeDays1", "optPurgeDays2", "optPurgeDays3", "optPurgeDays4"};
    for (size_t i = 0; i < optPurgeDays.size(); ++i) {
        // Captions come from kPurgeOptionDays; each option is placed 330 twips below the one
        // before.
        optPurgeDays[i] = named<QRadioButton>(eod, optionNames[i], QStringLiteral("%1 days").arg(kPurgeOptionDays[i]));
        // The day box decides which option is ticked, none included.
        optPurgeDays[i]->setAutoExclusive(false);
        placeTw(optPurgeDays[i], 480, 720 + int(i) * 330, 1455, 300);
        // The index is captured by value, so each option reports its own.
        connect(optPurgeDays[i], &QRadioButton::clicked, this, [this, i] { optPurgeDays_Click(int(i)); });
    }
    txtPurgeDays = named<QLineEdit>(eod, "txtPurgeDays");
    txtPurgeDays->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtPurgeDays->setAccessibleName(QStringLiteral("Days of end of day quotes kept"));
    Label2 = named<plat::Label>(eod, "Label2", "days");
    Label2->setBuddy(txtPurgeDays);
    cmdOK = named<QPushButton>(eod, "cmdOK", "&Purge Now");
    chkAutoPurgeEndOfDay = named<QCheckBox>(eod, "chkAutoPurgeEndOfDay", kAutoCaption);
    placeTw(Label1, 240, 300, 5400, 255);
    placeTw(txtPurgeDays, 2280, 1365, 855, 330);
    placeTw(Label2, 3240, 1400, 600, 255);
    placeTw(cmdOK, 4200, 1335, 1335, 375);
    placeTw(chkAutoPurgeEndOfDay, 480, 2520, 5100, 300);

    // Intraday.
    Label3 = named<plat::Label>(intraday, "Label3", "Purge intraday quotes older than . . .");
    txtIntraday = named<QLineEdit>(intraday, "txtIntraday");
    txtIntraday->setAlignment(Qt::AlignCenter);
    txtIntraday->setAccessibleName(QStringLiteral("Days of intraday quotes kept"));
    Label5 = named<plat::Label>(intraday, "Label5", "days.");
    Label5->setBuddy(txtIntraday);
    cmdIRun = named<QPushButton>(intraday, "cmdIRun", "&Purge Now");
    chkAutoPurgeIntraday = named<QCheckBox>(intraday, "chkAutoPurgeIntraday", kAutoCaption);
    placeTw(Label3, 240, 300, 5400, 255);
    placeTw(txtIntraday, 480, 720, 855, 330);
    placeTw(Label5, 1440, 755, 600, 255);
    placeTw(cmdIRun, 4200, 690, 1335, 375);
    placeTw(chkAutoPurgeIntraday, 480, 2520, 5100, 300);

    // Labelled OK: it applies the settings and then closes.
    cmdClose = named<QPushButton>(this, "cmdClose", "&OK");
    cmdClose->setDefault(true);
    cmdCancel = named<QPushButton>(this, "cmdCancel", "&Cancel");
    cmdApply = named<QPushButton>(this, "cmdApply", "&Apply");
    placeTw(SSTab1, 120, 120, 5925, 3360);
    placeTw(cmdClose, 2280, 3600, 1155, 375);
    placeTw(cmdCancel, 3585, 3600, 1155, 375);
    placeTw(cmdApply, 4890, 3600, 1155, 375);

    // Each tab has its own tab order, and the three bottom buttons follow one another.
    setTabOrder(optPurgeDays[4], txtPurgeDays);
    setTabOrder(txtPurgeDays, cmdOK);
    setTabOrder(cmdOK, chkAutoPurgeEndOfDay);
    setTabOrder(txtIntraday, cmdIRun);
    setTabOrder(cmdIRun, chkAutoPurgeIntraday);
    setTabOrder(cmdClose, cmdCancel);
    setTabOrder(cmdCancel, cmdApply);

    // textChanged also fires on setText, so the options follow both typed and code changes.
    connect(txtPurgeDays, &QLineEdit::textChanged, this, [this] { txtPurgeDays_Change(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdIRun, &QPushButton::clicked, this, [this] { cmdIRun_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    // The new index from the signal is not used; SSTab1_Click gets the tab before the change, kept
    // in currentTab_.
    connect(SSTab1, &QTabWidget::currentChanged, this, [this](int) { SSTab1_Click(currentTab_); });
    setCancelButton(cmdCancel);
    // Watched so that the day box is checked when left.
    txtPurgeDays->installEventFilter(this);
}

void frmPurgeHistory::Form_Load()
{
    const QSize scr = screenTwips();
    const int w = 6165, h = 4080;
    setFixedSize(plat::twipsToPx(w), plat::twipsToPx(h));
    // Centred on the screen, worked out in twips.
    move(plat::twipsToPx((scr.width() - w) / 2), plat::twipsToPx((scr.height() - h) / 2));
    showView(PurgeViewFromSettings(ReadPurgeSettings()));
}

void frmPurgeHistory::Form_Unload(bool& cancel)
{
    // Outside a purge the window closes normally.
    if (!purging_) return;
    // The purge runs inside this window's call stack, so closing now is refused.
    cancel = true;
    // The program's end asked the purge to stop; the window goes once it has.
    if (ProgramEnding()) unloadAfterPurge_ = true;
}

void frmPurgeHistory::runPurge(const std::function<void()>& purge)
{
    // Message boxes inside a purge run the event loop, so a second click could reach here.
    if (purging_) return;
    purging_ = true;
    // What could start another purge, end the window under this one, or take typing
    // meant for the window's keys (Alt+P with the buttons off) goes off meanwhile.
    const std::array<QWidget*, 7> off{cmdOK, cmdIRun, cmdClose, cmdCancel, cmdApply, txtPurgeDays, txtIntraday};
    // The focus leaves a control as it goes off; it comes back afterwards unless
    // the user has moved it meanwhile.
    const QPointer<QWidget> had = focusWidget();
    for (QWidget* w : off) w->setEnabled(false);
    // Turning off the control that had the focus moves the focus somewhere else.
    const bool focusMoved = had && !had->isEnabled();
    const QPointer<QWidget> movedTo = focusMoved ? focusWidget() : nullptr;
    // Done's destructor runs on every way out of purge(), exceptions included; it is declared
    // after the locals it refers to, so it is destroyed before them.
    struct Done {
        frmPurgeHistory* w;
        const std::array<QWidget*, 7>& controls;
        bool focusMoved;
        const QPointer<QWidget>& had;
        const QPointer<QWidget>& movedTo;
        ~Done()
        {
            // Cleared before the unload below, so Form_Unload lets the window go.
            w->purging_ = false;
            for (QWidget* c : controls) c->setEnabled(true);
            // The focus returns only if it is still where turning controls off sent it.
            if (focusMoved && had && w->focusWidget() == movedTo.data()) had->setFocus(Qt::OtherFocusReason);
            // A close asked for at program end during the purge happens now.
            if (w->unloadAfterPurge_) plat::Forms::unload(w);
        }
    } done{this, off, focusMoved, had, movedTo};
    purge();
}

bool frmPurgeHistory::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == txtPurgeDays && e->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        // A box being hidden by a change of tab has been checked as the focus left it;
        // the tab change itself refuses what the box holds. A box put off while a
        // purge runs is not left by the user.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && txtPurgeDays->isVisible()
            && txtPurgeDays->isEnabled())
            txtPurgeDays_LostFocus();
    }
    return plat::Form::eventFilter(watched, e);
}

void frmPurgeHistory::showView(const PurgeView& v)
{
    // setText ticks the matching option through txtPurgeDays_Change; tickOption then applies the
    // view's own option.
    txtPurgeDays->setText(v.dayBox);
    tickOption(v.option);
    chkAutoPurgeEndOfDay->setChecked(v.autoEndOfDay);
    txtIntraday->setText(v.intradayBox);
    chkAutoPurgeIntraday->setChecked(v.autoIntraday);
}

PurgeView frmPurgeHistory::view() const
{
    PurgeView v;
    // The first ticked option wins; with none ticked v.option keeps its default.
    for (size_t i = 0; i < optPurgeDays.size(); ++i)
        if (optPurgeDays[i]->isChecked()) {
            v.option = int(i);
            break;
        }
    v.dayBox = txtPurgeDays->text();
    v.autoEndOfDay = chkAutoPurgeEndOfDay->isChecked();
    v.intradayBox = txtIntraday->text();
    v.autoIntraday = chkAutoPurgeIntraday->isChecked();
    return v;
}

void frmPurgeHistory::tickOption(int index)
{
    // An index that matches no option unticks all five.
    for (size_t i = 0; i < optPurgeDays.size(); ++i) optPurgeDays[i]->setChecked(int(i) == index);
}

void frmPurgeHistory::optPurgeDays_Click(int index)
{
    // The options are not exclusive, so a click can untick one; tickOption ticks it again.
    txtPurgeDays->setText(QString::number(kPurgeOptionDays[size_t(index)]));
    tickOption(index);
}

void frmPurgeHistory::txtPurgeDays_Change()
{
    // The ticked option always names the number in the box, or none is ticked.
    tickOption(PurgeOptionFor(txtPurgeDays->text()));
}

void frmPurgeHistory::txtPurgeDays_LostFocus()
{
    // ValidateEdit checks the box as an integer; the text is set only when it changed, which
    // avoids another change event.
    const QString checked = ValidateEdit(txtPurgeDays, EditInteger);
    if (checked != txtPurgeDays->text()) txtPurgeDays->setText(checked);
}

void frmPurgeHistory::refuse(QLineEdit* box)
{
    // A box whose leave check has just failed has had its message.
    if (!gEditFailed) plat::msgBox(PurgeDaysRefusal(), plat::vbExclamation, kPurgeTitle);
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
}

bool frmPurgeHistory::cmdApply_Click()
{
    const PurgeView v = view();
    // The end-of-day days are checked first, then the whole view; the first failure's box gets the
    // focus and nothing is written.
    if (!EndOfDayDays(v)) {
        refuse(txtPurgeDays);
        return false;
    }
    if (!PurgeViewStorable(v)) {
        refuse(txtIntraday);
        return false;
    }
    WritePurgeSettings(PurgeSettingsFromView(v));
    return true;
}

void frmPurgeHistory::SSTab1_Click(int previousTab)
{
    const int now = SSTab1->currentIndex();
    // Reselecting the current tab does nothing.
    if (now == previousTab) return;
    if (!PurgeViewStorable(view())) {
        // The refused box's tab stays in front, so that it can be corrected.
        {
            // Blocked so that going back does not call this handler again.
            QSignalBlocker quiet(SSTab1);
            SSTab1->setCurrentIndex(previousTab);
        }
        // Apply fails again here and shows the message, with the focus on the bad box.
        cmdApply_Click();
        return;
    }
    // Updated only when a change is accepted.
    currentTab_ = now;
    // Each accepted tab change also stores the settings.
    cmdApply_Click();
}

void frmPurgeHistory::cmdClose_Click()
{
    // The window closes only if Apply has stored the settings.
    if (cmdApply_Click()) plat::Forms::unload(this);
}

// Closes without writing; settings stored by tab changes stay stored.
void frmPurgeHistory::cmdCancel_Click() { plat::Forms::unload(this); }

void frmPurgeHistory::cmdOK_Click()
{
    if (purging_) return;
    const auto days = EndOfDayDays(view());
    if (!days) {
        refuse(txtPurgeDays);
        return;
    }
    // Two Yes answers are needed before anything is deleted.
    if (!yes(QStringLiteral("Are you sure you want to purge history?"))) return;
    if (!yes(QStringLiteral("Purging history is can not be undone.  Are you sure you want to purge history?"))) return;
    const QDate cutoff = EndOfDayPurgeCutoff(plat::today(), *days);
    // Capturing by reference works because runPurge calls the lambda before returning.
    runPurge([&] {
        try {
            // Rows of Detail dated before the cutoff are purged; the day count is passed along.
            PurgeRecords(QStringLiteral("SELECT * from Detail WHERE Transaction_date < ?"), {cutoff}, *days);
        } catch (const plat::DbError& e) {
            plat::msgBox(QStringLiteral("The end of day history could not be purged: ") + e.description,
                         plat::vbCritical, gAppName);
        }
    });
}

void frmPurgeHistory::cmdIRun_Click()
{
    if (purging_) return;
    const QString typed = txtIntraday->text();
    // An empty box does nothing, without a message.
    if (typed.isEmpty()) return;
    const auto days = PurgeDayNumber(typed);
    if (!days) {
        refuse(txtIntraday);
        return;
    }
    const QString t = QString::number(*days);
    // Above five days an extra question is asked; for 7 it asks about keeping 7 days.
    if (*days > kIntradayDaysAdvised &&
        !yes(QStringLiteral("Intraday quotes require a lot of disk space.  Keeping the number of days to 5 or less is "
                            "recommended. Are you sure you want to keep ") +
             t + QStringLiteral(" days of intraday quotes?")))
        return;
    // By the calendar's weekday, as the start-up purge counts it.
    const QDate cutoff = IntradayCutoff(plat::today(), *days);
    if (!yes(QStringLiteral("Are you sure you want to purge intraday data older than ") + t + QStringLiteral(" days?")))
        return;
    runPurge([&] {
        // Empty means the program's end stopped the purge.
        std::optional<qint64> deleted;
        try {
            deleted = PurgeIntradayRecords(cutoff);
        } catch (const plat::DbError& e) {
            plat::msgBox(QStringLiteral("The intraday quotes could not be purged: ") + e.description,
                         plat::vbCritical, gAppName);
            return;
        }
        // Stopped by the program's end: the window closes without a message.
        if (!deleted) return;
        // Shown only after a purge that ran to its end.
        plat::msgBox(QStringLiteral("Intraday purge complete."), plat::vbInformation, gAppName);
    });
}

} // namespace rk
