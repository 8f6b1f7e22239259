/*
 * Builds a page of option sheets into one table model and draws its cells. beginSheet opens each
 * sheet as a band of rows, separated from the band before it by a gap row when either band has a
 * grid. add places that sheet's cells, which must arrive in row order, and seal completes the
 * per-row index and picks the default row height. Row heights are kept as line counts: multi-line
 * cells raise them, fitRowsOf raises them for cells that span rows, and rows whose height differs
 * from the default are recorded in sized_. data serves each cell's shortened display text, full
 * accessible text, colours, font and alignment, and OptionsCellDelegate paints backgrounds, grid
 * edges and only the lines in view.
 */
#include "ravenmark/analysis/OptionsPageModel.h"
#include "ravenmark/analysis/OptionsView.h"
#include <QFontMetrics>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <limits>

namespace rk {

namespace {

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

// With no horizontal alignment given, header cells are centred and other cells left-aligned; with
// no vertical alignment, text is centred vertically.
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
    // Counts newline-separated lines and stops scanning once the count passes kMostDrawnLines. For
    // example "a\nb\nc" gives 3, and any text with more lines than the cap gives kMostDrawnLines +
    // 1.
    int lines = 1;
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1))
        if (++lines > OptionsView::kMostDrawnLines) return OptionsView::kMostDrawnLines + 1;
    return lines;
}

} // namespace

QString drawnLine(QStringView line, bool* cut)
{
    const qsizetype most = OptionsView::kMostDrawnLineChars;
    if (cut) *cut = line.size() > most;
    if (line.size() <= most) return line.toString();
    // The last boundary of a grapheme cluster within `most` units: whether `most` is
    // one depends on the characters before it and the one at it alone.
    const QStringView head = line.left(most + 1);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, head.data(), head.size());
    clusters.setPosition(most);
    // When the first cluster alone runs past the cut, end becomes 0 and the line is reduced to
    // just "…".
    const qsizetype end = clusters.isAtBoundary() ? most : std::max<qsizetype>(clusters.toPreviousBoundary(), 0);
    return line.left(end).toString() + QChar(0x2026);
}

QTextOption cellLineOption(const QFontMetrics& m, Qt::Alignment align, Qt::LayoutDirection direction)
{
    QTextOption o(align);
    o.setWrapMode(QTextOption::NoWrap);
    o.setTextDirection(direction);
    o.setTabStopDistance(8 * m.horizontalAdvance(u'x'));
    return o;
}

QString fittedLine(const QString& line, const QFontMetrics& m, const QTextOption& option, int width, bool ellipsis)
{
    const QChar more(0x2026);
    if (!ellipsis && m.horizontalAdvance(line, option) <= width) return line;
    QStringView base(line);
    // A "…" already ending the line (from drawnLine) is taken off, so it is not doubled when it is
    // added back.
    if (base.endsWith(more)) base.chop(1);
    const auto withMore = [&](qsizetype units) { return base.left(units).toString() + more; };
    if (ellipsis && m.horizontalAdvance(withMore(base.size()), option) <= width) return withMore(base.size());
    // The ends of its grapheme clusters; the most of them that fit with "…" after them.
    std::vector<qsizetype> ends;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, base.data(), base.size());
    for (qsizetype at = clusters.toNextBoundary(); at > 0; at = clusters.toNextBoundary()) ends.push_back(at);
    // The search finds the first cluster end that no longer fits with "…" after it. For "abcd",
    // where "ab…" fits and "abc…" does not, low goes 0→2 and high goes 3→2, giving "ab…". When not
    // even the first cluster fits, the result is "…" alone.
    qsizetype low = 0, high = qsizetype(ends.size()) - 1;   // ends[high] and beyond do not fit
    while (low < high) {
        const qsizetype mid = (low + high) / 2;
        if (m.horizontalAdvance(withMore(ends[size_t(mid)]), option) <= width) low = mid + 1;
        else high = mid;
    }
    return low == 0 ? QString(more) : withMore(ends[size_t(low - 1)]);
}

