#pragma once
// The chart viewer's one window, "Historical Chart": the online chart of a symbol or
// an index for a period, light or dark, fetched from the quick-chart service and
// printed on request.
#include "platform/Events.h"
#include "platform/Forms.h"
#include "platform/Transfer.h"
#include <QImage>
#include <QString>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTextBrowser;
class QTimer;

namespace charts {

class frmChart : public plat::Form {
    Q_OBJECT
public:
    struct Options {
        QString commandLine;      // the program's arguments joined by blanks
        QString installFolder;    // services.ini and pleasewait.html; the program's folder when empty
        int startDelayMs = 1000;  // the start-up fetch's delay after the load
    };
    explicit frmChart(Options options);
    ~frmChart() override;

    void Form_Load() override;
    void Form_Unload(bool& cancel) override;

    // The chart image's largest size, in bytes.
    static constexpr qint64 kMaxImageBytes = 5 * 1024 * 1024;
    // How often the window handles its events while a transfer runs, in ms.
    static constexpr int kYieldMs = 10;

    QString mAppName;
    QString mAppPath;
    bool ChartStopped = false;

    QLabel* lblSymbol = nullptr;
    QComboBox* cmbSymbol = nullptr;
    QLabel* lblIndex = nullptr;
    QComboBox* cmbIndex = nullptr;
    QLabel* lblPeriod = nullptr;
    QComboBox* cmbPeriod = nullptr;
    QPushButton* cmdChart = nullptr;
    QCheckBox* chkPrinterFriendly = nullptr;
    QPushButton* cmdPrint = nullptr;
    QPushButton* cmdStop = nullptr;
    QPushButton* cmdClose = nullptr;
    // In place of the browser control: the placeholder page and the chart image.
    QStackedWidget* WebBrowser1 = nullptr;
    QTextBrowser* pageWait = nullptr;
    QLabel* imgChart = nullptr;
    QTimer* Timer1 = nullptr;

    bool fetching() const { return fetching_; }
    // The chart shown (null when none).
    const QImage& chart() const { return chart_; }
    // The address the last chart image was fetched from.
    const QString& imageAddress() const { return imageAddress_; }

    void cmdChart_Click();
    void cmdStop_Click();
    void cmdPrint_Click();
    void cmdClose_Click();
    void chkPrinterFriendly_Click();
    void Timer1_Timer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FetchQuickChart();
    void fetchFailed();
    bool fetchBody(const QString& url, qint64 maxBytes, QByteArray& body);
    void showPlaceholder();
    void showFetching();
    void showChart(const QImage& image);
    void fetchStarts();
    void fetchEnded();
    void setTabOrderIndexFirst(bool indexFirst);
    void boxChosen(QComboBox* chosen, QComboBox* other);

    Options options_;
    plat::Transfer Inet1;
    bool fetching_ = false;
    bool closePending_ = false;
    bool placeholderRead_ = false;
    // Get Chart's fetch as the window shows it (the placeholder, Stop on, Print and
    // Close off): put up before the window next handles events, so a chart that
    // arrives sooner changes and repaints nothing else.
    bool fetchingShown_ = true;
    QImage chart_;
    QString imageAddress_;
    std::optional<plat::BusyCursor> loadBusy_;
};

} // namespace charts
