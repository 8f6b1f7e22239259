#include "ravenmark/analysis/OptionsView.h"
#include "ravenmark/analysis/fncOptions.h"
#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTableView>
#include <algorithm>

namespace rk {

namespace {

int gGiveUpMs = 0;
int giveUpMs() { return gGiveUpMs > 0 ? gGiveUpMs : OptionsView::kGiveUpMs; }
QString gReader;
std::function<qint64(const OptionsView&)> gClock;

// The cells of the page's first rows that set its columns' widths, at most.
constexpr int kWidthSampleCells = 1000;
// The characters of a cell's line measured for its width; a longer line is taken to
// go on at the same width per character.
constexpr qsizetype kMeasuredChars = 160;
// The widest a column is made.
constexpr int kMostColumnPx = 8000;
// The blank between two sheets.
constexpr int kSheetGapPx = 6;
// The grid's colour.
const QColor kGridColour(160, 160, 160);

bool colourOf(const QString& name, QRgb* to)
{
    if (name.isEmpty()) return false;
    const QColor c = QColor::fromString(name);
    if (!c.isValid()) return false;
    *to = c.rgb();
    return true;
}

Qt::Alignment alignmentOf(OptionsAlign align, OptionsVAlign valign, bool header)
{
    Qt::Alignment a;
    switch (align) {
    case OptionsAlign::Left: a = Qt::AlignLeft; break;
    case OptionsAlign::Center: a = Qt::AlignHCenter; break;
    case OptionsAlign::Right: a = Qt::AlignRight; break;
    case OptionsAlign::Justify: a = Qt::AlignJustify; break;
    case OptionsAlign::None: a = header ? Qt::AlignHCenter : Qt::AlignLeft; break;
    }
    switch (valign) {
    case OptionsVAlign::Top: a |= Qt::AlignTop; break;
    case OptionsVAlign::Bottom: a |= Qt::AlignBottom; break;
    case OptionsVAlign::Middle:
    case OptionsVAlign::None: a |= Qt::AlignVCenter; break;
    }
    return a;
}

// The lines of a cell drawn: at most kMostDrawnLines, one more for the "…" of a cell
// with more.
int drawnLinesOf(QStringView text)
{
    int lines = 1;
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1))
        if (++lines > OptionsView::kMostDrawnLines) return OptionsView::kMostDrawnLines + 1;
    return lines;
}

// The longest of the lines of a cell drawn (its first kMostDrawnLines), found
// without looking past them; `scanned` is the characters looked at.
QStringView longestDrawnLine(QStringView text, qsizetype* scanned)
{
    QStringView longest;
    qsizetype at = 0;
    for (int n = 0; n < OptionsView::kMostDrawnLines && at <= text.size(); ++n) {
        qsizetype end = text.indexOf(u'\n', at);
        if (end < 0) end = text.size();
        if (end - at > longest.size()) longest = text.mid(at, end - at);
        at = end + 1;
    }
    *scanned = std::min(at, text.size());
    return longest;
}

// A line as drawn: at most `most` characters of it (not parting a surrogate pair),
// with "…" when it is cut at kMostDrawnLineChars.
QString drawnLine(QStringView line, qsizetype most)
{
    most = std::min(most, OptionsView::kMostDrawnLineChars);
    if (line.size() <= most) return line.toString();
    qsizetype cut = most;
    if (cut > 0 && QChar::isLowSurrogate(line[cut].unicode())) --cut;
    QString out = line.left(cut).toString();
    if (most == OptionsView::kMostDrawnLineChars) out += QChar(0x2026);
    return out;
}

} // namespace

// ---------------------------------------------------------------- the model

// The page: every sheet a band of rows, a blank row beside a band with a grid; its cells
// filled once (beginSheet and add, then seal) and shown as plain text.
class OptionsPageModel : public QAbstractTableModel {
public:
    struct Cell {
        int row = 0;
        quint8 column = 0, rowspan = 1, colspan = 1;   // colspan 0: the whole page's width
        quint8 lines = 1;                              // the lines drawn
        bool header = false, bold = false, italic = false;
        bool hasBackground = false, hasColour = false;
        OptionsAlign align = OptionsAlign::None;
        OptionsVAlign valign = OptionsVAlign::None;
        QRgb background = 0, colour = 0;
        QString text;
    };
    struct Band {
        int first = 0, rows = 0, columns = 1;
        bool lines = false, border = false, hasBackground = false;
        QRgb background = 0;
        int padding = 1;
    };
    // Rows to size: a run of rows from `first` to `last`.
    struct Run {
        int first, last;
    };

    OptionsPageModel(int lineSpacing, QObject* parent) : QAbstractTableModel(parent), lineSpacing_(lineSpacing) {}

