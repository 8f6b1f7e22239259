#include "marquelle/frmTicker.h"
#include "marquelle/AppBar.h"
#include "marquelle/Marquelle.h"
#include "marquelle/TickerText.h"
#include "platform/PlainText.h"
#include "platform/Database.h"
#include "platform/Prompter.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "platform/Twips.h"
#include "platform/WaitingOpen.h"
#include <QAction>
#include <QCursor>
#include <QLoggingCategory>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSystemTrayIcon>
#include <chrono>

namespace mq {
namespace {

// Each scroll tick's time on the steady clock in microseconds, when asked for
// (QT_LOGGING_RULES="ravenmark.ticker.debug=true"): the live benchmark reads them.
Q_LOGGING_CATEGORY(lcTick, "ravenmark.ticker", QtInfoMsg)

constexpr char kTitle[] = "Ravenmark Ticker";
constexpr char kProgram[] = "Marquelle";
constexpr int kSlowMs = 300;
constexpr int kModerateMs = 150;
constexpr int kFastMs = 75;
constexpr int kPollTickMs = 60000;
constexpr int kSyncTicks = 15;
const char* const kExchanges[] = {"U.S.", "Canada", "London", "Australia"};

// A whole-number setting that is not a number reads as if it were empty.
QString numberOrEmpty(const QString& v) { return WholeNumber(v) ? v : QString(); }

QIcon trayPicture()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::black);
    QPainter p(&pm);
    p.setPen(QColor(0, 0xC0, 0));
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("R"));
    return QIcon(pm);
}

} // namespace

