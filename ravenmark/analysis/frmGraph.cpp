#include "ravenmark/analysis/frmGraph.h"
#include "ravenmark/analysis/fncChartWindow.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/frmGlimmerbay.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/Events.h"
#include "platform/PlainText.h"
#include "platform/Print.h"
#include "platform/Prompter.h"
#include "platform/TwipsFace.h"
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QToolButton>
#include <QValueAxis>
#include <exception>

namespace rk {

namespace {

const QString kChartTitle = QString::fromLatin1(kChartMessageTitle);

// The print button's picture: a printer with a sheet coming out of it.
QIcon printerIcon()
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 2.5, 11, 8));            // the sheet going in
    p.setBrush(QColor(0xa0, 0xa8, 0xb0));
    p.drawRoundedRect(QRectF(2.5, 9.5, 19, 8), 2, 2);   // the body
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 14.5, 11, 7));           // the printed sheet
    p.setPen(QPen(QColor(0x30, 0x60, 0xa0), 1));
    p.drawLine(QPointF(8.5, 17.5), QPointF(15.5, 17.5));
    p.drawLine(QPointF(8.5, 19.5), QPointF(13.5, 19.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0xa0, 0x40));
    p.drawEllipse(QPointF(18.5, 12), 1, 1);        // the power light
    return QIcon(pm);
}

} // namespace

