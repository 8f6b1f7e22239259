#include "ravenmark/analysis/OptionsView.h"
#include "ravenmark/analysis/fncOptions.h"
#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace rk {

namespace {

int gGiveUpMs = 0;
int giveUpMs() { return gGiveUpMs > 0 ? gGiveUpMs : OptionsView::kGiveUpMs; }
QString gReader;

// The cells of a sheet's first rows that set its columns' widths, at most.
constexpr int kWidthSampleCells = 1000;
// The characters of a cell's line measured for its width; a longer line is taken to
// go on at the same width per character.
constexpr qsizetype kMeasuredChars = 160;
// The most characters of a line drawn in a cell (the view lays out what it draws,
// whatever part of it the column shows), and the widest a column is made.
constexpr qsizetype kMostDrawnLineChars = 1000;
constexpr int kMostColumnPx = 8000;

// The text as drawn: every line cut at kMostDrawnLineChars, with an ellipsis.
QString drawnText(const QString& text)
{
    if (text.size() <= kMostDrawnLineChars) return text;
    QString out;
    bool first = true;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (!first) out += u'\n';
        first = false;
        if (line.size() <= kMostDrawnLineChars) {
            out += line;
        } else {
            qsizetype cut = kMostDrawnLineChars;
            if (QChar::isLowSurrogate(line[cut].unicode())) --cut;
            out += line.left(cut);
            out += QChar(0x2026);
        }
    }
    return out;
}

QColor colourOf(const QString& name) { return name.isEmpty() ? QColor() : QColor::fromString(name); }

Qt::Alignment alignmentOf(const OptionsSheetCell& c)
{
    Qt::Alignment a;
    switch (c.align) {
    case OptionsAlign::Left: a = Qt::AlignLeft; break;
    case OptionsAlign::Center: a = Qt::AlignHCenter; break;
    case OptionsAlign::Right: a = Qt::AlignRight; break;
    case OptionsAlign::Justify: a = Qt::AlignJustify; break;
    case OptionsAlign::None: a = c.header ? Qt::AlignHCenter : Qt::AlignLeft; break;
    }
    switch (c.valign) {
    case OptionsVAlign::Top: a |= Qt::AlignTop; break;
    case OptionsVAlign::Bottom: a |= Qt::AlignBottom; break;
    case OptionsVAlign::Middle:
    case OptionsVAlign::None: a |= Qt::AlignVCenter; break;
    }
    return a;
}

} // namespace

// ---------------------------------------------------------------- the model

// A sheet's cells, filled once (add, then seal) and shown as plain text.
class OptionsSheetModel : public QAbstractTableModel {
public:
    OptionsSheetModel(const OptionsSheet& head, const QFont& font, QObject* parent)
        : QAbstractTableModel(parent), head_(head), font_(font), background_(colourOf(head.background))
    {
        rowStart_.reserve(size_t(head.rows) + 1);
    }
    void add(OptionsSheetCell cell)
    {
        while (int(rowStart_.size()) <= cell.row) rowStart_.push_back(int(cells_.size()));
        cells_.push_back(std::move(cell));
    }
    void seal()
    {
        while (int(rowStart_.size()) <= head_.rows) rowStart_.push_back(int(cells_.size()));
    }
    const OptionsSheet& head() const { return head_; }
    const std::vector<OptionsSheetCell>& cells() const { return cells_; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : head_.rows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : head_.columns; }

    const OptionsSheetCell* cellAt(int row, int column) const
    {
        if (row < 0 || row + 1 >= int(rowStart_.size())) return nullptr;
        for (int i = rowStart_[size_t(row)]; i < rowStart_[size_t(row) + 1]; ++i)
            if (cells_[size_t(i)].column == column) return &cells_[size_t(i)];
        return nullptr;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const OptionsSheetCell* c = cellAt(index.row(), index.column());
        switch (role) {
        case Qt::DisplayRole: return c ? QVariant(drawnText(c->text)) : QVariant();
        case Qt::AccessibleTextRole: return c ? QVariant(c->text) : QVariant();
        case Qt::BackgroundRole: {
            const QColor own = c ? colourOf(c->background) : QColor();
            if (own.isValid()) return QBrush(own);
            return background_.isValid() ? QVariant(QBrush(background_)) : QVariant();
        }
        case Qt::ForegroundRole: {
            const QColor colour = c ? colourOf(c->colour) : QColor();
            return colour.isValid() ? QVariant(QBrush(colour)) : QVariant();
        }
        case Qt::FontRole:
            if (c && (c->bold || c->italic)) {
                QFont f = font_;
                f.setBold(c->bold);
                f.setItalic(c->italic);
                return f;
            }
            return {};
        case Qt::TextAlignmentRole: return c ? QVariant(int(alignmentOf(*c))) : QVariant();
        default: return {};
        }
    }

private:
    OptionsSheet head_;
    QFont font_;
    QColor background_;
    std::vector<OptionsSheetCell> cells_;
    std::vector<int> rowStart_;   // a row's first cell; one more for the end
};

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
    explicit Build(QByteArray bytes) : reader(std::move(bytes)) {}
    ~Build()
    {
        delete model;
        delete view;
    }
    OptionsSheetReader reader;
    OptionsSheetModel* model = nullptr;   // the sheet being read
    QTableView* view = nullptr;           // the sheet being dressed: its spans and rows' heights
    size_t dressed = 0;
};