frmTicker::frmTicker() : plat::Form("frmTicker")
{
    setWindowTitle(kTitle);
    // Until the desktop bar takes it over at load (its flags, place and size), the
    // strip is a frameless tool window above the others, with no taskbar button.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    resize(plat::twipsToPx(11910), plat::twipsToPx(240));

    lblTicker_ = new plat::Label(this);
    lblTicker_->setObjectName("lblTicker");
    lblTicker_->setGeometry(0, 0, plat::twipsToPx(11895), plat::twipsToPx(255));
    lblTicker_->setAutoFillBackground(true);
    QPalette pal = lblTicker_->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, QColor(0, 0xC0, 0));
    lblTicker_->setPalette(pal);
    // "Courier" 9.75 point: a fixed-pitch face, 13 pixels at 96 dots per inch.
    QFont f(QStringLiteral("Liberation Mono"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(13);
    lblTicker_->setFont(f);
    // A screen reader reads the quotes the strip shows (the label's own text); what
    // the strip is, it tells as the label's description.
    lblTicker_->setAccessibleDescription(kTitle);
    lblTicker_->installEventFilter(this);

    buildMenu();

    timer1_.setInterval(0);
    timer2_.setInterval(0);
    connect(&timer1_, &QTimer::timeout, this, &frmTicker::Timer1_Timer);
    connect(&timer2_, &QTimer::timeout, this, &frmTicker::timer2_timer);
}

frmTicker::~frmTicker()
{
    delete tray_;
    delete mQuoteRefresher_.object();
}

// The desktop bar: attached at load, floating at the strip's place, docking at the
// top or the bottom edge (never left or right); detached when the window unloads.
void frmTicker::attachDesktopBar()
{
    if (mAppBar_) return;
    mAppBar_ = new mq::TAppBar(this);
    mAppBar_->setSizable(false);
    mAppBar_->Extends(this);
    mAppBar_->setAlwaysOnTop(true);
    mAppBar_->setAutoHide(false);
    mAppBar_->setAnimate(true);
    mAppBar_->SetAppBarState(mq::abeFloat);
    mAppBar_->setFloatMaxWidth(600);
    mAppBar_->setFloatMaxHeight(200);
    mAppBar_->setAllowedEdges(mAppBar_->AllowedEdges() & ~mq::abaLeft & ~mq::abaRight);
}

void frmTicker::Form_Resize()
{
    if (lblTicker_) lblTicker_->setGeometry(rect());
}

void frmTicker::detachDesktopBar()
{
    if (mAppBar_) mAppBar_->Detach();
}

void frmTicker::buildMenu()
{
    mnuRKTOptions_ = new QMenu(QStringLiteral("Ravenmark Ticker Options"), this);
    mnuRKTOptions_->setObjectName("mnuRKTOptions");
    auto add = [](QMenu* m, const QString& name, const QString& caption, bool checkable) {
        QAction* a = m->addAction(caption);
        a->setObjectName(name);
        a->setCheckable(checkable);
        return a;
    };
    connect(add(mnuRKTOptions_, "mnuRealtimeOnly", "Realtime quotes only", true), &QAction::triggered, this,
            &frmTicker::mnurealtimeonly_click);
    connect(add(mnuRKTOptions_, "mnuWatchActive", "Watch Active", true), &QAction::triggered, this,
            &frmTicker::mnuWatchActive_Click);
    QMenu* freq = mnuRKTOptions_->addMenu(QStringLiteral("Watch Frequency"));
    freq->setObjectName("mnuWatchFrequencyMenu");
    freq->menuAction()->setObjectName("mnuWatchFrequency");
    QAction* x = add(freq, "mnuX", "", true);
    x->setVisible(false);
    QAction* sep0 = freq->addSeparator();
    sep0->setObjectName("sep0");
    sep0->setVisible(false);
    connect(add(freq, "mnu5", "  5 Minutes", true), &QAction::triggered, this, &frmTicker::mnu5_Click);
    connect(add(freq, "mnu10", "10 Minutes", true), &QAction::triggered, this, &frmTicker::mnu10_Click);
    connect(add(freq, "mnu15", "15 Minutes", true), &QAction::triggered, this, &frmTicker::mnu15_Click);
    // mnuX has no action: choosing it keeps its tick.
    connect(x, &QAction::triggered, x, [x] { x->setChecked(true); });
    QMenu* speed = mnuRKTOptions_->addMenu(QStringLiteral("Scroll Speed"));
    speed->setObjectName("mnuScrollSpeedMenu");
    speed->menuAction()->setObjectName("mnuScrollSpeed");
    connect(add(speed, "mnuSlow", "Slow", true), &QAction::triggered, this, &frmTicker::mnuSlow_Click);
    connect(add(speed, "mnuModerate", "Moderate", true), &QAction::triggered, this, &frmTicker::mnuModerate_Click);
    connect(add(speed, "mnuFast", "Fast", true), &QAction::triggered, this, &frmTicker::mnuFast_Click);
    mnuRKTOptions_->addSeparator()->setObjectName("sep1");
    connect(add(mnuRKTOptions_, "mnuGLB", "Ravenmark", false), &QAction::triggered, this, &frmTicker::mnuGLB_Click);
    mnuRKTOptions_->addSeparator()->setObjectName("sep2");
    connect(add(mnuRKTOptions_, "mnuExit", "Exit", false), &QAction::triggered, this, &frmTicker::mnuExit_Click);
    item("mnuSlow")->setChecked(true);
}

QAction* frmTicker::item(const QString& name) const
{
    for (QAction* a : mnuRKTOptions_->findChildren<QAction*>())
        if (a->objectName() == name) return a;
    for (QMenu* m : mnuRKTOptions_->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            if (a->objectName() == name) return a;
    for (QAction* a : mnuRKTOptions_->actions())
        if (a->objectName() == name) return a;
    return nullptr;
}

QString frmTicker::setting(const QString& section, const QString& key) const
{
    return plat::Settings::read(mAppName_, section, key);
}

void frmTicker::saveSetting(const QString& section, const QString& key, const QString& value) const
{
    plat::Settings::write(mAppName_, section, key, value);
}

void frmTicker::Form_Load()
{
    if (!loadSteps()) {
        ended_ = true;
        timer1_.stop();
        timer2_.stop();
        if (tray_) tray_->hide();
    }
}

bool frmTicker::loadSteps()
{
    // 1-2. Counters, the program's title, the settings name.
    minuteCount_ = 0;
    syncCount_ = 0;
    plat::setApplicationTitle(kProgram);
    mAppName_ = plat::Settings::chooseAppName();

    // 3-5. The running flag and the previous copy: another copy runs while a live
    // process holds the ticker's lock.
    const QString active = numberOrEmpty(setting("General", "RKTActive"));
    item("mnuRealtimeOnly")->setChecked(!setting("General", "RTOnlyTicker").isEmpty() &&
                                        setting("General", "RTOnlyTicker") != QLatin1String("0"));
    ownLock_ = std::make_unique<plat::SingleInstance>(plat::instanceTitleFor(kProgram));
    const PreviousCopy pc = PreviousCopyFor(ownLock_->anotherCopyRuns(), active);
    for (const QString& v : pc.writes) saveSetting("General", "RKTActive", v);
    if (pc.end != PreviousCopy::None) {
        ownLock_.reset();
        plat::msgBox(pc.end == PreviousCopy::AlreadyRunning ? kAlreadyRunning : kAbnormalEnd, plat::vbOKOnly, kTitle);
        EndProgram(0);
        return false;
    }
    // From here an end clears the running flag again.
    auto fail = [this](const QString& text, int style) {
        saveSetting("General", "RKTActive", "0");
        ownLock_.reset();
        plat::msgBox(text, style, kProgram);
        EndProgram(1);
        return false;
    };

    // 6. The installation folder, which only the main program writes.
    mAppPath_ = setting("General", "AppPath");
    if (mAppPath_.isEmpty()) return fail(kNoAppPath, plat::vbOKOnly);
    if (!mAppPath_.endsWith('/')) mAppPath_ += '/';

    // 7. The tray icon: shown where the desktop has a tray; without one the strip's
    // right click still opens the menu.
    tray_ = new QSystemTrayIcon(trayPicture());
    tray_->setToolTip(kTitle);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason) {
        popupMenu(QCursor::pos());
    });
    if (QSystemTrayIcon::isSystemTrayAvailable()) tray_->show();

    // 8-9. The desktop bar, floating at the strip's place (the bar keeps the place
    // the window has when it is attached).
    move(plat::twipsToPx(500), plat::twipsToPx(2900));
    attachDesktopBar();

    // 10-11. No cancel pending; the quote component.
    saveSetting("General", "XferCtrl", "0");
    mQuoteRefresher_ = plat::createObject("Pollwright.Pwright");
    if (mQuoteRefresher_.isNothing())
        return fail(QStringLiteral("The quote component Pollwright (Pollwright.Pwright) cannot be created from %1.")
                        .arg(plat::componentsFolder()),
                    plat::vbCritical | plat::vbOKOnly);

    // 12-13. Poll frequency and polling on or off.
    QString freq = numberOrEmpty(setting("General", "WatchFrequency"));
    if (freq.isEmpty()) {
        saveSetting("General", "WatchFrequency", "0");
        freq = "0";
    }
    pollMinutes_ = WholeNumber(freq).value_or(0);
    syncFrequencyItems();
    QString watch = numberOrEmpty(setting("General", "WatchActive"));
    if (watch.isEmpty()) {
        saveSetting("General", "WatchActive", "0");
        watch = "0";
    }
    watchActive_ = WholeNumber(watch).value_or(0);
    syncWatchActiveItems();

    // 14. The scroll tick at the Slow interval, the poll tick every minute.
    timer1_.setInterval(kSlowMs);
    timer2_.setInterval(kPollTickMs);

    // 15. The shared database, kept open for the whole run. While another program
    // holds the file the open waits for it, the ticker's window live meanwhile.
    mDataPath_ = mAppPath_ + "data/";
    const QString dbFile = mDataPath_ + "Glimmerbay.db";
    try {
        // An end of the program (SIGTERM, SIGINT) ends the wait.
        mDatabase_ = plat::openWaiting(dbFile, [] { return !ProgramEnded(); });
    } catch (const plat::DbError& e) {
        if (ProgramEnded()) {
            saveSetting("General", "RKTActive", "0");
            ownLock_.reset();
            return false;
        }
        return fail(QStringLiteral("The database %1 cannot be opened: %2").arg(dbFile, e.description),
                    plat::vbCritical | plat::vbOKOnly);
    }

    // 16.
    scrollStart_ = 1;
    if (!ManualTicks()) {
        timer1_.start();
        timer2_.start();
    }
    running_ = true;
    return true;
}