    // The most rows a page takes: the rows of its tables, its lines and a blank row
    // beside each sheet, as the page's bounds allow them.
    static constexpr qsizetype kMostRows = kMostTableCells + 2 * kMostElements;

    // The next sheet's band; false when the page would be past kMostRows.
    bool beginSheet(const OptionsSheet& head)
    {
        if (qsizetype(rows_) + head.rows + 1 > kMostRows) return false;
        // A blank row parts a table with a grid from what stands next to it.
        const bool border = !head.lines && head.border > 0;
        if (!bands_.empty() && (border || bands_.back().border)) {
            rowLines_.push_back(0);
            sized_.push_back({rows_, rows_});
            ++rows_;
        }
        Band b;
        b.first = rows_;
        b.rows = head.rows;
        b.columns = std::max(head.columns, 1);
        b.lines = head.lines;
        b.border = border;
        b.hasBackground = colourOf(head.background, &b.background);
        b.padding = std::clamp<int>(head.padding, 1, 127);
        bands_.push_back(b);
        rowLines_.resize(size_t(rows_) + size_t(b.rows), 1);
        rows_ += b.rows;
        if (!b.lines) columns_ = std::max(columns_, b.columns);
        return true;
    }
    void add(const OptionsSheetCell& c)
    {
        const Band& b = bands_.back();
        Cell cell;
        cell.row = b.first + c.row;
        cell.column = quint8(c.column);
        cell.rowspan = quint8(c.rowspan);
        cell.colspan = b.lines ? 0 : quint8(c.colspan);
        cell.header = c.header;
        cell.bold = c.bold;
        cell.italic = c.italic;
        cell.align = c.align;
        cell.valign = c.valign;
        cell.hasBackground = colourOf(c.background, &cell.background);
        cell.hasColour = colourOf(c.colour, &cell.colour);
        cell.text = c.text;
        cell.lines = quint8(drawnLinesOf(cell.text));
        if (cell.rowspan == 1 && cell.lines > rowLines_[size_t(cell.row)]) {
            if (rowLines_[size_t(cell.row)] == 1) sized_.push_back({cell.row, cell.row});
            rowLines_[size_t(cell.row)] = cell.lines;
        }
        while (int(rowStart_.size()) <= cell.row) rowStart_.push_back(int(cells_.size()));
        if (cell.rowspan > 1 || cell.colspan != 1) spanned_.push_back(int(cells_.size()));
        cells_.push_back(std::move(cell));
    }
    void seal()
    {
        while (int(rowStart_.size()) <= rows_) rowStart_.push_back(int(cells_.size()));
        // Rows are as high as one line of the sheet with the most rows; every row of a
        // sheet whose line is of another height is sized.
        const Band* most = nullptr;
        for (const Band& b : bands_)
            if (!most || b.rows > most->rows) most = &b;
        defaultHeight_ = most ? oneLineHeight(*most) : lineSpacing_ + 4;
        for (const Band& b : bands_)
            if (b.rows > 0 && oneLineHeight(b) != defaultHeight_) sized_.push_back({b.first, b.first + b.rows - 1});
    }

    const std::vector<Cell>& cells() const { return cells_; }
    const std::vector<Band>& bands() const { return bands_; }
    const std::vector<int>& spanned() const { return spanned_; }
    const std::vector<Run>& sized() const { return sized_; }
    int defaultHeight() const { return defaultHeight_; }
    // The height of row `row`: its lines', or the blank between two sheets.
    int heightOf(int row) const
    {
        const Band* b = bandOf(row);
        if (!b) return kSheetGapPx;
        return rowLines_[size_t(row)] * lineSpacing_ + 2 * b->padding + 2;
    }

    const Band* bandOf(int row) const
    {
        auto it = std::upper_bound(bands_.begin(), bands_.end(), row,
                                   [](int r, const Band& b) { return r < b.first; });
        if (it == bands_.begin()) return nullptr;
        --it;
        return row < it->first + it->rows ? &*it : nullptr;
    }
    const Cell* cellAt(int row, int column) const
    {
        if (row < 0 || row + 1 >= int(rowStart_.size())) return nullptr;
        for (int i = rowStart_[size_t(row)]; i < rowStart_[size_t(row) + 1]; ++i)
            if (cells_[size_t(i)].column == column) return &cells_[size_t(i)];
        return nullptr;
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : columns_; }

