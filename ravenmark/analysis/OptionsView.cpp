#include "ravenmark/analysis/OptionsView.h"
#include "ravenmark/analysis/OptionsAccessible.h"
#include "ravenmark/analysis/OptionsPageModel.h"
#include "ravenmark/analysis/OptionsRelease.h"
#include "ravenmark/analysis/fncOptions.h"
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QStackedLayout>
#include <QTableView>
#include <algorithm>
#include <array>

namespace rk {

namespace {

int gGiveUpMs = 0;
int giveUpMs() { return gGiveUpMs > 0 ? gGiveUpMs : OptionsView::kGiveUpMs; }
QString gReader;
std::function<qint64(const OptionsView&)> gClock;

// The widest a column is made.
constexpr int kMostColumnPx = 8000;

} // namespace

// ---------------------------------------------------------------- the own pages

OptionsOwnPage::OptionsOwnPage(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
}

QVariant OptionsOwnPage::loadResource(int type, const QUrl& name)
{
    // A picture gets a blank pixel, the rest nothing. (A document given no answer at
    // all reads a local file of that name itself.)
    asked << name.toString();
    if (type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QByteArray("");
}

// ---------------------------------------------------------------- the view

struct OptionsView::Build {
    enum Phase { Read, Attach, Spans, Rows, Widths, Show };
    explicit Build(QByteArray bytes) : reader(std::move(bytes)) {}
    OptionsSheetReader reader;
    OptionsPageModel* model = nullptr;   // owned by the view
    Phase phase = Read;
    size_t at = 0;    // Spans: the next spanned cell; Rows: the next run; Widths: the next cell
    int row = -1;     // Rows: the next row of the run
    size_t fitted = 0;   // Rows: the spanned cells whose rows are fitted to them
    std::vector<int> widths;   // Widths: the columns' so far
    int lineWidth = 0;         // Widths: the widest line of the page's own text so far
    // Widths: the lines' widths in the view's font, each distinct line laid out once;
    // the next line of cell `at` (its index and where it begins) and the widest of its
    // lines before it.
    std::unique_ptr<OptionsLineWidths> lineWidths;
    int line = 0;
    qsizetype lineAt = 0;
    int cellWidest = 0;
    // Widths: the width each cell spanning columns needs, by its span; spread over
    // its columns once every cell of one column is measured, the narrowest spans
    // first (`span`, and `at` the next of them).
    struct Need {
        int column, width;
    };
    std::array<std::vector<Need>, kMostSpan + 1> needs;
    int span = 0;   // 0 while cells are measured
};

void OptionsView::SetGiveUpForTesting(int ms) { gGiveUpMs = ms; }
void OptionsView::SetClockForTesting(std::function<qint64(const OptionsView&)> msSinceGiven)
{
    gClock = std::move(msSinceGiven);
}
void OptionsView::SetReaderForTesting(const QString& program) { gReader = program; }

QString OptionsView::readerProgram()
{
    return gReader.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/optionsparse") : gReader;
}

OptionsView::OptionsView(QWidget* parent) : QWidget(parent)
{
    // A screen reader is given the page table's cells as OptionsTableAccessible makes them.
    OptionsTableAccessible::install();
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    own_ = new OptionsOwnPage(this);
    table_ = new QTableView(this);
    table_->setAccessibleName(QStringLiteral("Options table"));
    table_->setItemDelegate(new OptionsCellDelegate(table_));
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setMinimumSectionSize(1);
    table_->horizontalHeader()->setMinimumSectionSize(1);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setFrameShape(QFrame::NoFrame);
    stack_->addWidget(own_);
    stack_->addWidget(table_);
    setFocusProxy(own_);
    stepTimer_.setSingleShot(true);
    stepTimer_.setInterval(0);
    connect(&stepTimer_, &QTimer::timeout, this, [this] { buildSome(); });
    // The give-up comes at its time: a timer that fires early (a timer's time is not
    // the clock's) is set again for the rest.
    giveUpTimer_.setSingleShot(true);
    giveUpTimer_.setTimerType(Qt::PreciseTimer);
    connect(&giveUpTimer_, &QTimer::timeout, this, [this] {
        if (complete_) return;
        const qint64 left = giveUpMs() - msSinceGiven();
        if (left > 0) giveUpTimer_.start(int(std::min<qint64>(left, giveUpMs())));
        else giveUp();
    });
    // The program's end ends the reader too.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { stopAll(); });
}

OptionsView::~OptionsView() { stopAll(); }

QTextDocument* OptionsView::document() const { return own_->document(); }
const QStringList& OptionsView::asked() const { return own_->asked; }

qint64 OptionsView::readerPid() const
{
    return reader_ && reader_->state() != QProcess::NotRunning ? reader_->processId() : 0;
}

qint64 OptionsView::msSinceGiven() const { return gClock ? gClock(*this) : given_.elapsed(); }

void OptionsView::endReader()
{
    if (!reader_) return;
    QProcess* reader = reader_;
    reader_ = nullptr;
    reader->disconnect(this);
    if (reader->state() != QProcess::NotRunning) {
        // Killed, and gone as soon as the system has ended it.
        reader->kill();
        reader->waitForFinished(1000);
    }
    // It may be the one whose signal runs now.
    reader->deleteLater();
    answer_.clear();
}

void OptionsView::dropModels()
{
    // The view lets go of its page first, so that none of it is asked for again (a
    // screen reader's interfaces of its cells are let go of with it); then its cells
    // are freed in steps (OptionsRelease), also when the view itself goes. The spans
    // go at once: QTableView frees them only all together (setModel does not look at
    // them).
    if (shown_) {
        table_->clearSpans();
        table_->setModel(nullptr);
        OptionsRelease::addPage(shown_);
        shown_ = nullptr;
    }
    if (stack_->currentWidget() == table_) {
        stack_->setCurrentWidget(own_);
        setFocusProxy(own_);
    }
}

void OptionsView::stopAll()
{
    endReader();
    stepTimer_.stop();
    giveUpTimer_.stop();
    if (build_) {
        if (build_->model != shown_) OptionsRelease::addPage(build_->model);
        build_.reset();
    }
    dropModels();
}

void OptionsView::showPage(const QString& html)
{
    stopAll();
    own_->setHtml(html);
    stack_->setCurrentWidget(own_);
    setFocusProxy(own_);
    finished();
}

void OptionsView::showAnswer(const QString& answer)
{
    stopAll();
    complete_ = false;
    mostCellsInOneStep_ = 0;
    mostBytesInOneStep_ = 0;
    mostMeasuredInOneStep_ = 0;
    linesLaidOut_ = 0;
    linesKnown_ = 0;
    cellsBuilt_ = 0;
    steps_ = 0;
    longestStepNs_ = 0;
    readerNs_ = 0;
    given_.start();
    giveUpTimer_.start(giveUpMs());
    reader_ = new QProcess(this);
    reader_->setProgram(readerProgram());
    reader_->setArguments({QStringLiteral("--cpu-seconds"), QString::number(kReaderCpuSeconds),
                           QStringLiteral("--memory-bytes"), QString::number(kReaderMemoryBytes)});
    reader_->setStandardErrorFile(QProcess::nullDevice());
    connect(reader_, &QProcess::readyReadStandardOutput, this, [this] {
        answer_ += reader_->readAllStandardOutput();
        if (answer_.size() > kMostAnswerBytes) refuse(OptionsUnreadMessage());
    });
    connect(reader_, &QProcess::finished, this, &OptionsView::readerFinished);
    connect(reader_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) refuse(OptionsUnreadMessage());
    });
    reader_->start(QIODevice::ReadWrite);
    if (!reader_) return;   // refused at once
    lastReaderPid_ = reader_->processId();
    ++readersStarted_;
    // The whole answer (UTF-8: half the bytes of an answer in a western script): the
    // reader takes the table out of it.
    reader_->write(answer.toUtf8());
    reader_->closeWriteChannel();
}

