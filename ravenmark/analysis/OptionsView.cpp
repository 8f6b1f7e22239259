#include "ravenmark/analysis/OptionsView.h"
#include "ravenmark/analysis/fncOptions.h"
#include "platform/Events.h"
#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QThreadPool>
#include <algorithm>
#include <map>

namespace rk {

namespace {

// What goes in view at once is sized to be laid out in about kSliceMs; the window's
// events are handled between turns of at most kFillBudgetMs (one slice, and another
// while it fits). The first slice of a page, before its pace is known, is one
// paragraph or one slice of a table.
constexpr double kSliceMs = 12.0;
constexpr double kFillBudgetMs = 25.0;
constexpr int kMostSliceChars = 400000;

int gGiveUpMs = 0;
int giveUpMs() { return gGiveUpMs > 0 ? gGiveUpMs : OptionsView::kGiveUpMs; }

// What a resource a page names is given: a blank pixel for a picture, nothing for the
// rest. (A document given no answer at all reads a local file of that name itself.)
QVariant nothingFor(int type)
{
    if (type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QByteArray("");
}

// The document a large page is read into: it loads nothing either.
class SealedDocument : public QTextDocument {
public:
    QStringList asked;

protected:
    QVariant loadResource(int type, const QUrl& name) override
    {
        asked << name.toString();
        return nothingFor(type);
    }
};

// The format of a table with its columns as wide as the whole table lays them out:
// every slice of the table gets it, so that their columns line up.
QTextTableFormat fixedColumns(QTextTable* table, QAbstractTextDocumentLayout* layout)
{
    QTextTableFormat format = table->format();
    const int rows = table->rows(), columns = table->columns();
    QList<qreal> content(columns, -1);
    const QTextDocument* doc = table->document();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (cell.row() != r || cell.column() != c || cell.columnSpan() != 1) continue;
            const QTextBlock first = doc->findBlock(cell.firstPosition());
            content[c] = std::max(content[c], layout->blockBoundingRect(first).width());
        }
    // A column's width counts its cells' padding besides their text.
    const qreal padding = 2 * format.cellPadding();
    QList<QTextLength> widths;
    for (const qreal w : content)
        widths << (w < 0 ? QTextLength() : QTextLength(QTextLength::FixedLength, w + padding));
    format.setColumnWidthConstraints(widths);
    format.setWidth(QTextLength());
    return format;
}

} // namespace

struct OptionsView::ReadPage {
    // The page as it is put in view: its tables cut into slices of a few rows, each a
    // table of its own with the columns of the whole, one after the other.
    std::unique_ptr<QTextDocument> doc;
    QStringList asked;
    int width = 0;
    // What is in view so far: the next top-level paragraph or frame of doc.
    QTextFrame::iterator next;
    double msPerChar = 0;   // the pace of the last slice
};

namespace {

// The rows of a slice of a table: as many as make about this many characters.
constexpr int kSliceRowChars = 600;

// Copies [from, to] of `source` to the end of `into`. A copy that begins with a
// paragraph goes into the last paragraph when that one is empty, else after it, and
// the paragraph takes the copied one's formats; one that begins with a table goes
// right after the last paragraph's text.
void appendCopy(QTextCursor& into, QTextDocument* source, int from, int to, bool paragraphFirst)
{
    QTextCursor pick(source);
    pick.setPosition(from);
    pick.setPosition(to, QTextCursor::KeepAnchor);
    into.movePosition(QTextCursor::End);
    if (paragraphFirst) {
        if (into.block().length() > 1) into.insertBlock();
        const QTextBlock head = source->findBlock(from);
        QTextBlockFormat blockFormat = head.blockFormat();
        QTextCharFormat charFormat = head.charFormat();
        blockFormat.clearProperty(QTextFormat::ObjectIndex);   // a list of the other document
        charFormat.clearProperty(QTextFormat::ObjectIndex);
        into.setBlockFormat(blockFormat);
        into.setBlockCharFormat(charFormat);
    }
    into.insertFragment(pick.selection());
}

// The positions a top-level item of a document spans: a paragraph's text, or a
// frame with its two marks.
std::pair<int, int> spanOf(const QTextFrame::iterator& it)
{
    if (QTextFrame* f = it.currentFrame()) return {f->firstPosition() - 1, f->lastPosition() + 1};
    const QTextBlock b = it.currentBlock();
    return {b.position(), b.position() + b.length() - 1};
}

// Reads a page on a thread of its own: into a document, whose tables are then laid
// out at `width` for their column widths and cut into slices.
// It looks at `stop` between its steps, and gives nothing when that holds.
template <class Stop>
std::shared_ptr<OptionsView::ReadPage> readPage(const QString& html, int width, const QFont& font, qreal margin,
                                                const Stop& stop)
{
    auto page = std::make_shared<OptionsView::ReadPage>();
    page->width = width;
    SealedDocument read;
    read.setUndoRedoEnabled(false);
    read.setDefaultFont(font);
    read.setDocumentMargin(margin);
    read.setHtml(html);
    if (stop()) return nullptr;

    std::map<QTextTable*, QTextTableFormat> formats;
    QList<QTextTable*> tables;
    for (QTextFrame* f : read.rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f)) tables << t;
    if (!tables.isEmpty()) {
        read.setTextWidth(width);
        QAbstractTextDocumentLayout* layout = read.documentLayout();
        layout->documentSize();   // the whole document laid out
        if (stop()) return nullptr;
        for (QTextTable* t : tables) {
            formats[t] = fixedColumns(t, layout);
            if (stop()) return nullptr;
        }
    }
    // A layout made here holds this thread's fonts: none goes to the window's thread.
    read.setDocumentLayout(nullptr);
    read.setPageSize(QSizeF());