OptionsLineWidths::OptionsLineWidths(const QFont& base) : widths_(4), keptChars_(4, 0)
{
    // Four metrics and options are built, indexed by format: bit 0 means bold and bit 1 italic, so
    // format 3 is bold italic.
    for (int k = 0; k < 4; ++k) {
        QFont f = base;
        f.setBold(k & 1);
        f.setItalic(k & 2);
        metrics_.emplace_back(f);
        options_.push_back(cellLineOption(metrics_.back()));
    }
}

qsizetype OptionsLineWidths::lineCost(QStringView drawn)
{
    qsizetype cost = kLineCost;
    // Each line costs kLineCost, plus one per unit below U+0250 and kOtherScriptCost per other
    // unit. For example "abc" costs kLineCost + 3.
    for (const QChar c : drawn) cost += c.unicode() < 0x250 ? 1 : kOtherScriptCost;
    return cost;
}

int OptionsLineWidths::width(QStringView line, const QString* whole, int format, qsizetype* cost)
{
    *cost = 0;
    if (line.isEmpty()) return 0;
    QHash<QString, int>& known = widths_[size_t(format)];
    // The key: the cell's own text when the line is all of it and drawn whole.
    const bool shared = whole && whole->size() <= OptionsView::kMostDrawnLineChars;
    // A short whole cell text serves as its own key and is not counted in keptChars_; only keys
    // built by drawnLine are counted. On a cache hit *cost stays 0.
    const QString key = shared ? *whole : drawnLine(line);
    if (const auto it = known.constFind(key); it != known.cend()) {
        ++known_;
        return it.value();
    }
    const qint64 w = metrics_[size_t(format)].horizontalAdvance(key, options_[size_t(format)]);
    *cost = lineCost(key);
    ++laidOut_;
    const int width = int(std::clamp<qint64>(w, 0, std::numeric_limits<int>::max() / 2));
    qsizetype& kept = keptChars_[size_t(format)];
    // A format's cache is cleared whole, not trimmed, once it holds kMostKeptLines keys or once
    // its counted keys would pass kMostKeptChars.
    if (known.size() >= kMostKeptLines || (!shared && kept + key.size() > kMostKeptChars)) {
        known.clear();
        kept = 0;
    }
    if (known.isEmpty()) known.reserve(kMostKeptLines);
    if (!shared) kept += key.size();
    known.insert(key, width);
    return width;
}

void widenForSpan(std::vector<int>& widths, int column, int span, int need, int most)
{
    const int columns = int(widths.size());
    column = std::clamp(column, 0, columns);
    span = std::clamp(span, 0, columns - column);
    if (span == 0) return;
    qint64 have = 0;
    for (int k = column; k < column + span; ++k) have += widths[size_t(k)];
    if (need <= have) return;
    const qint64 lacking = need - have;
    for (int k = column; k < column + span; ++k) {
        // The shortfall is split evenly, and the remainder goes one unit each to the last columns.
        // Example: widths 10, 10, 10 needing 40 lack 10, so each gets 3 and the last gets one
        // more, giving 13, 13, 14. A column grows at most to most, and a column already wider than
        // most keeps its width.
        const qint64 more = lacking / span + (column + span - k <= lacking % span ? 1 : 0);
        widths[size_t(k)] = int(std::min<qint64>(widths[size_t(k)] + more, std::max(most, widths[size_t(k)])));
    }
}

