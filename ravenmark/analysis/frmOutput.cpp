#include "ravenmark/analysis/frmOutput.h"
#include "ravenmark/analysis/fncFindTheSwellix.h"
#include "ravenmark/analysis/frmFindTheSwellix.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/symbols/fncPropsLinks.h"
#include "ravenmark/watch/fncAddWatch.h"
#include <QGuiApplication>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace rk {

namespace {

// What the next results window lists: the result text and range of the run that
// opens it.
struct PendingResults {
    QString text;
    ChartDateRange range;
};
PendingResults& pending()
{
    static PendingResults p;
    return p;
}

// The picture of the chart button: a line of closes over days.
QIcon chartIcon()
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(3, 2, 3, 21);
    p.drawLine(3, 21, 22, 21);
    p.setPen(QPen(QColor(0, 128, 0), 2));
    const QPoint pts[] = {{5, 17}, {9, 12}, {13, 14}, {17, 7}, {21, 9}};
    p.drawPolyline(pts, 5);
    return QIcon(pm);
}

// The window is given by its outer size; its client area is that less a single
// border (4 pixels a side) and the caption bar (26 pixels).
constexpr int kOuterWidth = 8280, kOuterHeight = 3765;
constexpr int kBorderTw = 60, kCaptionTw = 390;

} // namespace

frmOutput::frmOutput() : plat::Form("frmOutput")
{
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle("Results");
    setHelpContextId(27000);

    lstResults = named<QListWidget>(this, "lstResults");
    lstResults->setAccessibleName("Results");
    QPalette face = lstResults->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    lstResults->setPalette(face);
    placeTw(lstResults, 120, 240, 7815, 2400);
    // A row chosen, by the mouse or by the keys: the list's current row, selected. (The
    // list's first row becomes current unselected when it takes the focus; that is no
    // choice.)
    const auto chosen = [this] {
        if (QListWidgetItem* row = lstResults->currentItem(); row && row->isSelected()) lstResults_Click();
    };
    connect(lstResults, &QListWidget::currentRowChanged, this, chosen);
    connect(lstResults, &QListWidget::itemSelectionChanged, this, chosen);
    connect(lstResults, &QListWidget::itemDoubleClicked, this, [this] { cmdGraph_Click(); });

    cmdGraph = named<QPushButton>(this, "cmdGraph", QString());
    cmdGraph->setIcon(chartIcon());
    cmdGraph->setIconSize(QSize(24, 24));
    cmdGraph->setToolTip("Chart");
    cmdGraph->setAccessibleName("Chart");
    placeTw(cmdGraph, 2040, 2760, 495, 495);
    cmdAddWatch = named<QPushButton>(this, "cmdAddWatch", "&Add Watch");
    placeTw(cmdAddWatch, 2760, 2880, 1215, 330);
    cmdRerun = named<QPushButton>(this, "cmdRerun", "&Rerun");
    placeTw(cmdRerun, 4080, 2880, 1215, 330);
    cmdCancel = named<QPushButton>(this, "cmdCancel", "&Close");
    placeTw(cmdCancel, 6720, 2880, 1215, 330);
    connect(cmdGraph, &QPushButton::clicked, this, [this] { cmdGraph_Click(); });
    connect(cmdAddWatch, &QPushButton::clicked, this, [this] { cmdAddWatch_Click(); });
    connect(cmdRerun, &QPushButton::clicked, this, [this] { cmdRerun_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void frmOutput::Form_Load()
{
    setFixedSize(plat::twipsToPx(kOuterWidth - 2 * kBorderTw), plat::twipsToPx(kOuterHeight - kCaptionTw - kBorderTw));
    // Beside the parameters window: below it where the screen has room, else centred.
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                          : QRect(0, 0, 1024, 768);
    QPoint at = screen.center() - QPoint(width() / 2, height() / 2);
    if (plat::Form* params = plat::Forms::find("frmFindTheSwellix"); params && params->isVisible()) {
        const QRect p = params->frameGeometry();
        const QPoint below(p.center().x() - width() / 2, p.bottom() + plat::twipsToPx(120));
        if (below.y() + height() + plat::twipsToPx(kCaptionTw) <= screen.bottom()) at = below;
    }
    const int right = std::max(screen.left(), screen.right() - width());
    move(std::clamp(at.x(), screen.left(), right), std::max(at.y(), screen.top()));
    setCancelButton(cmdCancel);
    cmdAddWatch->setEnabled(false);
    range_ = pending().range;
    lstResults->clear();
    lstResults->addItems(SwellixResultRows(pending().text));
}

void frmOutput::lstResults_Click() { cmdAddWatch->setEnabled(true); }

std::optional<ChartRequest> frmOutput::chartRequest() const
{
    const QList<QListWidgetItem*> selected = lstResults->selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    ChartRequest r;
    r.mode = ChartMode::Historical;
    r.origin = ChartOrigin::Results;
    r.symbol = SwellixRowTicker(selected.first()->text());
    r.range = range_;
    return r;
}

void frmOutput::cmdGraph_Click()
{
    const std::optional<ChartRequest> request = chartRequest();
    if (!request) return;   // no row: nothing to chart
    switch (HistoricalChartRoute(GetSetting("Config", "ChartSource"))) {
    case ChartRoute::ChartWindow:
        OpenChartWindow(*request);
        break;
    case ChartRoute::ChartProgram:
        // The chart program draws it; no chart window is loaded behind it.
        ViewMode = ChartViewMode(ChartMode::Historical);
        plat::Forms::unload("frmGraph");
        StartChartProgram(gAppPath, request->symbol);
        break;
    case ChartRoute::Nothing:
        ViewMode = ChartViewMode(ChartMode::Historical);
        plat::Forms::unload("frmGraph");
        break;
    }
}

void frmOutput::cmdAddWatch_Click() { AddWatch(); }   // takes the selected row's ticker

void frmOutput::cmdRerun_Click()
{
    SetAnalysisPanel(QString::fromLatin1(kSwellixStatusRerun));
    if (auto* params = plat::Forms::findAs<frmFindTheSwellix>("frmFindTheSwellix")) params->job.rerun = true;
    plat::Forms::unload(this);
}

void frmOutput::cmdCancel_Click() { plat::Forms::unload(this); }

frmOutput* ShowSwellixResults(const QString& resultText, const ChartDateRange& range)
{
    pending() = {resultText, range};
    plat::Forms::unload("frmOutput");
    auto* f = plat::Forms::loadAs<frmOutput>("frmOutput");
    if (!f) return nullptr;
    if (f->isMinimized()) f->showNormal();
    f->show();
    f->raise();
    f->activateWindow();
    return f;
}

} // namespace rk