void OptionsView::SetGiveUpForTesting(int ms) { gGiveUpMs = ms; }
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
    area_ = new QScrollArea(this);
    area_->setWidgetResizable(true);
    area_->setBackgroundRole(QPalette::Base);
    stack_->addWidget(own_);
    stack_->addWidget(area_);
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

OptionsView::~OptionsView() { endReader(); }

QTextDocument* OptionsView::document() const { return own_->document(); }
const QStringList& OptionsView::asked() const { return own_->asked; }

qint64 OptionsView::readerPid() const
{
    return reader_ && reader_->state() != QProcess::NotRunning ? reader_->processId() : 0;
}

QList<QTableView*> OptionsView::sheetViews() const
{
    QList<QTableView*> views;
    if (!sheetsLayout_) return views;
    for (int i = 0; i < sheetsLayout_->count(); ++i)
        if (auto* v = qobject_cast<QTableView*>(sheetsLayout_->itemAt(i)->widget())) views << v;
    return views;
}

QString OptionsView::sheetText() const
{
    QString out;
    for (QTableView* v : sheetViews()) {
        const auto* model = static_cast<const OptionsSheetModel*>(v->model());
        int row = -1;
        for (const OptionsSheetCell& c : model->cells()) {
            if (c.row != row) {
                if (!out.isEmpty()) out += u'\n';
                row = c.row;
            } else {
                out += u'\t';
            }
            out += c.text;
        }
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

void OptionsView::stopAll()
{
    endReader();
    stepTimer_.stop();
    giveUpTimer_.stop();
    build_.reset();
}

void OptionsView::showPage(const QString& html)
{
    stopAll();
    own_->setHtml(html);
    stack_->setCurrentWidget(own_);
    finished();
}

void OptionsView::showAnswer(const QString& answer)
{
    stopAll();
    complete_ = false;
    mostCellsInOneStep_ = 0;
    cellsBuilt_ = 0;
    steps_ = 0;
    longestStepNs_ = 0;
    bool found = false;
    const QByteArray section = OptionsTableSection(answer, &found).toUtf8();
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
    reader_->write(section);
    reader_->closeWriteChannel();
}

void OptionsView::readerFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!reader_) return;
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
    // A fresh sheet area, in view from the first sheet on.
    auto* sheets = new QWidget;
    sheets->setBackgroundRole(QPalette::Base);
    sheetsLayout_ = new QVBoxLayout(sheets);
    sheetsLayout_->setSpacing(4);
    sheetsLayout_->addStretch(1);
    delete area_->takeWidget();
    area_->setWidget(sheets);
    sheets_ = sheets;
    stack_->setCurrentWidget(area_);
    stepTimer_.start();
}