    auto shown = std::make_unique<QTextDocument>();
    shown->setUndoRedoEnabled(false);
    shown->setDefaultFont(font);
    shown->setDocumentMargin(margin);
    QTextCursor end(shown.get());
    for (auto it = read.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (stop()) return nullptr;
        auto* table = qobject_cast<QTextTable*>(it.currentFrame());
        if (!table) {
            const auto [from, to] = spanOf(it);
            appendCopy(end, &read, from, to, !it.currentFrame());
            continue;
        }
        const int rows = table->rows(), columns = table->columns();
        for (int first = 0; first < rows;) {
            const int start = table->cellAt(first, 0).firstPosition();
            int last = first;
            while (last + 1 < rows && table->cellAt(last + 1, 0).firstPosition() - start < kSliceRowChars) ++last;
            if (first > 0) {
                // Between two slices of a table: a paragraph of no height.
                end.movePosition(QTextCursor::End);
                QTextBlockFormat none;
                none.setLineHeight(0, QTextBlockFormat::FixedHeight);
                end.setBlockFormat(none);
            }
            const qsizetype before = shown->rootFrame()->childFrames().size();
            // A slice of the whole table is the table with its marks (a selection
            // within a table of one cell would be its text alone).
            if (first == 0 && last + 1 == rows)
                appendCopy(end, &read, table->firstPosition() - 1, table->lastPosition() + 1, false);
            else
                appendCopy(end, &read, start, table->cellAt(last, columns - 1).lastPosition(), false);
            const QList<QTextFrame*> frames = shown->rootFrame()->childFrames();
            if (frames.size() > before)
                if (auto* slice = qobject_cast<QTextTable*>(frames.at(before))) {
                    QTextTableFormat format = formats[table];
                    if (first > 0) format.setTopMargin(0);
                    if (last + 1 < rows) format.setBottomMargin(0);
                    slice->setFormat(format);
                }
            first = last + 1;
            if (stop()) return nullptr;
        }
    }
    page->asked = read.asked;
    page->doc = std::move(shown);
    return page;
}

} // namespace

OptionsView::OptionsView(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    fillTimer_.setSingleShot(true);
    fillTimer_.setInterval(0);
    connect(&fillTimer_, &QTimer::timeout, this, [this] { fillSome(); });
    giveUpTimer_.setSingleShot(true);
    connect(&giveUpTimer_, &QTimer::timeout, this, [this] {
        if (!complete_) giveUp();
    });
}

OptionsView::~OptionsView()
{
    // The page still being read is not wanted any more: its thread stops at its next step.
    if (unwanted_) *unwanted_ = true;
}

void OptionsView::SetGiveUpForTesting(int ms) { gGiveUpMs = ms; }

QVariant OptionsView::loadResource(int type, const QUrl& name)
{
    asked << name.toString();
    return nothingFor(type);
}

void OptionsView::stopFilling()
{
    fillTimer_.stop();
    giveUpTimer_.stop();
    filling_.reset();
    if (unwanted_) *unwanted_ = true;
    unwanted_.reset();
}

void OptionsView::noteHold(const QElapsedTimer& clock)
{
    longestHoldMs_ = std::max(longestHoldMs_, clock.elapsed());
}

void OptionsView::showPage(const QString& html)
{
    ++generation_;
    stopFilling();
    written_.clear();
    if (html.size() <= kShownAtOnce) {
        QElapsedTimer clock;
        clock.start();
        showAtOnce(html);
        noteHold(clock);
        return;
    }
    startReading(html, true);
}

void OptionsView::showAtOnce(const QString& html)
{
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHtml(html);
    shownAtOnce_ = true;
    finished();
}

void OptionsView::showAnswer(const QString& answer)
{
    ++generation_;
    stopFilling();
    written_.clear();
    shownAtOnce_ = false;
    bool found = false;
    const qsizetype tableSize = CutOptionsTable(answer, &found).size();
    if (tableSize > kShownAtOnce) {
        startReading(answer, false);
        return;
    }
    // A small table is read, written and shown at once: its markup is at most
    // kShownAtOnce characters of the service's, within the bounds of the tree.
    QElapsedTimer clock;
    clock.start();
    const OptionsMarkup markup = OptionsTableMarkup(answer);
    if (markup.excess != MarkupExcess::None) {
        noteHold(clock);
        refuse(OptionsExcessMessage(markup.excess));
        return;
    }
    written_ = markup.html;
    emit pageWritten(written_);
    if (written_.size() <= kShownAtOnce) {
        showAtOnce(written_);
        noteHold(clock);
        return;
    }
    noteHold(clock);
    startReading(written_, true);
}

