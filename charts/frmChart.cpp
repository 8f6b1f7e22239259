/*
 * Runs the historical chart window: the symbol, index and period boxes, the Get Chart, Stop, Print
 * and Close buttons, and a stacked area that shows either a placeholder page or the fetched chart
 * image. Get Chart, or the single-shot Timer1 started by Form_Load, calls FetchQuickChart, which
 * fetches the service's page and then the image through Inet1, handling window events while each
 * transfer runs. The flags fetching_, fetchingShown_, ChartStopped and closePending_ let Stop, the
 * close box and a second click act safely while those events run. The symbol and index boxes
 * exclude each other: choosing from one, or typing in the symbol box, empties the other.
 */
#include "charts/frmChart.h"
#include "charts/fncQuickChart.h"
#include "platform/Shell.h"
#include "platform/PlainText.h"
#include "platform/Install.h"
#include "platform/Print.h"
#include "platform/Prompter.h"
#include "platform/Settings.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPagedPaintDevice>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <limits>

namespace charts {

namespace {
// The boxes are editable, so their current text, typed or chosen, is what each fetch reads.
QComboBox* makeBox(QWidget* parent, const char* name)
{
    auto* b = new QComboBox(parent);
    b->setObjectName(name);
    b->setEditable(true);
    // Typing never adds to the list.
    b->setInsertPolicy(QComboBox::NoInsert);
    b->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return b;
}

// Selects a box's whole text, leaving it (and its paint) alone when that is
// already how it stands.
void selectWholeText(QLineEdit* edit)
{
    const qsizetype n = edit->text().size();
    // Leaves the selection alone when the whole text is already selected with the cursor at its
    // end, so nothing repaints; an empty box falls through to selectAll.
    if (n > 0 && edit->selectionStart() == 0 && edit->selectionLength() == n && edit->cursorPosition() == n) return;
    edit->selectAll();
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}
} // namespace

frmChart::frmChart(Options options) : plat::Form("frmChart"), options_(std::move(options))
{
    if (options_.installFolder.isEmpty()) options_.installFolder = plat::programFolder();
    // The folder always ends in "/" so file names such as "pleasewait.html" can be appended to it
    // directly.
    if (!options_.installFolder.endsWith('/')) options_.installFolder += '/';
    setWindowTitle("Historical Chart");
    setAttribute(Qt::WA_QuitOnClose, true);
    // F1 opens the installation's help page at the Charts section.
    if (plat::helpFile().isEmpty()) plat::setHelpFile(options_.installFolder + "ravenmark.html");
    setHelpContextId(12000);

    lblSymbol = new plat::Label("  &Symbol or", this);
    lblSymbol->setObjectName("lblSymbol");
    cmbSymbol = makeBox(this, "cmbSymbol");
    cmbSymbol->setMinimumContentsLength(10);
    lblSymbol->setBuddy(cmbSymbol);
    lblIndex = new plat::Label("&Index", this);
    lblIndex->setObjectName("lblIndex");
    cmbIndex = makeBox(this, "cmbIndex");
    cmbIndex->setMinimumContentsLength(30);
    lblIndex->setBuddy(cmbIndex);
    lblPeriod = new plat::Label("&Period", this);
    lblPeriod->setObjectName("lblPeriod");
    cmbPeriod = makeBox(this, "cmbPeriod");
    cmbPeriod->setMinimumContentsLength(8);
    lblPeriod->setBuddy(cmbPeriod);

    cmdChart = makeButton(this, "cmdChart", "&Get Chart");
    cmdChart->setDefault(true);
    chkPrinterFriendly = new QCheckBox("Light background", this);
    chkPrinterFriendly->setObjectName("chkPrinterFriendly");
    cmdPrint = makeButton(this, "cmdPrint", "&Print");
    cmdStop = makeButton(this, "cmdStop", QString());
    cmdStop->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    cmdStop->setAccessibleName("Stop");
    cmdStop->setToolTip("Stop");
    // Enabled only between fetchStarts and fetchEnded.
    cmdStop->setEnabled(false);
    cmdClose = makeButton(this, "cmdClose", "&Close");

    // The placeholder page and the chart label are stacked in one area; showPlaceholder and
    // showChart switch between them, and hiding the whole area hides whichever is current.
    WebBrowser1 = new QStackedWidget(this);
    WebBrowser1->setObjectName("WebBrowser1");
    pageWait = new QTextBrowser(WebBrowser1);
    pageWait->setObjectName("pageWait");
    pageWait->setOpenLinks(false);
    pageWait->setFrameShape(QFrame::NoFrame);
    imgChart = new plat::Label(WebBrowser1);
    imgChart->setObjectName("imgChart");
    imgChart->setAlignment(Qt::AlignCenter);
    imgChart->setAccessibleName("Chart");
    WebBrowser1->addWidget(pageWait);
    WebBrowser1->addWidget(imgChart);
    WebBrowser1->setMinimumSize(600, 360);
    QPalette white = WebBrowser1->palette();
    white.setColor(QPalette::Window, Qt::white);
    WebBrowser1->setPalette(white);
    WebBrowser1->setAutoFillBackground(true);

    auto* top = new QGridLayout;
    top->addWidget(lblSymbol, 0, 0);
    top->addWidget(cmbSymbol, 1, 0);
    top->addWidget(lblIndex, 0, 1);
    top->addWidget(cmbIndex, 1, 1);
    top->addWidget(lblPeriod, 0, 2);
    top->addWidget(cmbPeriod, 1, 2);
    top->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdChart);
    buttons->addWidget(chkPrinterFriendly);
    buttons->addStretch(1);
    buttons->addWidget(cmdPrint);
    buttons->addWidget(cmdStop);
    buttons->addWidget(cmdClose);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(top);
    lay->addLayout(buttons);
    lay->addWidget(WebBrowser1, 1);
    // With the chart hidden, the controls stay at the top.
    lay->addStretch(0);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // Single shot: Form_Load sets its delay and starts it once, and Timer1_Timer stops it again.
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });

    connect(cmdChart, &QPushButton::clicked, this, [this] { cmdChart_Click(); });
    connect(cmdStop, &QPushButton::clicked, this, [this] { cmdStop_Click(); });
    connect(cmdPrint, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    connect(chkPrinterFriendly, &QCheckBox::clicked, this, [this] { chkPrinterFriendly_Click(); });
    // activated comes only from a choice made from the list, not from text typed in the box.
    connect(cmbSymbol, &QComboBox::activated, this, [this] { boxChosen(cmbSymbol, cmbIndex); });
    connect(cmbIndex, &QComboBox::activated, this, [this] { boxChosen(cmbIndex, cmbSymbol); });
    // The keys typed come to the box itself, which hands them to its text past any
    // filter on that: both are watched.
    for (QComboBox* b : {cmbSymbol, cmbIndex}) {
        b->lineEdit()->installEventFilter(this);
        b->installEventFilter(this);
    }
    resize(720, 560);
}