    // The text as drawn: its first kMostDrawnLines lines, each cut at
    // kMostDrawnLineChars characters.
    static QString drawnText(const Cell& c)
    {
        if (c.lines <= 1 && c.text.size() <= OptionsView::kMostDrawnLineChars) return c.text;
        QString out;
        const QStringView all(c.text);
        qsizetype at = 0;
        for (int n = 0; at <= all.size(); ++n) {
            if (n > 0) out += u'\n';
            if (n == OptionsView::kMostDrawnLines) {
                out += QChar(0x2026);
                break;
            }
            qsizetype end = all.indexOf(u'\n', at);
            if (end < 0) end = all.size();
            out += drawnLine(all.mid(at, end - at), OptionsView::kMostDrawnLineChars);
            at = end + 1;
        }
        return out;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const Cell* c = cellAt(index.row(), index.column());
        switch (role) {
        case Qt::DisplayRole: return c ? QVariant(drawnText(*c)) : QVariant();
        case Qt::AccessibleTextRole: return c ? QVariant(c->text) : QVariant();
        case Qt::BackgroundRole: {
            if (c && c->hasBackground) return QBrush(QColor(c->background));
            const Band* b = bandOf(index.row());
            return b && b->hasBackground ? QVariant(QBrush(QColor(b->background))) : QVariant();
        }
        case Qt::ForegroundRole: return c && c->hasColour ? QVariant(QBrush(QColor(c->colour))) : QVariant();
        case Qt::FontRole:
            if (c && (c->bold || c->italic)) {
                QFont f;
                f.setBold(c->bold);
                f.setItalic(c->italic);
                return f;
            }
            return {};
        case Qt::TextAlignmentRole:
            return c ? QVariant(int(alignmentOf(c->align, c->valign, c->header))) : QVariant();
        default: return {};
        }
    }

private:
    int oneLineHeight(const Band& b) const { return lineSpacing_ + 2 * b.padding + 2; }

    int lineSpacing_;
    int rows_ = 0, columns_ = 1;
    int defaultHeight_ = 0;
    std::vector<Cell> cells_;
    std::vector<int> rowStart_;     // a row's first cell; one more for the end
    std::vector<quint8> rowLines_;  // a row's lines (0: the blank between two sheets)
    std::vector<Band> bands_;
    std::vector<int> spanned_;      // the cells that span
    std::vector<Run> sized_;        // the rows not of the default height
};

namespace {

// Draws a cell of the page: its background, the grid of a sheet with a border, and
// the lines of its text that are in view, each cut to what the cell can show.
class OptionsCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& index) const override
    {
        const auto* m = static_cast<const OptionsPageModel*>(index.model());
        const OptionsPageModel::Band* b = m->bandOf(index.row());
        if (!b || (!b->lines && index.column() >= b->columns)) return;
        const OptionsPageModel::Cell* c = m->cellAt(index.row(), index.column());
        const QRect r = o.rect;
        if (c && c->hasBackground) p->fillRect(r, QColor(c->background));
        else if (b->hasBackground) p->fillRect(r, QColor(b->background));
        if (b->border) {
            p->save();
            p->setPen(kGridColour);
            p->drawLine(r.topRight(), r.bottomRight());
            p->drawLine(r.bottomLeft(), r.bottomRight());
            if (index.column() == 0) p->drawLine(r.topLeft(), r.bottomLeft());
            if (index.row() == b->first) p->drawLine(r.topLeft(), r.topRight());
            p->restore();
        }
        if (!c || c->text.isEmpty()) return;

        QFont f = o.font;
        f.setBold(c->bold);
        f.setItalic(c->italic);
        const QFontMetrics fm(f);
        const int ls = fm.lineSpacing();
        const QRect text = r.adjusted(b->padding + 2, b->padding, -(b->padding + 2), -b->padding);
        if (text.width() <= 0 || text.height() <= 0) return;
        const Qt::Alignment align = alignmentOf(c->align, c->valign, c->header);
        const int block = c->lines * ls;
        int top = text.top();
        if (align & Qt::AlignVCenter) top += (text.height() - block) / 2;
        else if (align & Qt::AlignBottom) top += text.height() - block;
        // Only the lines in view: the view's area, and the part of it being drawn.
        QRect visible = r & text;
        if (const auto* view = qobject_cast<const QAbstractItemView*>(o.widget)) visible &= view->viewport()->rect();
        if (p->hasClipping()) visible &= p->clipBoundingRect().toAlignedRect();
        if (visible.isEmpty()) return;
        const int first = std::max(0, (visible.top() - top) / ls);
        const int last = std::min(int(c->lines) - 1, (visible.bottom() - top) / ls);
        if (last < first) return;
        // A character is at least two pixels wide: more of a line cannot show.
        const qsizetype most = text.width() / 2 + 4;

        p->save();
        p->setFont(f);
        p->setPen(c->hasColour ? QColor(c->colour) : o.palette.color(QPalette::Text));
        p->setClipRect(text, Qt::IntersectClip);
        const int flags = int(align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine |
                          Qt::TextExpandTabs;
        const QStringView all(c->text);
        qsizetype at = 0;
        for (int n = 0; n < first && at >= 0; ++n) {
            at = all.indexOf(u'\n', at);
            if (at >= 0) ++at;
        }
        for (int n = first; n <= last && at >= 0; ++n) {
            QString shown;
            const qsizetype end = all.indexOf(u'\n', at);
            if (n == OptionsView::kMostDrawnLines) {
                shown = QString(QChar(0x2026));
            } else {
                const QStringView line = all.mid(at, (end < 0 ? all.size() : end) - at);
                shown = fm.elidedText(drawnLine(line, most), Qt::ElideRight, text.width());
            }
            p->drawText(QRect(text.left(), top + n * ls, text.width(), ls), flags, shown);
            at = end < 0 ? -1 : end + 1;
        }
        p->restore();
    }
};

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
    std::vector<int> widths;   // Widths: the columns' so far
    int lineWidth = 0;         // Widths: the widest line of the page's own text so far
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
    giveUpTimer_.setSingleShot(true);
    connect(&giveUpTimer_, &QTimer::timeout, this, [this] {
        if (!complete_) giveUp();
    });
    // The program's end ends the reader too.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { stopAll(); });
}

