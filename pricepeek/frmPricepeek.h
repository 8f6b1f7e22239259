#pragma once
// The quick-quote window: a symbol, a quote source and Get Quote. A source whose
// name holds "Yahoo" is asked by the window's own request to the delayed quote
// service of its region; any other is a broker, asked through the realtime
// component in single mode, which answers through General\Hold.
#include "pricepeek/basPricepeek.h"
#include "platform/Components.h"
#include "platform/Forms.h"
#include "platform/Transfer.h"
#include <QString>
#include <QStringList>
#include <QTimer>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pricepeek {

// What the window is given by its program (tests give their own).
struct PricepeekSetup {
    QString appName;            // settings application name
    QString appPath;            // installation folder, ending in "/"
    QString commandLine;        // the symbol the program was started with, or empty
    plat::ComObject quoter;     // the realtime component (its creator deletes it); empty when it could not be created
    int connectTimeoutMs = 15000;
    int requestTimeoutMs = 60000;
    int handOffIntervalMs = 100;   // 0: the hand-off timer does not run (tests tick it)
};

class frmPricepeek : public plat::Form {
    Q_OBJECT
public:
    // The largest delayed-quote answer taken, in bytes; a longer one gets the
    // window's no-quote message.
    static constexpr qint64 kMaxQuoteAnswer = 64 * 1024;

    explicit frmPricepeek(PricepeekSetup setup);
    ~frmPricepeek() override;

    void Form_Load() override;
    void Form_Unload(bool& cancel) override;

    void cmdPricepeek_Click();
    void cmdCancel_Click();
    void cmbSource_Click(int index);
    void Timer1_Timer();
    // The running copy was asked to the front: the hand-off is read at once.
    void Activate();

    bool busy() const { return busy_; }
    const QStringList& sourceNames() const { return mSourceName; }
    const QStringList& sourceFiles() const { return mSourceFile; }
    QuotePanel panel() const;

    QLineEdit* txtTicker{};
    QPushButton* cmdPricepeek{};
    QGroupBox* Frame2{};
    QComboBox* cmbSource{};
    QGroupBox* fraQuote{};
    QPushButton* cmdCancel{};
    QLabel *lblSymbol{}, *lblTime{}, *lblQuote{}, *lblChange{}, *lblChangePercent{}, *lblOpen{}, *lblBid{},
        *lblAsk{}, *lblVolume{}, *lblHigh{}, *lblLow{}, *lblTicks{};
    QTimer Timer1;
    QTimer Timer2;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void setBusy(bool on);
    void Stop();
    void DelayedQuote(const QString& symbol);
    void BrokerQuote(const QString& symbol);
    void showPanel(const QuotePanel& p);
    void txtTicker_Change();
    void noQuote(const QString& message);
    QString setting(const QString& section, const QString& key) const;
    void save(const QString& section, const QString& key, const QString& value) const;

    PricepeekSetup setup_;
    QString mPendingSymbol;
    QStringList mSourceName;
    QStringList mSourceFile;
    int mSourceIndex = -1;   // the source of the last broker quote; -1 before the first
    QString mHeldQuote;
    QString mQuoteReply;
    plat::Transfer Inet1;
    bool busy_ = false;
    bool inQuote_ = false;    // a Get Quote handling has not returned yet
    bool stopped_ = false;    // Stop was pressed during the running quote
    bool closePending_ = false;
    bool cursorSet_ = false;
};

// The single-instance title of Pricepeek for the settings folder in use.
QString InstanceTitle();

} // namespace pricepeek