bool OptionsPageModel::beginSheet(const OptionsSheet& head)
{
    // The extra row allows for a gap row. A sheet that would take the page past kMostRows is
    // refused, and nothing is added.
    if (qsizetype(rows_) + head.rows + 1 > kMostRows) return false;
    // A blank row parts a table with a grid from what stands next to it.
    const bool border = !head.lines && head.border > 0;
    // A gap row belongs to no band: it has rowLines_ 0, it is recorded in sized_, and heightOf
    // gives it kSheetGapPx.
    if (!bands_.empty() && (border || bands_.back().border)) {
        rowLines_.push_back(0);
        sized_.push_back({rows_, rows_});
        ++rows_;
    }
    Band b;
    // Bands are appended with rising first rows, which bandOf's binary search relies on.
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

void OptionsPageModel::add(const OptionsSheetCell& c)
{
    // Cells belong to the sheet begun last and must arrive in row order, because rowStart_ records
    // where each row's cells begin as rows are first seen.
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
    // Only a cell on a single row raises its row's line count. A row is recorded in sized_ the
    // first time it grows past one line.
    if (cell.rowspan == 1 && cell.lines > rowLines_[size_t(cell.row)]) {
        if (rowLines_[size_t(cell.row)] == 1) sized_.push_back({cell.row, cell.row});
        rowLines_[size_t(cell.row)] = cell.lines;
    }
    while (int(rowStart_.size()) <= cell.row) rowStart_.push_back(int(cells_.size()));
    if (cell.rowspan > 1 || cell.colspan != 1) spanned_.push_back(int(cells_.size()));
    cells_.push_back(std::move(cell));
}

void OptionsPageModel::seal()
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

int OptionsPageModel::heightOf(int row) const
{
    const Band* b = bandOf(row);
    if (!b) return kSheetGapPx;
    // Example: 2 lines with lineSpacing_ 15 and padding 3 give 2×15 + 6 + 2 = 38.
    return rowLines_[size_t(row)] * lineSpacing_ + 2 * b->padding + 2;
}

bool OptionsPageModel::fitRowsOf(const Cell& c)
{
    if (c.rowspan <= 1) return false;
    const Band* b = bandOf(c.row);
    if (!b) return false;
    const int last = std::min(c.row + int(c.rowspan), b->first + b->rows) - 1;
    qint64 have = 0;
    for (int r = c.row; r <= last; ++r) have += heightOf(r);
    const qint64 need = qint64(c.lines) * lineSpacing_ + 2 * b->padding + 2;
    if (need <= have) return false;
    // Whole lines, so that the row stays a number of lines high.
    const qint64 lines = (need - have + lineSpacing_ - 1) / std::max(lineSpacing_, 1);
    quint8& at = rowLines_[size_t(last)];
    at = quint8(std::min<qint64>(at + lines, 255));
    sized_.push_back({last, last});
    return true;
}

const OptionsPageModel::Band* OptionsPageModel::bandOf(int row) const
{
    // Example: bands at rows 0-4 and 6-8 leave row 5 as a gap. For row 5 the search lands on the
    // band at 6, the band before it ends at 4, and nullptr is returned.
    auto it = std::upper_bound(bands_.begin(), bands_.end(), row,
                               [](int r, const Band& b) { return r < b.first; });
    if (it == bands_.begin()) return nullptr;
    --it;
    return row < it->first + it->rows ? &*it : nullptr;
}

const OptionsPageModel::Cell* OptionsPageModel::cellAt(int row, int column) const
{
    // Only the cell anchored at (row, column) is found. A place covered by another cell's span
    // gives nullptr, as does any row past rowStart_.
    if (row < 0 || row + 1 >= int(rowStart_.size())) return nullptr;
    for (int i = rowStart_[size_t(row)]; i < rowStart_[size_t(row) + 1]; ++i)
        if (cells_[size_t(i)].column == column) return &cells_[size_t(i)];
    return nullptr;
}

bool OptionsPageModel::releaseSome(int most)
{
    const size_t keep = cells_.size() > size_t(std::max(most, 0)) ? cells_.size() - size_t(std::max(most, 0)) : 0;
    cells_.erase(cells_.begin() + std::ptrdiff_t(keep), cells_.end());
    return cells_.empty();
}

QModelIndex OptionsPageModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= rows_ || column < 0 || column >= columns_) return {};
    return createIndex(row, column, idOf(row, column, columns_));
}