OptionsView::~OptionsView()
{
    endReader();
    build_.reset();
    dropModels();
}

QTextDocument* OptionsView::document() const { return own_->document(); }
const QStringList& OptionsView::asked() const { return own_->asked; }

qint64 OptionsView::readerPid() const
{
    return reader_ && reader_->state() != QProcess::NotRunning ? reader_->processId() : 0;
}

qint64 OptionsView::msSinceGiven() const { return gClock ? gClock(*this) : given_.elapsed(); }

int OptionsView::sheetsShown() const { return shown_ ? int(shown_->bands().size()) : 0; }

int OptionsView::tableRowsShown() const
{
    int rows = 0;
    if (shown_)
        for (const auto& b : shown_->bands())
            if (!b.lines) rows += b.rows;
    return rows;
}

int OptionsView::borderedSheets() const
{
    int n = 0;
    if (shown_)
        for (const auto& b : shown_->bands()) n += b.border;
    return n;
}

QString OptionsView::sheetText() const
{
    QString out;
    if (!shown_) return out;
    int row = -1;
    for (const auto& c : shown_->cells()) {
        if (c.row != row) {
            if (!out.isEmpty()) out += u'\n';
            row = c.row;
        } else {
            out += u'\t';
        }
        out += c.text;
    }
    return out;
}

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
    // The view lets go of its page first, so that none of it is asked for again.
    if (shown_) {
        table_->clearSpans();
        table_->setModel(nullptr);
        delete shown_;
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
        if (build_->model != shown_) delete build_->model;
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
    qsizetype bytes = 0;
    const bool more = buildStep(*build_, cells, bytes);
    cellsBuilt_ += cells;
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
bool OptionsView::buildStep(Build& b, int& cells, qsizetype& bytes)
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
        return true;
    }
    case Build::Widths: {
        // The columns as wide as the widest text of the first cells (a cell's longest
        // line drawn, measured on its first characters), a few at a time as the other
        // steps; a line of the page's own text wider than the tables widens the last
        // column.
        const auto& all = model.cells();
        const size_t sample = std::min<size_t>(all.size(), kWidthSampleCells);
        for (; b.at < sample && cells < kMostCellsPerStep && bytes < kMostBytesPerStep; ++b.at, ++cells) {
            const auto& c = all[b.at];
            if (c.colspan > 1) continue;
            const OptionsPageModel::Band* band = model.bandOf(c.row);
            const int padding = band ? band->padding : 1;
            QFont f = font();
            f.setBold(c.bold);
            f.setItalic(c.italic);
            const QFontMetrics m(f);
            qsizetype scanned = 0;
            const QStringView longest = longestDrawnLine(c.text, &scanned);
            bytes += scanned * qsizetype(sizeof(QChar));
            const QStringView measured = longest.left(kMeasuredChars);
            qint64 w = m.horizontalAdvance(measured.toString(), QTextOption(Qt::AlignLeft));
            if (longest.size() > measured.size()) w = w * longest.size() / std::max<qsizetype>(measured.size(), 1);
            const int most = int(std::min<qint64>(w + 2 * padding + 8, kMostColumnPx));
            if (c.colspan == 0) b.lineWidth = std::max(b.lineWidth, most);
            else b.widths[size_t(c.column)] = std::max(b.widths[size_t(c.column)], most);
        }
        if (b.at < sample) return true;
        std::vector<int>& widths = b.widths;
        const int columns = int(widths.size());
        int total = 0;
        for (int col = 0; col < columns; ++col) {
            if (widths[size_t(col)] == 0) widths[size_t(col)] = 40;
            total += widths[size_t(col)];
        }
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