void OptionsView::buildSome()
{
    if (!build_) return;
    QElapsedTimer clock;
    clock.start();
    Build& b = *build_;
    int cells = 0;
    bool done = false;
    const QFontMetrics metrics(font());
    while (cells < kMostCellsPerStep && !done) {
        if (b.view) {
            // The sheet's spans and the heights of rows of more than one line.
            auto* model = static_cast<OptionsSheetModel*>(b.view->model());
            const auto& all = model->cells();
            const int lineHeight = metrics.lineSpacing();
            const int padding = std::max<int>(model->head().padding, 1);
            for (; b.dressed < all.size() && cells < kMostCellsPerStep; ++b.dressed, ++cells) {
                const OptionsSheetCell& c = all[b.dressed];
                if (c.rowspan > 1 || c.colspan > 1) b.view->setSpan(c.row, c.column, c.rowspan, c.colspan);
                if (c.lines > 1 && c.rowspan == 1) {
                    const int h = c.lines * lineHeight + 2 * padding + 2;
                    if (h > b.view->rowHeight(c.row)) b.view->verticalHeader()->resizeSection(c.row, h);
                }
            }
            if (b.dressed < all.size()) break;
            b.view->verticalHeader()->setUpdatesEnabled(true);
            const int frame = 2 * b.view->frameWidth();
            b.view->setFixedSize(std::min(b.view->horizontalHeader()->length() + frame, QWIDGETSIZE_MAX),
                                 std::min(b.view->verticalHeader()->length() + frame, QWIDGETSIZE_MAX));
            Qt::Alignment align = Qt::AlignLeft;
            if (model->head().align == OptionsAlign::Center) align = Qt::AlignHCenter;
            if (model->head().align == OptionsAlign::Right) align = Qt::AlignRight;
            sheetsLayout_->insertWidget(sheetsLayout_->count() - 1, b.view, 0, align);
            b.view->show();
            b.view = nullptr;
            b.dressed = 0;
            continue;
        }
        if (b.model && b.reader.sheetDone()) {
            // The sheet's cells are all read: its view, its columns' widths from the
            // first cells, one line's height for every row (in the next step when
            // they would not fit in this one).
            if (cells > 0 && cells + int(std::min<size_t>(b.model->cells().size(), kWidthSampleCells)) > kMostCellsPerStep)
                break;
            OptionsSheetModel* model = b.model;
            b.model = nullptr;
            model->seal();
            const OptionsSheet& head = model->head();
            auto* view = new QTableView(sheets_);
            view->hide();
            model->setParent(view);
            view->setModel(model);
            view->horizontalHeader()->hide();
            view->verticalHeader()->hide();
            view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
            view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
            view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view->setEditTriggers(QAbstractItemView::NoEditTriggers);
            view->setSelectionMode(QAbstractItemView::NoSelection);
            view->setFocusPolicy(Qt::NoFocus);
            view->setWordWrap(false);
            view->setTextElideMode(Qt::ElideRight);
            view->setShowGrid(!head.lines && head.border > 0);
            view->setFrameShape(!head.lines && head.border > 0 ? QFrame::Box : QFrame::NoFrame);
            const int padding = std::max<int>(head.padding, 1);
            view->verticalHeader()->setMinimumSectionSize(1);
            view->verticalHeader()->setDefaultSectionSize(metrics.lineSpacing() + 2 * padding + 2);
            view->setAccessibleName(head.lines ? QStringLiteral("Options text") : QStringLiteral("Options table"));
            std::vector<int> widths(size_t(std::max(head.columns, 1)), 0);
            const auto& all = model->cells();
            const size_t sample = std::min<size_t>(all.size(), kWidthSampleCells);
            for (size_t i = 0; i < sample; ++i, ++cells) {
                const OptionsSheetCell& c = all[i];
                if (c.colspan != 1) continue;
                QFont f = font();
                f.setBold(c.bold);
                f.setItalic(c.italic);
                const QFontMetrics m(f);
                // Its longest line, measured for its first characters.
                QStringView longest;
                for (QStringView line : QStringView(c.text).split(u'\n'))
                    if (line.size() > longest.size()) longest = line;
                const QStringView measured = longest.left(kMeasuredChars);
                qint64 w = m.horizontalAdvance(measured.toString());
                if (longest.size() > measured.size()) w = w * longest.size() / std::max<qsizetype>(measured.size(), 1);
                const int most = int(std::min<qint64>(w, kMostColumnPx));
                widths[size_t(c.column)] = std::max(widths[size_t(c.column)], most + 2 * padding + 8);
            }
            for (int col = 0; col < head.columns; ++col)
                view->setColumnWidth(col, widths[size_t(col)] > 0 ? widths[size_t(col)] : 40);
            // A header that is not updated sizes a row without placing every row
            // after it again.
            view->verticalHeader()->setUpdatesEnabled(false);
            b.view = view;
            b.dressed = 0;
            continue;
        }
        switch (b.reader.next()) {
        case OptionsSheetReader::Item::Sheet:
            b.model = new OptionsSheetModel(b.reader.sheet(), font(), this);
            break;
        case OptionsSheetReader::Item::Cell:
            if (!b.model) {
                refuse(OptionsUnreadMessage());
                return;
            }
            b.model->add(b.reader.cell());
            ++cells;
            break;
        case OptionsSheetReader::Item::End: done = true; break;
        case OptionsSheetReader::Item::Bad: refuse(OptionsUnreadMessage()); return;
        }
    }
    cellsBuilt_ += cells;
    mostCellsInOneStep_ = std::max(mostCellsInOneStep_, cells);
    ++steps_;
    longestStepNs_ = std::max(longestStepNs_, clock.nsecsElapsed());
    if (done) {
        build_.reset();
        finished();
        return;
    }
    stepTimer_.start();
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