void OptionsView::refuse(const QString& why)
{
    ++generation_;
    stopFilling();
    complete_ = false;
    emit pageNotShown(why);
}

void OptionsView::startReading(const QString& text, bool written)
{
    shownAtOnce_ = false;
    complete_ = false;
    // The width the page will have: the view's, less the scroll bar it will get.
    int width = viewport()->width();
    if (!verticalScrollBar()->isVisible())
        width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    width = std::max(width, 100);
    const QFont font = this->font();
    const qreal margin = document()->documentMargin();
    const QPointer<OptionsView> self(this);
    const quint64 generation = generation_;
    deadline_ = QDeadlineTimer(giveUpMs());
    giveUpTimer_.start(giveUpMs());
    unwanted_ = std::make_shared<std::atomic<bool>>(false);
    plat::backgroundJobs().start([self, generation, text, written, width, font, margin, unwanted = unwanted_,
                                  deadline = deadline_] {
        const auto stop = [&] { return *unwanted || plat::backgroundJobsStopping() || deadline.hasExpired(); };
        // The service's answer is first read into the tree and written as the page.
        QString html = written ? text : QString();
        MarkupExcess excess = MarkupExcess::None;
        if (!written) {
            const OptionsMarkup markup = OptionsTableMarkup(text, stop);
            html = markup.html;
            excess = markup.excess;
        }
        std::shared_ptr<ReadPage> page;
        if (excess == MarkupExcess::None && !stop()) page = readPage(html, width, font, margin, stop);
        if (*unwanted || plat::backgroundJobsStopping()) return;
        if (page) page->doc->moveToThread(QCoreApplication::instance()->thread());
        if (written) html.clear();   // the window's side has it already
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, page, excess, html]() mutable {
                if (!self || self->generation_ != generation) return;
                if (excess != MarkupExcess::None) {
                    self->refuse(OptionsExcessMessage(excess));
                    return;
                }
                if (!page) {
                    self->giveUp();
                    return;
                }
                if (!html.isEmpty()) {
                    self->written_ = html;
                    emit self->pageWritten(html);
                }
                self->beginFilling(std::move(page));
            },
            Qt::QueuedConnection);
    });
}

void OptionsView::giveUp()
{
    ++generation_;   // what the page's thread still sends is not wanted
    stopFilling();
    emit pageNotShown(OptionsGivenUpMessage(std::max(1, (giveUpMs() + 999) / 1000)));
}

void OptionsView::beginFilling(std::shared_ptr<ReadPage> page)
{
    unwanted_.reset();   // read: nothing runs on a thread for it any more
    asked += page->asked;
    auto* doc = new QTextDocument(this);
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(font());
    doc->setDocumentMargin(document()->documentMargin());
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    setLineWrapColumnOrWidth(page->width);
    QTextDocument* old = own_;
    setDocument(doc);
    delete old;
    own_ = doc;
    page->next = page->doc->rootFrame()->begin();
    filling_ = std::move(page);
    fillSome();
}

void OptionsView::fillSome()
{
    if (!filling_ || !own_) return;
    if (deadline_.hasExpired()) {
        giveUp();
        return;
    }
    ReadPage& p = *filling_;
    QElapsedTimer clock;
    clock.start();
    struct Note {
        OptionsView* view;
        QElapsedTimer& clock;
        ~Note() { view->noteHold(clock); }
    } note{this, clock};
    // One slice, and more while another fits in the budget at the pace of the last.
    auto spentMs = [&clock] { return double(clock.nsecsElapsed()) / 1e6; };
    for (bool first = true; !p.next.atEnd() && (first || spentMs() + kSliceMs <= kFillBudgetMs); first = false) {
        // The next paragraphs and slices, about as many as go in view in kSliceMs.
        const int budget = p.msPerChar > 0 ? int(std::min(kSliceMs / p.msPerChar, double(kMostSliceChars))) : 0;
        const bool paragraph = !p.next.currentFrame();
        const int from = spanOf(p.next).first;
        int to = spanOf(p.next).second;
        for (++p.next; !p.next.atEnd() && to - from < budget; ++p.next) to = spanOf(p.next).second;
        QElapsedTimer slice;
        slice.start();
        QTextCursor end(own_);
        end.beginEditBlock();
        appendCopy(end, p.doc.get(), from, to, paragraph);
        end.endEditBlock();
        p.msPerChar = double(slice.nsecsElapsed()) / 1e6 / std::max(to - from, 1);
    }
    if (!p.next.atEnd()) {
        fillTimer_.start();
    } else {
        filling_.reset();
        finished();
    }
}

void OptionsView::finished()
{
    giveUpTimer_.stop();
    complete_ = true;
    emit pageShown();
}

} // namespace rk