frmGraph::frmGraph() : plat::Form("frmGraph")
{
    // A top-level window with a fixed border, a minimize button and no maximize button.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle("Chart");
    // The help topic of the charts.
    setHelpContextId(12000);
    setFixedSize(plat::twipsToPx(kChartClientWidthTw), plat::twipsToPx(kChartClientHeightTw));

    chart_ = new QChart;
    chart_->legend()->hide();
    chart_->setTitleFont(plat::twipsFont(9.75, true));
    // The print button stands over the chart's lower left corner: the first row's
    // label begins right of it.
    chart_->setMargins(QMargins(32, 2, 8, 2));
    series_ = new QLineSeries(chart_);
    series_->setPen(QPen(QColor(0x1f, 0x4e, 0x9a), 1.5));
    chart_->addSeries(series_);
    axisX_ = new QCategoryAxis(chart_);
    // Each label stands at its own row; turned upright so that ten dates fit side by side.
    axisX_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axisX_->setLabelsAngle(-90);
    axisX_->setLabelsFont(plat::twipsFont());
    axisY_ = new QValueAxis(chart_);
    axisY_->setLabelFormat("%.2f");
    // Grid lines at round values between the ends the chart sets.
    axisY_->setTickType(QValueAxis::TicksDynamic);
    axisY_->setTickAnchor(0);
    axisY_->setLabelsFont(plat::twipsFont());
    chart_->addAxis(axisX_, Qt::AlignBottom);
    chart_->addAxis(axisY_, Qt::AlignLeft);
    series_->attachAxis(axisX_);
    series_->attachAxis(axisY_);
    // No scale until there is a chart to show.
    axisX_->setVisible(false);
    axisY_->setVisible(false);

    graph1 = new QChartView(chart_, this);
    graph1->setObjectName("graph1");
    graph1->setRenderHint(QPainter::Antialiasing, true);
    graph1->setProperty("title", QString());
    graph1->setAccessibleName("Chart");
    placeTw(graph1, 0, 0, 8775, 5295);

    cmdPrint = named<QToolButton>(this, "cmdPrint");
    cmdPrint->setIcon(printerIcon());
    cmdPrint->setIconSize(QSize(24, 24));
    cmdPrint->setToolTip(" Print graph ");
    cmdPrint->setAccessibleName("Print graph");
    placeTw(cmdPrint, 240, 4440, 615, 570);
    cmdPrint->raise();   // it stands over the chart's lower left corner

    lblIntraday = named<QLabel>(this, "lblIntraday", "Choose date from available intraday data");
    lblIntraday->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblIntraday->setWordWrap(true);
    placeTw(lblIntraday, 600, 5280, 1695, 495);

    cmbIntraday = named<QComboBox>(this, "cmbIntraday");
    cmbIntraday->setEditable(false);
    cmbIntraday->setAccessibleName("Choose date from available intraday data");
    placeTw(cmbIntraday, 2400, 5280, 1575, 315);
    lblIntraday->setBuddy(cmbIntraday);

    cmbSymbols = named<QComboBox>(this, "cmbSymbols");
    cmbSymbols->setEditable(true);
    cmbSymbols->setInsertPolicy(QComboBox::NoInsert);
    cmbSymbols->setCompleter(nullptr);   // what is typed stays as typed until Enter
    cmbSymbols->setAccessibleName("Symbol");
    placeTw(cmbSymbols, 4320, 5280, 1575, 315);
    cmbSymbols->installEventFilter(this);
    cmbSymbols->lineEdit()->installEventFilter(this);

    Label1 = named<QLabel>(this, "Label1", "Symbol");
    placeTw(Label1, 6000, 5280, 735, 255);
    Label1->setBuddy(cmbSymbols);

    cmdCancel = named<QPushButton>(this, "cmdCancel", "&Close");
    placeTw(cmdCancel, 7080, 5400, 1215, 330);
    setCancelButton(cmdCancel);

    connect(cmbIntraday, &QComboBox::activated, this, [this](int) { cmbIntraday_Click(); });
    connect(cmbSymbols, &QComboBox::activated, this, [this](int) { cmbSymbols_Click(); });
    connect(cmdPrint, &QToolButton::clicked, this, [this] { cmdPrint_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

// ---------------------------------------------------------------- load

bool frmGraph::LoadChart(const ChartRequest& request)
{
    request_ = request;
    mode_ = request.mode;
    bool stays = true;
    {
        plat::BusyCursor busy;
        plat::doEvents();
        PlaceWindow();
        // Each step goes on when the one before it failed.
        try {
            FillSymbolBox();
        } catch (const std::exception&) {
        }
        if (mode_ == ChartMode::Historical) {
            setWindowTitle("Historical Chart");
            lblIntraday->hide();
            cmbIntraday->hide();
            // With no chart yet there is nothing to keep on show after the message.
            stays = UpdateGraph() != DrawResult::Reported;
        } else {
            setWindowTitle("Intraday Chart");
            lblIntraday->show();
            cmbIntraday->show();
            try {
                FillDayBox();
            } catch (const std::exception&) {
            }
            PreselectDay();
        }
    }
    // From now on the window charts what its own boxes say.
    ChartRequest own;
    own.mode = mode_;
    own.origin = ChartOrigin::ChartWindow;
    request_ = own;
    return stays;
}

void frmGraph::PlaceWindow()
{
    const QScreen* s = screen();
    move(ChartWindowCorner(s ? s->geometry().size() : QSize(1024, 768)));
    setFixedSize(plat::twipsToPx(kChartClientWidthTw), plat::twipsToPx(kChartClientHeightTw));
}

void frmGraph::FillSymbolBox()
{
    const QString typed = cmbSymbols->currentText();
    cmbSymbols->clear();
    if (!gDB) return;
    cmbSymbols->addItems(ChartSymbols(*gDB));
    // Filling the list leaves the box's text as it was.
    cmbSymbols->setCurrentIndex(-1);
    cmbSymbols->setEditText(typed);
}

void frmGraph::FillDayBox()
{
    cmbIntraday->clear();
    if (!gDB) return;
    for (const QDate& d : IntradayDays(*gDB)) cmbIntraday->addItem(IntradayDayText(d), d);
    cmbIntraday->setCurrentIndex(-1);
}

void frmGraph::PreselectDay()
{
    std::vector<QDate> days;
    days.reserve(size_t(cmbIntraday->count()));
    for (int i = 0; i < cmbIntraday->count(); ++i) days.push_back(cmbIntraday->itemData(i).toDate());
    const bool fromButton = request_.origin == ChartOrigin::IndexButton;
    const std::optional<QDate> day = PreselectIntradayDay(days, plat::today(), fromButton, request_.indexDateLabel);
    if (!day) return;
    const int i = cmbIntraday->findData(*day);
    if (i < 0) return;
    cmbIntraday->setCurrentIndex(i);
    cmbIntraday_Click();
}

QDate frmGraph::chosenDay() const
{
    return cmbIntraday->currentIndex() < 0 ? QDate() : cmbIntraday->currentData().toDate();
}

// ---------------------------------------------------------------- reading and drawing

frmGraph::DrawResult frmGraph::UpdateGraph()
{
    if (request_.origin == ChartOrigin::Other) return DrawResult::Nothing;
    const QString ticker = ChartSymbolOf(request_, cmbSymbols->currentText());
    if (ChartWritesSymbolBox(request_)) setSymbolBoxText(ticker);
    const std::optional<ChartDateRange> range =
            request_.origin == ChartOrigin::Results ? request_.range : std::optional<ChartDateRange>();
    bool london = false, australasia = false;
    if (frmGlimmerbay* m = frmGlimmerbay::instance()) {
        london = m->mnuLondon && m->mnuLondon->isChecked();
        australasia = m->mnuASX && m->mnuASX->isChecked();
    }
    HistoricalChartData data;
    try {
        if (!gDB) throw plat::DbError(plat::dbErrObjectClosed, "The database is not open.");
        data = ReadHistoricalChart(*gDB, ticker, range, london, australasia);
    } catch (const plat::DbError& e) {
        reportFailure(QString("The chart could not be read (error %1: %2).").arg(e.number).arg(e.description));
        return DrawResult::Failed;
    } catch (const std::exception& e) {
        reportFailure(QString("The chart could not be read (%1).").arg(QString::fromLocal8Bit(e.what())));
        return DrawResult::Failed;
    }
    if (data.message != ChartMessage::None) {
        const OnlineViewerAnswer answer =
                ReportTooFewRows(data.messageText, data.message == ChartMessage::TooFewRowsOfferOnline, ticker);
        // The chart on show stays with its title; the box names its symbol again.
        setSymbolBoxText(charted_ ? title_ : QString());
        return answer == OnlineViewerAnswer::Started ? DrawResult::ViewerStarted : DrawResult::Reported;
    }
    draw(data);
    return DrawResult::Drawn;
}

frmGraph::DrawResult frmGraph::UpdateIntradayGraph()
{
    const QString symbol = ChartSymbolOf(request_, cmbSymbols->currentText());
    if (ChartWritesSymbolBox(request_)) setSymbolBoxText(symbol);
    const QDate day = chosenDay();
    if (!day.isValid() || symbol.isEmpty() || cmbSymbols->currentText().isEmpty()) return DrawResult::Nothing;
    IntradayChart c;
    try {
        if (!gDB) throw plat::DbError(plat::dbErrObjectClosed, "The database is not open.");
        c = BuildIntradayChart(*gDB, symbol, day);
    } catch (const plat::DbError& e) {
        reportFailure(QString("The chart could not be read (error %1: %2).").arg(e.number).arg(e.description));
        return DrawResult::Failed;
    } catch (const std::exception& e) {
        reportFailure(QString("The chart could not be read (%1).").arg(QString::fromLocal8Bit(e.what())));
        return DrawResult::Failed;
    }
    switch (c.outcome) {
    case IntradayChart::Outcome::Nothing: return DrawResult::Nothing;
    case IntradayChart::Outcome::NotWatched:
    case IntradayChart::Outcome::NotEnoughData:
        plat::msgBox(c.message, plat::vbOKOnly | plat::vbExclamation, kChartTitle);
        // Back to the symbol of the chart on show; without one the box keeps its text.
        if (const std::optional<QString> shown = SymbolOfIntradayTitle(title_)) setSymbolBoxText(*shown);
        return DrawResult::Reported;
    case IntradayChart::Outcome::Chart: break;
    }
    draw(c);
    return DrawResult::Drawn;
}

void frmGraph::draw(const HistoricalChartData& data)
{
    const size_t n = data.closes.size();
    QList<QPointF> points;
    points.reserve(qsizetype(n));
    for (size_t i = 0; i < n; ++i) points.append(QPointF(double(i), data.closes[i]));
    series_->replace(points);
    drawSeries(data.title, n, data.labels, data.axis.min, data.axis.max);
}

void frmGraph::draw(const IntradayChart& c)
{
    const size_t n = c.points.size();
    QList<QPointF> points;
    points.reserve(qsizetype(n));
    for (size_t i = 0; i < n; ++i) points.append(QPointF(double(i), c.points[i].price));
    series_->replace(points);
    drawSeries(c.title, n, c.labels, c.axisMin, c.axisMax);
}

void frmGraph::drawSeries(const QString& title, size_t rows, const std::vector<QString>& labels, double axisMin,
                          double axisMax)
{
    axisY_->setRange(axisMin, axisMax);
    axisY_->setTickInterval(ChartTickStep(axisMax - axisMin));
    for (const QString& l : axisX_->categoriesLabels()) axisX_->remove(l);
    axisX_->setRange(0, rows > 1 ? double(rows - 1) : 1.0);
    // The axis names each label once; a label that repeats (two polls in one second)
    // gets an invisible mark so that it still stands at its own row.
    QSet<QString> used;
    for (size_t i = 0; i < labels.size() && i < rows; ++i) {
        if (labels[i].isEmpty()) continue;
        QString text = labels[i];
        while (used.contains(text)) text += QChar(0x200B);
        used.insert(text);
        axisX_->append(text, double(i));
    }
    axisX_->setVisible(true);
    axisY_->setVisible(true);
    title_ = title;
    // The chart reads its title as markup: a typed symbol shows as it was typed.
    chart_->setTitle(plat::htmlOf(title));
    graph1->setProperty("title", title);
    charted_ = true;
}

void frmGraph::reportFailure(const QString& text)
{
    plat::msgBox(text, plat::vbOKOnly | plat::vbExclamation, kChartTitle);
}

void frmGraph::setSymbolBoxText(const QString& text)
{
    if (cmbSymbols->currentText() != text) cmbSymbols->setEditText(text);
}

// ---------------------------------------------------------------- events

void frmGraph::cmbIntraday_Click()
{
    plat::BusyCursor busy;
    UpdateIntradayGraph();
}

void frmGraph::cmbSymbols_Click()
{
    if (mode_ == ChartMode::Intraday) UpdateIntradayGraph();
    else UpdateGraph();
}

void frmGraph::cmbSymbols_Enter()
{
    setSymbolBoxText(cmbSymbols->currentText().toUpper());
    cmbSymbols_Click();
    cmbSymbols->setFocus(Qt::OtherFocusReason);
}

void frmGraph::cmdPrint_Click()
{
    if (!plat::printerAvailable()) {
        plat::msgBox("There is no default printer.", plat::vbOKOnly | plat::vbExclamation, kChartTitle);
        return;
    }
    plat::printWindowImage(this, kChartTitle);
}

void frmGraph::cmdCancel_Click() { plat::Forms::unload(this); }

// ---------------------------------------------------------------- warm-up

namespace {
bool gWarmUpEnabled = true;
bool gWarmedUp = false;
} // namespace

void SetChartWarmUpEnabled(bool on) { gWarmUpEnabled = on; }

bool ChartsWarmedUp() { return gWarmedUp; }

void WarmUpCharts()
{
    if (gWarmedUp || !gWarmUpEnabled) return;
    gWarmedUp = true;
    // A chart window of its own, never shown nor registered: its chart with a title,
    // dates and times on the row axis and prices on the value axis, painted once.
    frmGraph g;
    HistoricalChartData d;
    d.title = QStringLiteral("IBM - Dec 31 2026");
    d.closes = {10.25, 12.5, 11.75, 13};
    d.labels = {QStringLiteral("12/31/2026"), QStringLiteral("10:45:30"), QString(), QString()};
    d.axis = {9.5, 13.5};
    g.draw(d);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QImage image(g.chartView()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // As a paint of the window would: the view and its viewport, through their paint events.
    static_cast<QWidget*>(g.chartView())->render(&image);
}

namespace {
// Runs the warm-up at idle after the first paint of the window it watches.
class WarmUpAfterPaint : public QObject {
public:
    explicit WarmUpAfterPaint(QWidget* w) : QObject(w) { w->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Its paint (an update request paints the whole window before it returns).
        if (e->type() == QEvent::Paint || e->type() == QEvent::UpdateRequest) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, qApp, [] { WarmUpCharts(); });
            deleteLater();
        }
        return false;
    }
};
} // namespace

void ScheduleChartWarmUp(QWidget* afterFirstPaintOf)
{
    if (gWarmedUp || !gWarmUpEnabled) return;
    if (afterFirstPaintOf) new WarmUpAfterPaint(afterFirstPaintOf);
    else QTimer::singleShot(0, qApp, [] { WarmUpCharts(); });
}

bool frmGraph::eventFilter(QObject* watched, QEvent* e)
{
    if ((watched == cmbSymbols || watched == cmbSymbols->lineEdit()) && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cmbSymbols_Enter();
            return true;
        }
    }
    return plat::Form::eventFilter(watched, e);
}

} // namespace rk