QString OptionsPageModel::drawnText(const Cell& c)
{
    // Short single-line text is returned as it is; longer text is rebuilt line by line, each line
    // cut by drawnLine.
    if (c.lines <= 1 && c.text.size() <= OptionsView::kMostDrawnLineChars) return c.text;
    QString out;
    const QStringView all(c.text);
    qsizetype at = 0;
    // at <= size lets a trailing newline produce a last empty line, so "a\n" comes back as "a\n".
    // At most kMostDrawnLines lines are kept, followed by a line holding "…".
    for (int n = 0; at <= all.size(); ++n) {
        if (n > 0) out += u'\n';
        if (n == OptionsView::kMostDrawnLines) {
            out += QChar(0x2026);
            break;
        }
        qsizetype end = all.indexOf(u'\n', at);
        if (end < 0) end = all.size();
        out += drawnLine(all.mid(at, end - at));
        at = end + 1;
    }
    return out;
}

QVariant OptionsPageModel::data(const QModelIndex& index, int role) const
{
    const Cell* c = cellAt(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole: return c ? QVariant(drawnText(*c)) : QVariant();
    // The accessible text is the whole text, uncut, and the accessible cells read it as their
    // name.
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

void OptionsCellDelegate::paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& index) const
{
    const auto* m = static_cast<const OptionsPageModel*>(index.model());
    const OptionsPageModel::Band* b = m->bandOf(index.row());
    // Gap rows draw nothing, and in a grid sheet neither do columns past the sheet's own width.
    if (!b || (!b->lines && index.column() >= b->columns)) return;
    const OptionsPageModel::Cell* c = m->cellAt(index.row(), index.column());
    const QRect r = o.rect;
    if (c && c->hasBackground) p->fillRect(r, QColor(c->background));
    else if (b->hasBackground) p->fillRect(r, QColor(b->background));
    if (b->border) {
        p->save();
        p->setPen(kGridColour);
        // Each cell draws its right and bottom edges. The first column adds the left edge and the
        // band's first row adds the top, so no edge is drawn twice.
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
    // A cell whose lines are more than it can show shows its first ones, from its top,
    // and ends its last whole line in view with "…".
    const int fits = std::max(1, text.height() / ls);
    const bool cut = c->lines > fits;
    const int lines = cut ? fits : int(c->lines);
    const int block = lines * ls;
    int top = text.top();
    if (!cut && (align & Qt::AlignVCenter)) top += (text.height() - block) / 2;
    else if (!cut && (align & Qt::AlignBottom)) top += text.height() - block;
    // Only the lines in view: the view's area, and the part of it being drawn.
    QRect visible = r & text;
    if (const auto* view = qobject_cast<const QAbstractItemView*>(o.widget)) visible &= view->viewport()->rect();
    if (p->hasClipping()) visible &= p->clipBoundingRect().toAlignedRect();
    if (visible.isEmpty()) return;
    const int first = std::max(0, (visible.top() - top) / ls);
    const int last = std::min(lines - 1, (visible.bottom() - top) / ls);
    if (last < first) return;
    p->save();
    p->setFont(f);
    p->setPen(c->hasColour ? QColor(c->colour) : o.palette.color(QPalette::Text));
    p->setClipRect(text, Qt::IntersectClip);
    // Each line as it was measured (drawnLine, cellLineOption), whole grapheme clusters
    // of it, and "…" after what is not drawn whole.
    const QTextOption option = cellLineOption(fm, (align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, o.direction);
    const QStringView all(c->text);
    qsizetype at = 0;
    // Lines before the first one in view are skipped by counting newlines, without being drawn.
    for (int n = 0; n < first && at >= 0; ++n) {
        at = all.indexOf(u'\n', at);
        if (at >= 0) ++at;
    }
    for (int n = first; n <= last && at >= 0; ++n) {
        QString shown;
        const qsizetype end = all.indexOf(u'\n', at);
        // Line kMostDrawnLines is the extra "…" line, the same one drawnText adds.
        if (n == OptionsView::kMostDrawnLines) {
            shown = QString(QChar(0x2026));
        } else {
            const QStringView line = all.mid(at, (end < 0 ? all.size() : end) - at);
            // Only the last line of a cut cell is forced to end in "…".
            shown = fittedLine(drawnLine(line), fm, option, text.width(), cut && n == lines - 1);
        }
        p->drawText(QRectF(text.left(), top + n * ls, text.width(), ls), shown, option);
        at = end < 0 ? -1 : end + 1;
    }
    p->restore();
}

} // namespace rk