void frmTicker::syncFrequencyItems()
{
    const int f = pollMinutes_;
    const bool fixed = f == 5 || f == 10 || f == 15;
    item("mnu5")->setChecked(f == 5);
    item("mnu10")->setChecked(f == 10);
    item("mnu15")->setChecked(f == 15);
    QAction* x = item("mnuX");
    if (!fixed) x->setText(OtherFrequencyCaption(f));
    x->setChecked(!fixed);
    x->setVisible(!fixed);
    item("sep0")->setVisible(!fixed);
}

void frmTicker::syncWatchActiveItems()
{
    item("mnuWatchActive")->setChecked(watchActive_ == 1);
    item("mnuWatchFrequency")->setEnabled(watchActive_ == 1);
}

void frmTicker::Timer1_Timer()
{
    if (ended_ || !mDatabase_) return;
    qCDebug(lcTick, "tick %lld",
            qlonglong(std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now().time_since_epoch()).count()));
    // 1. Every 15 ticks the polling settings again, as the main program may have
    // changed them.
    if (++syncCount_ >= kSyncTicks) {
        watchActive_ = WholeNumber(setting("General", "WatchActive")).value_or(0);
        pollMinutes_ = WholeNumber(setting("General", "WatchFrequency")).value_or(0);
        syncFrequencyItems();
        item("mnuWatchActive")->setChecked(watchActive_ == 1);
        item("mnuWatchFrequency")->setEnabled(watchActive_ != 0);
        syncCount_ = 0;
    }
    // 2-5. The text, one character further.
    refreshText();
    const ScrollStep step = StepScroll(scrollStart_, int(tickerText_.size()));
    lblTicker_->setText(ShownPart(tickerText_, step.shownFrom));
    scrollStart_ = step.next;
}

