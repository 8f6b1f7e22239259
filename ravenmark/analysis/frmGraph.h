#pragma once
// The chart window: one chart drawn from the database, either a ticker's daily
// closes or one polled day of a symbol or a market index, with a symbol box for
// charting another symbol, a day box in intraday mode, Print and Close. A top-level
// window of its own. Opened through OpenChartWindow, which hands it the request; the
// reading and the working out live in fncUpdateGraph, fncUpdateIntradayGraph and
// fncChartWindow, the window only shows what they return.
#include "platform/Forms.h"
#include "ravenmark/analysis/ChartRequest.h"
#include "ravenmark/analysis/fncUpdateGraph.h"
#include "ravenmark/analysis/fncUpdateIntradayGraph.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

class QCategoryAxis;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QToolButton;
class QValueAxis;

namespace rk {

class frmGraph : public plat::Form {
    Q_OBJECT
public:
    frmGraph();

    // The load step for a request: hourglass, one yield to the window system, the
    // window's place and size, the symbol box, then the historical chart, or the day
    // box with the day chosen for the request (which draws it). False when the window
    // is not to stay open: a historical chart with too little history and nothing to
    // keep on show, unless the user took the online viewer instead.
    bool LoadChart(const ChartRequest& request);

    // The steps of the load, each on its own so that they can be timed.
    void PlaceWindow();
    void FillSymbolBox();   // from Watch, without the system rows
    void FillDayBox();      // the polled days, newest first
    // Chooses the day for the request (which draws it at once); none when no day fits.
    void PreselectDay();

    // What the historical or intraday procedure does: reads the rows of the symbol
    // that the current request names, and draws them, or shows the message and puts
    // the symbol box back. Errors are reported in a box titled "Chart".
    enum class DrawResult { Drawn, Nothing, Reported, ViewerStarted, Failed };
    DrawResult UpdateGraph();
    DrawResult UpdateIntradayGraph();

    // Shows already-read chart data: one series filled at once, the value axis with
    // its range, the date or time labels at their rows, the title. No reading.
    void draw(const HistoricalChartData& data);
    void draw(const IntradayChart& chart);

    ChartMode mode() const { return mode_; }
    // The chart's title as shown (also the "title" property of graph1).
    QString chartTitle() const { return title_; }
    // The chart control, for painting and for reading what it shows.
    QChartView* chartView() const { return graph1; }
    QChart* chart() const { return chart_; }
    QLineSeries* series() const { return series_; }
    QValueAxis* valueAxis() const { return axisY_; }
    QCategoryAxis* labelAxis() const { return axisX_; }
    // The day the day box shows, or an invalid date.
    QDate chosenDay() const;

    // Events.
    void cmbIntraday_Click();
    void cmbSymbols_Click();
    // Enter in the symbol box: capitals, draw, the focus back in the box.
    void cmbSymbols_Enter();
    void cmdPrint_Click();
    void cmdCancel_Click();

    // Controls.
    QChartView* graph1 = nullptr;
    QToolButton* cmdPrint = nullptr;
    QLabel* lblIntraday = nullptr;
    QComboBox* cmbIntraday = nullptr;
    QComboBox* cmbSymbols = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* cmdCancel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The axes, labels and title of a series already filled with `rows` points.
    void drawSeries(const QString& title, size_t rows, const std::vector<QString>& labels, double axisMin,
                    double axisMax);
    void reportFailure(const QString& text);
    void setSymbolBoxText(const QString& text);

    ChartMode mode_ = ChartMode::Historical;
    // What the next drawing charts: the opener's request for the first one, then the
    // symbol box (ChartOrigin::ChartWindow).
    ChartRequest request_;
    QString title_;
    bool charted_ = false;   // a chart is on show
    QChart* chart_ = nullptr;
    QLineSeries* series_ = nullptr;
    QValueAxis* axisY_ = nullptr;
    QCategoryAxis* axisX_ = nullptr;
};

// The first chart window of a run would pay once for what every later one finds
// ready: the chart classes and their theme, the chart's fonts, the first paint of a
// chart. WarmUpCharts pays it beforehand, drawing a hidden chart like the window's
// once and dropping it; a second call does nothing. The program has it done at idle
// once its main window has painted (ScheduleChartWarmUp with the main window), so
// that the main window's own first paint does not wait for it.
void WarmUpCharts();
void ScheduleChartWarmUp(QWidget* afterFirstPaintOf);
bool ChartsWarmedUp();
// The benchmark of the first chart window measures it without the warm-up too.
void SetChartWarmUpEnabled(bool on);

} // namespace rk
