#pragma once
// The ticker strip: one line scrolling the watched symbols' prices and changes and
// the DOW, NASDAQ and S&P500 values, read from the shared database; a popup menu
// (a right click on the strip, or any click on the tray icon); and, while the main
// program is not running, a poll of the delayed quote service through Pollwright
// every WatchFrequency minutes.
#include "platform/Components.h"
#include "platform/Forms.h"
#include "platform/Instance.h"
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;

namespace plat { class Database; }
namespace mq { class TAppBar; }

namespace mq {

class frmTicker : public plat::Form {
    Q_OBJECT
public:
    frmTicker();
    ~frmTicker() override;

    void Form_Load() override;
    void Form_Unload(bool& cancel) override;
    // The label spans the strip, floating or docked across the screen.
    void Form_Resize() override;

    // The scroll tick and the poll tick (their timers call them; tests call them
    // directly with SetManualTicksForTesting).
    void Timer1_Timer();
    void timer2_timer();

    // Menu commands.
    void mnurealtimeonly_click();
    void mnuWatchActive_Click();
    void mnu5_Click() { setFrequency(5); }
    void mnu10_Click() { setFrequency(10); }
    void mnu15_Click() { setFrequency(15); }
    void mnuSlow_Click() { setScrollSpeed(300); }
    void mnuModerate_Click() { setScrollSpeed(150); }
    void mnuFast_Click() { setScrollSpeed(75); }
    void mnuGLB_Click();
    void mnuExit_Click();

    // Pops the menu up at a point of the screen.
    void popupMenu(const QPoint& globalPos);

    // For tests and the benchmark.
    QLabel* label() const { return lblTicker_; }
    QMenu* menu() const { return mnuRKTOptions_; }
    QAction* item(const QString& name) const;
    const QString& tickerText() const { return tickerText_; }
    int scrollStart() const { return scrollStart_; }
    int scrollInterval() const { return timer1_.interval(); }
    int pollInterval() const { return timer2_.interval(); }
    bool scrollTimerActive() const { return timer1_.isActive(); }
    bool polling() const { return polling_; }
    // Loaded and running (false while the load runs, and after the end).
    bool running() const { return running_; }
    int textBuilds() const { return textBuilds_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool loadSteps();
    void attachDesktopBar();
    void detachDesktopBar();
    void buildMenu();
    void syncFrequencyItems();
    void syncWatchActiveItems();
    void setFrequency(int minutes);
    void setScrollSpeed(int ms);
    // Rebuilds the text when the database, RTOnlyTicker or RealtimeSymbols changed
    // since the last build; a failed read keeps the text as it was.
    void refreshText();
    bool ravenmarkRuns();
    QString setting(const QString& section, const QString& key) const;
    void saveSetting(const QString& section, const QString& key, const QString& value) const;
    void endOfProgram();

    QLabel* lblTicker_ = nullptr;
    QMenu* mnuRKTOptions_ = nullptr;
    QPointer<QSystemTrayIcon> tray_;
    mq::TAppBar* mAppBar_ = nullptr;   // the desktop bar, owned by the window
    QTimer timer1_;
    QTimer timer2_;

    QString mAppName_;
    QString mAppPath_;
    QString mDataPath_;
    std::shared_ptr<plat::Database> mDatabase_;
    plat::ComObject mQuoteRefresher_;
    std::unique_ptr<plat::SingleInstance> ownLock_;      // Marquelle's
    std::unique_ptr<plat::SingleInstance> ravenmarkLock_; // only read, never taken

    QString tickerText_;
    int scrollStart_ = 1;
    int pollMinutes_ = 0;
    int watchActive_ = 0;
    int minuteCount_ = 0;
    int syncCount_ = 0;

    // What the last text build was made from.
    bool built_ = false;
    qint64 builtDataVersion_ = -1;
    bool builtRealtimeOnly_ = false;
    QString builtRealtimeSymbols_;
    int textBuilds_ = 0;

    bool polling_ = false;
    bool exiting_ = false;
    bool ended_ = false;
    bool running_ = false;
};

} // namespace mq