void frmTicker::refreshText()
{
    try {
        qint64 version = 0;
        {
            plat::RawStatement st(*mDatabase_, "PRAGMA data_version");
            if (st.step()) version = qint64(st.number(0, 0));
        }
        const bool realtimeOnly = item("mnuRealtimeOnly")->isChecked();
        // The realtime list matters only to a realtime-only text.
        const QString realtime = realtimeOnly ? setting("Config", "RealtimeSymbols") : builtRealtimeSymbols_;
        if (built_ && version == builtDataVersion_ && realtimeOnly == builtRealtimeOnly_ &&
            realtime == builtRealtimeSymbols_)
            return;
        tickerText_ = BuildTickerText(*mDatabase_, realtimeOnly, realtime);
        ++textBuilds_;
        built_ = true;
        builtDataVersion_ = version;
        builtRealtimeOnly_ = realtimeOnly;
        builtRealtimeSymbols_ = realtime;
    } catch (const plat::DbError&) {
        // A failed read keeps the last text; the next tick tries again.
    }
}

bool frmTicker::ravenmarkRuns()
{
    if (!ravenmarkLock_) ravenmarkLock_ = std::make_unique<plat::SingleInstance>(plat::instanceTitleFor("Ravenmark"));
    return ravenmarkLock_->anotherCopyRuns(plat::SingleInstance::Probe::ReadHolder);
}