void OptionsView::readerFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!reader_) return;
    readerNs_ = given_.nsecsElapsed();
    answer_ += reader_->readAllStandardOutput();
    QByteArray answer = std::move(answer_);
    endReader();
    if (status != QProcess::NormalExit || exitCode != 0 || answer.size() > kMostAnswerBytes) {
        refuse(OptionsUnreadMessage());
        return;
    }
    build_ = std::make_unique<Build>(std::move(answer));
    if (!build_->reader.ok()) {
        refuse(OptionsUnreadMessage());
        return;
    }
    if (build_->reader.excess() != MarkupExcess::None) {
        refuse(OptionsExcessMessage(build_->reader.excess()));
        return;
    }
    build_->model = new OptionsPageModel(QFontMetrics(font()).lineSpacing(), this);
    // Room for as many cells as the answer can hold, made now: a model's cells moved
    // to more room as they come would move half a million at once.
    build_->model->reserve(std::min<qsizetype>(build_->reader.size() / OptionsSheetReader::kLeastCellBytes,
                                               kMostTableCells + kMostElements));
    stepTimer_.start();
}

void OptionsView::buildSome()
{
    if (!build_) return;
    // A page past its time is given up before another step is taken for it.
    if (msSinceGiven() >= giveUpMs()) {
        giveUp();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    int cells = 0;
    qsizetype bytes = 0, measured = 0;
    const bool more = buildStep(*build_, cells, bytes, measured);
    cellsBuilt_ += cells;
    mostMeasuredInOneStep_ = std::max(mostMeasuredInOneStep_, measured);
    if (build_ && build_->lineWidths) {
        linesLaidOut_ = build_->lineWidths->laidOut();
        linesKnown_ = build_->lineWidths->known();
    }
    mostCellsInOneStep_ = std::max(mostCellsInOneStep_, cells);
    mostBytesInOneStep_ = std::max(mostBytesInOneStep_, bytes);
    ++steps_;
    longestStepNs_ = std::max(longestStepNs_, clock.nsecsElapsed());
    if (!build_) return;   // refused
    if (!more) {
        build_.reset();
        finished();
        return;
    }
    stepTimer_.start();
}

// One step of the build; false when the page is in view (or refused).
bool OptionsView::buildStep(Build& b, int& cells, qsizetype& bytes, qsizetype& measured)
{
    OptionsPageModel& model = *b.model;
    switch (b.phase) {
    case Build::Read:
        // The reader's answer into the model.
        while (cells < kMostCellsPerStep && bytes < kMostBytesPerStep) {
            const qsizetype before = b.reader.position();
            const OptionsSheetReader::Item item = b.reader.next();
            bytes += b.reader.position() - before;
            switch (item) {
            case OptionsSheetReader::Item::Sheet:
                if (!model.beginSheet(b.reader.sheet())) {
                    refuse(OptionsUnreadMessage());
                    return false;
                }
                break;
            case OptionsSheetReader::Item::Cell:
                if (model.bands().empty()) {
                    refuse(OptionsUnreadMessage());
                    return false;
                }
                model.add(b.reader.cell());
                ++cells;
                break;
            case OptionsSheetReader::Item::End:
                model.seal();
                b.phase = Build::Attach;
                return true;
            case OptionsSheetReader::Item::Bad: refuse(OptionsUnreadMessage()); return false;
            }
        }
        return true;
    case Build::Attach:
        // The model in the view (out of sight): the view takes its rows and columns.
        table_->setUpdatesEnabled(false);
        table_->verticalHeader()->setDefaultSectionSize(std::max(model.defaultHeight(), 1));
        table_->setModel(&model);
        shown_ = &model;
        // A header that is not updated sizes a row without placing every row after it
        // again.
        table_->verticalHeader()->setUpdatesEnabled(false);
        b.phase = Build::Spans;
        b.at = 0;
        return true;
    case Build::Spans: {
        const auto& spanned = model.spanned();
        const auto& all = model.cells();
        const int columns = model.columnCount();
        for (; b.at < spanned.size() && cells < kMostCellsPerStep; ++b.at, ++cells) {
            const auto& c = all[size_t(spanned[b.at])];
            const int colspan = c.colspan == 0 ? columns - c.column : c.colspan;
            if (c.rowspan > 1 || colspan > 1) table_->setSpan(c.row, c.column, c.rowspan, colspan);
        }
        if (b.at < spanned.size()) return true;
        b.phase = Build::Rows;
        b.at = 0;
        b.row = -1;
        return true;
    }
    case Build::Rows: {
        // First the rows a cell spans fitted to its lines, then every row not of the
        // default height sized.
        const auto& spanned = model.spanned();
        for (; b.fitted < spanned.size() && cells < kMostCellsPerStep; ++b.fitted, ++cells)
            model.fitRowsOf(model.cells()[size_t(spanned[b.fitted])]);
        if (b.fitted < spanned.size()) return true;
        const auto& runs = model.sized();
        QHeaderView* rows = table_->verticalHeader();
        const int standard = model.defaultHeight();
        while (b.at < runs.size() && cells < kMostCellsPerStep) {
            if (b.row < runs[b.at].first) b.row = runs[b.at].first;
            for (; b.row <= runs[b.at].last && cells < kMostCellsPerStep; ++b.row, ++cells) {
                const int h = model.heightOf(b.row);
                if (h != standard && h != rows->sectionSize(b.row)) rows->resizeSection(b.row, h);
            }
            if (b.row > runs[b.at].last) {
                ++b.at;
                b.row = -1;
            }
        }
        if (b.at < runs.size()) return true;
        b.phase = Build::Widths;
        b.at = 0;
        b.widths.assign(size_t(model.columnCount()), 0);
        b.lineWidths = std::make_unique<OptionsLineWidths>(font());
        b.line = 0;
        b.lineAt = 0;
        b.cellWidest = 0;
        return true;
    }
    case Build::Widths: {
        // Every column as wide as its widest cell (the widest of the lines a cell
        // draws), a few cells at a time as the other steps; then a cell spanning
        // columns wider than they are widens them, the narrowest spans first; a line of
        // the page's own text wider than the tables widens the last column.
        const auto& all = model.cells();
        const int columns = int(b.widths.size());
        // A cell's lines are measured one by one, each counting one cell: a step stops
        // before the line that would take it past kMostCellsPerStep, past
        // kMostBytesPerStep looked at, or past kMostMeasuredCostPerStep of laying out,
        // and that line is the next step's first; so a cell of many long lines is
        // measured over several steps. (A line as drawn is at most kMostDrawnLineChars
        // characters and "…", within what a step lays out.)
        static_assert(OptionsLineWidths::kLineCost +
                          OptionsLineWidths::kOtherScriptCost * (OptionsView::kMostDrawnLineChars + 1) <=
                      kMostMeasuredCostPerStep);
        qsizetype& cost = measured;
        while (b.span == 0 && b.at < all.size()) {
            if (cells >= kMostCellsPerStep || bytes >= kMostBytesPerStep) break;
            const auto& c = all[b.at];
            const QStringView text(c.text);
            const OptionsPageModel::Band* band = model.bandOf(c.row);
            const int padding = band ? band->padding : 1;
            bool cellDone = text.isEmpty() || b.line >= OptionsView::kMostDrawnLines || b.lineAt > text.size();
            if (text.isEmpty()) ++cells;
            if (!cellDone) {
                qsizetype end = text.indexOf(u'\n', b.lineAt);
                if (end < 0) end = text.size();
                const QStringView line = text.mid(b.lineAt, end - b.lineAt);
                // What laying it out costs (its "…" counted as a character of another script).
                const qsizetype most =
                    OptionsLineWidths::lineCost(line.left(OptionsView::kMostDrawnLineChars)) +
                    (line.size() > OptionsView::kMostDrawnLineChars ? OptionsLineWidths::kOtherScriptCost : 0);
                if (cost > 0 && cost + most > kMostMeasuredCostPerStep) break;
                qsizetype spent = 0;
                const int w = b.lineWidths->width(line, line.size() == text.size() ? &c.text : nullptr,
                                                   OptionsLineWidths::formatOf(c.bold, c.italic), &spent);
                cost += spent;
                ++cells;
                bytes += (end - b.lineAt + 1) * qsizetype(sizeof(QChar));
                b.cellWidest = std::max(b.cellWidest, w);
                b.lineAt = end + 1;
                ++b.line;
                cellDone = b.line >= OptionsView::kMostDrawnLines || b.lineAt > text.size();
            }
            if (!cellDone) continue;
            if (!text.isEmpty()) {
                const int most = int(std::min<qint64>(qint64(b.cellWidest) + 2 * padding + 8, kMostColumnPx));
                if (c.colspan == 0) b.lineWidth = std::max(b.lineWidth, most);
                else if (c.colspan == 1) b.widths[size_t(c.column)] = std::max(b.widths[size_t(c.column)], most);
                else b.needs[std::min<size_t>(c.colspan, kMostSpan)].push_back({c.column, most});
            }
            ++b.at;
            b.line = 0;
            b.lineAt = 0;
            b.cellWidest = 0;
        }
        if (b.span == 0) {
            if (b.at < all.size()) return true;
            for (int& w : b.widths)
                if (w == 0) w = 40;
            b.span = 2;
            b.at = 0;
        }
        for (; b.span <= kMostSpan && cells < kMostCellsPerStep; ++b.span, b.at = 0) {
            const auto& needs = b.needs[size_t(b.span)];
            for (; b.at < needs.size() && cells < kMostCellsPerStep; ++b.at, ++cells)
                widenForSpan(b.widths, needs[b.at].column, b.span, needs[b.at].width, kMostColumnPx);
            if (b.at < needs.size()) return true;
        }
        if (b.span <= kMostSpan) return true;
        std::vector<int>& widths = b.widths;
        int total = 0;
        for (int col = 0; col < columns; ++col) total += widths[size_t(col)];
        if (b.lineWidth > total) widths.back() += b.lineWidth - total;
        for (int col = 0; col < columns; ++col) table_->setColumnWidth(col, std::min(widths[size_t(col)], kMostColumnPx));
        b.phase = Build::Show;
        return true;
    }
    case Build::Show:
        table_->verticalHeader()->setUpdatesEnabled(true);
        table_->setUpdatesEnabled(true);
        table_->scrollToTop();
        stack_->setCurrentWidget(table_);
        setFocusProxy(table_);
        b.model = nullptr;   // the view's now
        return false;
    }
    return false;
}

void OptionsView::refuse(const QString& why)
{
    stopAll();
    complete_ = false;
    emit pageNotShown(why);
}

void OptionsView::giveUp() { refuse(OptionsGivenUpMessage(std::max(1, (giveUpMs() + 999) / 1000))); }

void OptionsView::finished()
{
    giveUpTimer_.stop();
    complete_ = true;
    emit pageShown();
}

} // namespace rk