frmChart::~frmChart() = default;

void frmChart::Form_Load()
{
    // 1. The window in the middle of the screen; the program's title.
    Timer1->stop();
    if (QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    plat::setApplicationTitle("Charts");

    // 2. Settings name and installation folder.
    mAppName = plat::Settings::chooseAppName();
    mAppPath = plat::Settings::read(mAppName, "General", "AppPath");
    if (!mAppPath.isEmpty() && !mAppPath.endsWith('/')) mAppPath += '/';

    // 3. Period and style.
    cmbPeriod->addItems(PeriodCaptions());
    // Each row keeps its time code as item data; the fetch reads the code from the box's text
    // through PeriodTimeCodeFor, so typed period text works as well.
    for (int i = 0; i < cmbPeriod->count(); ++i) cmbPeriod->setItemData(i, PeriodTimeCode(i));
    cmbPeriod->setCurrentIndex(kDefaultPeriod);
    // Any non-zero number checks the box; an empty or non-numeric setting reads as 0 and leaves it
    // unchecked.
    chkPrinterFriendly->setChecked(plat::Settings::read(mAppName, "Config", "PrintF").trimmed().toDouble() != 0);

    // 4. The watched symbols (the database is open only while they are read).
    if (!mAppPath.isEmpty()) cmbSymbol->addItems(ChartSymbols(mAppPath + "data/Glimmerbay.db"));

    // 5. The indices.
    cmbIndex->addItems(IndexCaptions());

    // 6. The command line: an index caption or a symbol.
    const QString line = options_.commandLine;
    // Every index caption ends in "(CODE)", so a line with a parenthesis goes to the index box
    // ("S&P 500 (SP500)") and anything else, such as "IBM", to the symbol box.
    const bool index = line.contains('(');
    cmbIndex->setCurrentIndex(-1);
    cmbSymbol->setCurrentIndex(-1);
    if (index) cmbIndex->setEditText(line);
    else cmbSymbol->setEditText(line);
    setTabOrderIndexFirst(index);

    // 7. A chart to fetch at start-up.
    if (!cmbSymbol->currentText().isEmpty() || !cmbIndex->currentText().isEmpty()) {
        fetchStarts();
        cmbSymbol->lineEdit()->selectAll();
        loadBusy_.emplace();
        showPlaceholder();
    }
    // 8. The start-up fetch, once.
    Timer1->setInterval(options_.startDelayMs);
    // The timer runs even with both boxes empty, and Timer1_Timer then only releases loadBusy_.
    Timer1->start();
    WebBrowser1->hide();
}

void frmChart::setTabOrderIndexFirst(bool indexFirst)
{
    // The casts give both branches one type; the two boxes are of the same class but the
    // conditional needs a common QWidget pointer.
    QWidget* first = indexFirst ? static_cast<QWidget*>(cmbIndex) : cmbSymbol;
    QWidget* second = indexFirst ? static_cast<QWidget*>(cmbSymbol) : cmbIndex;
    const QList<QWidget*> order = {first, second, cmbPeriod, cmdChart, chkPrinterFriendly, cmdPrint, cmdStop, cmdClose};
    // Each pair links one widget to the next, giving a single chain from the first box to Close.
    for (int i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
    first->setFocus(Qt::OtherFocusReason);
}

void frmChart::Form_Unload(bool& cancel)
{
    // The close box during a fetch stops it; the window closes when it has ended.
    if (fetching_) {
        cmdStop_Click();
        closePending_ = true;
        cancel = true;
        return;
    }
    Timer1->stop();
    loadBusy_.reset();
}

void frmChart::fetchStarts()
{
    cmdStop->setEnabled(true);
    cmdPrint->setEnabled(false);
    cmdClose->setEnabled(false);
}

void frmChart::fetchEnded()
{
    cmdStop->setEnabled(false);
    cmdPrint->setEnabled(true);
    cmdClose->setEnabled(true);
    if (closePending_) {
        // Cleared before the unload so that the unload, reaching Form_Unload with fetching_
        // already false, goes ahead.
        closePending_ = false;
        plat::Forms::unload(this);
    }
}

void frmChart::Timer1_Timer()
{
    Timer1->stop();
    if (!cmbSymbol->currentText().isEmpty() || !cmbIndex->currentText().isEmpty()) {
        // fetchEnded afterwards re-enables the buttons that Form_Load's fetchStarts disabled.
        FetchQuickChart();
        loadBusy_.reset();
        fetchEnded();
    } else {
        loadBusy_.reset();
    }
}

void frmChart::cmdChart_Click()
{
    // One fetch at a time: Get Chart (and Enter) do nothing while one runs.
    if (fetching_) return;
    // With both boxes empty there is nothing to ask for.
    if (cmbSymbol->currentText().isEmpty() && cmbIndex->currentText().isEmpty()) return;
    selectWholeText(cmbSymbol->lineEdit());
    WebBrowser1->show();
    // Cleared so that the first yield during this fetch shows the placeholder and switches the
    // buttons; a fetch answered before kYieldMs never does either. fetchEnded restores the buttons
    // in every case.
    fetchingShown_ = false;
    FetchQuickChart();
    fetchingShown_ = true;
    fetchEnded();
}

void frmChart::showPlaceholder()
{
    // Read once: the page is a file of the installation.
    if (!placeholderRead_) {
        const QString page = options_.installFolder + "pleasewait.html";
        if (QFileInfo::exists(page)) pageWait->setSource(QUrl::fromLocalFile(page));
        placeholderRead_ = true;
    }
    WebBrowser1->setCurrentWidget(pageWait);
}

void frmChart::showFetching()
{
    // Acts only once per fetch, however many times fetchBody yields.
    if (fetchingShown_) return;
    fetchingShown_ = true;
    fetchStarts();
    showPlaceholder();
}

void frmChart::showChart(const QImage& image)
{
    fetchingShown_ = true;
    // chart_ keeps the image for printing.
    chart_ = image;
    imgChart->setPixmap(QPixmap::fromImage(image));
    WebBrowser1->setCurrentWidget(imgChart);
    WebBrowser1->show();
}

bool frmChart::fetchBody(const QString& url, qint64 maxBytes, QByteArray& body)
{
    Inet1.setConnectTimeout(15000);
    Inet1.setRequestTimeout(60000);
    // The limits apply to this transfer only: the page and the image pass different maximum sizes.
    Inet1.setMaxBodySize(maxBytes);
    // A transfer that cannot start fails at once, without waiting or yielding.
    if (!Inet1.Execute(url, "GET")) return false;
    // The window handles its events while the transfer runs, about once a frame: an
    // answer that comes sooner is shown without the placeholder being painted first
    // (it could not have been seen). StillExecuting waits at most 10 ms itself.
    QElapsedTimer sinceYield;
    sinceYield.start();
    while (Inet1.StillExecuting()) {
        if (sinceYield.elapsed() >= kYieldMs) {
            // The placeholder and the enabled Stop button are set up before the events run, so
            // both are painted in the same pass. A Stop click handled inside doEvents cancels the
            // transfer, which ends this loop.
            showFetching();
            plat::doEvents();
            sinceYield.restart();
        }
    }
    // On failure body keeps whatever it held before; callers rely on the return value, not on
    // body.
    if (Inet1.cancelled() || Inet1.errorNumber() != plat::xferErrNone) return false;
    // The whole answer at once (it is all here; the control hands it over uncopied).
    body = Inet1.GetChunk(std::numeric_limits<int>::max());
    // Anything left after the first chunk is appended in 1 MB pieces until an empty chunk comes
    // back.
    for (QByteArray piece = Inet1.GetChunk(1 << 20); !piece.isEmpty(); piece = Inet1.GetChunk(1 << 20)) body += piece;
    return true;
}

void frmChart::FetchQuickChart()
{
    // Covers a click or the timer handled inside fetchBody's event loop while a fetch is under
    // way.
    if (fetching_) return;   // a request is still running: this one ends at once
    fetching_ = true;
    plat::BusyCursor busy;

    const QString base = plat::serviceUrl(options_.installFolder, "QuickChart");
    // With no address configured the message is shown and the area hidden; the caller's fetchEnded
    // still resets the buttons.
    if (base.isEmpty()) {
        showFetching();
        plat::msgBox(NoAddressMessage("QuickChart"), plat::vbExclamation, mAppName);
        WebBrowser1->hide();
        ChartStopped = false;
        fetching_ = false;
        return;
    }
    const QString symbol = cmbSymbol->currentText();
    const QString request = QuickChartRequest(base, symbol, cmbIndex->currentText(),
                                              PeriodTimeCodeFor(cmbPeriod->currentText()));
    QByteArray body;
    QString page;
    // A failed transfer leaves page empty, which fails PageHasChart below.
    if (fetchBody(request, plat::Transfer::kDefaultMaxBodySize, body)) page = QString::fromUtf8(body);
    // ChartStopped is checked after the transfer because Stop can be pressed while it runs.
    if (!PageHasChart(page) || ChartStopped) {
        fetchFailed();
        fetching_ = false;
        return;
    }
    const QString address = ImageAddress(page, symbol, chkPrinterFriendly->isChecked());
    QImage image;
    // The conditions short-circuit in order, so an address that is not http(s) is never fetched
    // and an answer outside 2xx is never decoded; data that does not decode leaves the image null.
    if (IsImageAddress(address) && fetchBody(address, kMaxImageBytes, body) && Inet1.ResponseCode() / 100 == 2)
        image = QImage::fromData(body);
    if (image.isNull() || ChartStopped) {
        fetchFailed();
        fetching_ = false;
        return;
    }
    // The address is kept only for a chart that was actually shown.
    imageAddress_ = address;
    showChart(image);
    cmbSymbol->setFocus(Qt::OtherFocusReason);
    ChartStopped = false;
    fetching_ = false;
}

void frmChart::fetchFailed()
{
    showFetching();
    const QString host = ServiceHost(plat::serviceUrl(options_.installFolder, "QuickChart"));
    // Each box with text gets its own message, so both can appear; after Stop neither does.
    if (!cmbSymbol->currentText().isEmpty() && !ChartStopped) {
        WebBrowser1->show();
        plat::msgBox(SymbolFailureMessage(cmbSymbol->currentText(), host), plat::vbExclamation, mAppName);
        cmbSymbol->setFocus(Qt::OtherFocusReason);
    }
    if (!cmbIndex->currentText().isEmpty() && !ChartStopped) {
        WebBrowser1->show();
        plat::msgBox(IndexFailureMessage(cmbIndex->currentText(), host), plat::vbExclamation, mAppName);
        cmbIndex->setFocus(Qt::OtherFocusReason);
    }
    WebBrowser1->hide();
    // Reset so that the next fetch starts without the stop.
    ChartStopped = false;
}

void frmChart::cmdStop_Click()
{
    // Cancelling ends fetchBody's wait, and its cancelled() check then makes it return false.
    Inet1.Cancel();
    WebBrowser1->hide();
    ChartStopped = true;
}

void frmChart::cmdPrint_Click()
{
    // The chart shown, as large as the page allows with its shape kept.
    if (chart_.isNull() || WebBrowser1->isHidden()) return;
    // The lambda holds its own image, so printing draws the chart shown when Print was pressed.
    const QImage image = chart_;
    plat::printPagesWithDialog(
        [image](QPagedPaintDevice& device) {
            QPainter p(&device);
            if (!p.isActive()) return;
            const QRect page = p.viewport();
            // Scaled to fit with its shape kept: a 600x360 chart on a 4800x6000 viewport is drawn
            // 4800x2880 from the top-left corner.
            const QSize size = image.size().scaled(page.size(), Qt::KeepAspectRatio);
            p.drawImage(QRect(page.topLeft(), size), image);
        },
        mAppName);
}

void frmChart::cmdClose_Click() { plat::Forms::unload(this); }

void frmChart::chkPrinterFriendly_Click()
{
    // Stored as "1" or "0", which Form_Load reads back as a number.
    plat::Settings::write(mAppName, "Config", "PrintF", chkPrinterFriendly->isChecked() ? "1" : "0");
}

void frmChart::boxChosen(QComboBox* chosen, QComboBox* other)
{
    (void)chosen;
    // The other box is emptied; its own change does not reach back.
    const QSignalBlocker block(other);
    other->setCurrentIndex(-1);
    other->clearEditText();
}

bool frmChart::eventFilter(QObject* watched, QEvent* event)
{
    // The selectAll is queued with a zero delay, so it runs after the focus event has been fully
    // handled.
    if (event->type() == QEvent::FocusIn) {
        // A box that gets the focus has its whole text selected.
        if (auto* edit = qobject_cast<QLineEdit*>(watched))
            QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
    } else if (event->type() == QEvent::KeyPress && (watched == cmbSymbol || watched == cmbSymbol->lineEdit())) {
        // Typing in the symbol box empties the index box.
        auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        // Keys with printable text count, except Enter, Escape and the two Tab keys; Backspace and
        // Delete count too. Arrow keys and modifiers carry no text and leave the index box alone.
        const bool typing = (!key->text().isEmpty() && k != Qt::Key_Return && k != Qt::Key_Enter
                             && k != Qt::Key_Escape && k != Qt::Key_Tab && k != Qt::Key_Backtab)
                            || k == Qt::Key_Backspace || k == Qt::Key_Delete;
        if (typing && !cmbIndex->currentText().isEmpty()) {
            const QSignalBlocker block(cmbIndex);
            cmbIndex->setCurrentIndex(-1);
            cmbIndex->clearEditText();
        }
    }
    // The event is always passed on; the filter never consumes it.
    return plat::Form::eventFilter(watched, event);
}

} // namespace charts