void frmTicker::timer2_timer()
{
    // No poll starts while one runs (the pass yields, so this tick comes meanwhile).
    if (ended_ || polling_ || exiting_) return;
    if (watchActive_ == 0) return;
    if (++minuteCount_ < pollMinutes_) return;
    minuteCount_ = 0;
    polling_ = true;
    for (const char* exchange : kExchanges) {
        // The main program polls while it runs: none while it runs, and a poll
        // stops before its next exchange when it has started meanwhile (or on Exit).
        if (exiting_ || ravenmarkRuns()) break;
        mQuoteRefresher_.callInt("Pollwright", {QString::fromLatin1(exchange)});
    }
    polling_ = false;
    if (exiting_) plat::Forms::unload(this);
}

void frmTicker::mnurealtimeonly_click()
{
    QAction* a = item("mnuRealtimeOnly");
    if (setting("General", "RTOnlyTicker") != QLatin1String("1")) {
        saveSetting("General", "RTOnlyTicker", "1");
        a->setChecked(true);
    } else {
        saveSetting("General", "RTOnlyTicker", "0");
        a->setChecked(false);
    }
}

void frmTicker::mnuWatchActive_Click()
{
    if (watchActive_ != 1) {
        saveSetting("General", "WatchActive", "1");
        watchActive_ = 1;
    } else {
        saveSetting("General", "WatchActive", "0");
        watchActive_ = 0;
    }
    syncWatchActiveItems();
}

void frmTicker::setFrequency(int minutes)
{
    pollMinutes_ = minutes;
    saveSetting("General", "WatchFrequency", QLatin1Char(' ') + QString::number(minutes));
    syncFrequencyItems();
}

void frmTicker::setScrollSpeed(int ms)
{
    timer1_.setInterval(ms);
    item("mnuSlow")->setChecked(ms == kSlowMs);
    item("mnuModerate")->setChecked(ms == kModerateMs);
    item("mnuFast")->setChecked(ms == kFastMs);
}

void frmTicker::mnuGLB_Click()
{
    const QString program = mAppPath_ + "ravenmark";
    if (!plat::startProgram(program))
        plat::msgBox(QStringLiteral("Ravenmark cannot be started from %1.").arg(program),
                     plat::vbExclamation | plat::vbOKOnly, kProgram);
}

void frmTicker::mnuExit_Click()
{
    if (!running_) return;
    saveSetting("General", "RKTActive", "0");
    saveSetting("General", "XferCtrl", "1");
    if (tray_) tray_->hide();
    plat::Forms::unload(this);
}

void frmTicker::Form_Unload(bool& cancel)
{
    if (ended_) return;
    if (polling_) {
        // The pass sees the cancel at its next check and returns; the poll then
        // unloads the window.
        exiting_ = true;
        saveSetting("General", "XferCtrl", "1");
        timer1_.stop();
        hide();
        cancel = true;
        return;
    }
    detachDesktopBar();
    endOfProgram();
}

void frmTicker::endOfProgram()
{
    if (ended_) return;
    ended_ = true;
    running_ = false;
    timer1_.stop();
    timer2_.stop();
    saveSetting("General", "RKTActive", "0");
    saveSetting("General", "XferCtrl", "1");
    if (mDatabase_) mDatabase_->close();
    mDatabase_.reset();
    if (tray_) tray_->hide();
    ownLock_.reset();
    EndProgram(0);
}

void frmTicker::popupMenu(const QPoint& globalPos)
{
    if (ended_) return;
    mnuRKTOptions_->popup(globalPos);
}

bool frmTicker::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == lblTicker_ && e->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::RightButton) {
            popupMenu(me->globalPosition().toPoint());
            return true;
        }
    }
    return plat::Form::eventFilter(watched, e);
}

} // namespace mq
