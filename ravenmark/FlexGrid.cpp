/*
 * A table widget addressed in grid rows: row 0 is the header, and rows 1 to rowCount() are the
 * table's rows 0 to rowCount()-1. Its cells are GridItems, which keep bold, foreground and
 * background as plain values and answer the view's font, colour and alignment questions from them.
 * setGrid fills the whole grid in one pass, cell and setCell read and write one cell's text and
 * decoration, and sortRows reorders the data rows. row_ and col_ hold the current cell in grid
 * rows; syncing_ stops the current-cell signal from changing them while the grid moves the
 * selection itself.
 */
#include "ravenmark/FlexGrid.h"
#include "platform/Format.h"
#include "platform/Twips.h"
#include <QApplication>
#include <QHeaderView>
#include <QPalette>
#include <algorithm>

namespace rk {
namespace {
// notify() writes a rising counter under this role, so each decoration change reaches the view as
// a new value.
constexpr int kColorRole = Qt::UserRole + 1;   // notifies the view of a decoration change

// Column 0 is left-aligned and every other column right-aligned, both centred vertically.
Qt::Alignment dataAlignment(int c)
{
    return c == 0 ? (Qt::AlignLeft | Qt::AlignVCenter) : (Qt::AlignRight | Qt::AlignVCenter);
}


// A cell that keeps its decoration as plain values and answers the view's questions
// from them; a fill of thousands of cells then stores one text per cell.
class GridItem : public QTableWidgetItem {
public:
    // The UserType item type is what asGrid tests to tell these cells from plain items. Cells are
    // selectable but not editable.
    GridItem(const QString& text, Qt::Alignment align) : QTableWidgetItem(text, UserType), align_(align)
    {
        setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
    QTableWidgetItem* clone() const override { return new GridItem(*this); }
    // A plain black foreground or a system background answers no value, so the view draws its
    // defaults; bold uses the grid's bold font, which follows the grid's font.
    QVariant data(int role) const override
    {
        switch (role) {
        case Qt::FontRole: {
            if (!bold_) return QVariant();
            const auto* grid = qobject_cast<const FlexGrid*>(tableWidget());
            QFont f = grid ? grid->boldFont() : QApplication::font();
            f.setBold(true);
            return f;
        }
        case Qt::ForegroundRole:
            return fore_ == kColorBlack ? QVariant() : QVariant(QBrush(FlexGrid::toQColor(fore_)));
        case Qt::BackgroundRole:
            return back_ == kShadeSystem ? QVariant() : QVariant(QBrush(FlexGrid::toQColor(back_)));
        case Qt::TextAlignmentRole: return QVariant(int(align_));
        default: return QTableWidgetItem::data(role);
        }
    }
    // Only boldness is kept from a font, and alignment goes to align_; other roles, text among
    // them, go to the base item.
    void setData(int role, const QVariant& value) override
    {
        switch (role) {
        case Qt::FontRole: bold_ = value.value<QFont>().bold(); break;
        case Qt::TextAlignmentRole: align_ = Qt::Alignment(value.toInt()); break;
        default: QTableWidgetItem::setData(role, value); return;
        }
        notify();
    }
    GridCell cell() const { return GridCell{text(), bold_, fore_, back_}; }
    // Decoration of a cell not yet in the table.
    void init(const GridCell& c)
    {
        bold_ = c.bold;
        fore_ = c.fore;
        back_ = c.back;
    }
    // Decoration of a cell in the table: the view hears of the change.
    void apply(const GridCell& c)
    {
        // The text is set only when it differs; the decoration notice is sent only when bold or a
        // colour changed.
        if (text() != c.text) setText(c.text);
        if (c.bold == bold_ && c.fore == fore_ && c.back == back_) return;
        init(c);
        notify();
    }
    void setAlign(Qt::Alignment a)
    {
        align_ = a;
        notify();
    }

private:
    void notify() { QTableWidgetItem::setData(kColorRole, ++changes_); }
    Qt::Alignment align_;
    bool bold_ = false;
    quint32 fore_ = kColorBlack;
    quint32 back_ = kShadeSystem;
    int changes_ = 0;
};

GridItem* asGrid(QTableWidgetItem* it)
{
    return it && it->type() == QTableWidgetItem::UserType ? static_cast<GridItem*>(it) : nullptr;
}
const GridItem* asGrid(const QTableWidgetItem* it)
{
    return it && it->type() == QTableWidgetItem::UserType ? static_cast<const GridItem*>(it) : nullptr;
}
} // namespace

FlexGrid::FlexGrid(QWidget* parent) : QTableWidget(parent)
{
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(17);
    verticalHeader()->setMinimumSectionSize(10);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setWordWrap(false);
    horizontalHeader()->setHighlightSections(false);
    setRowCount(1);   // row 1, the blank row under the header
    boldFont_ = font();
    boldFont_.setBold(true);
    connect(this, &QTableWidget::currentCellChanged, this, [this](int r, int c, int, int) {
        // r < 0 means there is no current cell. A table row r is grid row r + 1, because of the
        // header row.
        if (syncing_ || r < 0) return;
        row_ = r + 1;
        col_ = c;
    });
}

void FlexGrid::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange) {
        // Keeps the bold font in step with a new grid font, for the cells' font answer.
        boldFont_ = font();
        boldFont_.setBold(true);
    }
    QTableWidget::changeEvent(e);
}

void FlexGrid::setCols(int n)
{
    setColumnCount(n);
    // -1 marks a column with no twip width stored; new columns get a centred header item.
    widthTwips_.assign(size_t(n), -1);
    for (int c = 0; c < n; ++c)
        if (!horizontalHeaderItem(c)) setHorizontalHeaderItem(c, new GridItem(QString(), Qt::AlignCenter));
}

QColor FlexGrid::toQColor(quint32 color)
{
    // The high bit marks a system colour, shown as the palette's Base colour. Otherwise the low
    // three bytes are red, green and blue from the lowest byte up, so 0x0000FF gives QColor(255,
    // 0, 0).
    if (color & 0x80000000u) {
        // A system colour: the grid's own background.
        return QApplication::palette().color(QPalette::Base);
    }
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

QTableWidgetItem* FlexGrid::itemAt(int r, int c) const
{
    if (c < 0 || c >= columnCount()) return nullptr;
    // Row 0 is the header; any row outside 0 to rowCount() or any column out of range gives null.
    if (r == 0) return horizontalHeaderItem(c);
    if (r < 1 || r > rowCount()) return nullptr;
    return item(r - 1, c);
}

QTableWidgetItem* FlexGrid::ensureItem(int r, int c)
{
    if (QTableWidgetItem* it = itemAt(r, c)) return it;
    // Creates a missing cell: a header cell centred, a data cell aligned by its column;
    // out-of-range places give null.
    if (c < 0 || c >= columnCount() || r < 0 || r > rowCount()) return nullptr;
    if (r == 0) {
        auto* it = new GridItem(QString(), Qt::AlignCenter);
        setHorizontalHeaderItem(c, it);
        return it;
    }
    auto* it = new GridItem(QString(), dataAlignment(c));
    setItem(r - 1, c, it);
    return it;
}

QString FlexGrid::textMatrix(int r, int c) const
{
    const QTableWidgetItem* it = itemAt(r, c);
    return it ? it->text() : QString();
}

void FlexGrid::setTextMatrix(int r, int c, const QString& text)
{
    if (QTableWidgetItem* it = ensureItem(r, c)) it->setText(text);
}

QStringList FlexGrid::rowTexts(int r) const
{
    QStringList t;
    for (int c = 0; c < columnCount(); ++c) t << textMatrix(r, c);
    return t;
}

GridCell FlexGrid::cell(int r, int c) const
{
    const QTableWidgetItem* it = itemAt(r, c);
    if (const GridItem* g = asGrid(it)) return g->cell();
    // A plain item gives only its text and boldness; an empty place gives a default GridCell.
    GridCell g;
    if (it) {
        g.text = it->text();
        g.bold = it->font().bold();
    }
    return g;
}

void FlexGrid::setCell(int r, int c, const GridCell& cell)
{
    QTableWidgetItem* it = ensureItem(r, c);
    if (GridItem* g = asGrid(it)) {
        g->apply(cell);
    } else if (it) {
        it->setText(cell.text);
        QFont f = it->font();
        f.setBold(cell.bold);
        it->setFont(f);
    }
}

QTableWidgetItem* FlexGrid::makeItem(const GridCell& cell, int c) const
{
    auto* it = new GridItem(cell.text, dataAlignment(c));
    it->init(cell);
    return it;
}

// rows[0] goes to the header and rows[1] to grid row 1, in place. Rows 2 onwards are rebuilt: for
// 5 rows the table gets 4 rows, grid rows 2 to 4 are filled and one change notice covers table
// rows 1 to 3. Each row needs at least columnCount() cells. An empty vector leaves one blank data
// row.
void FlexGrid::setGrid(const std::vector<GridRow>& rows)
{
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    syncing_ = true;
    const int cols = columnCount();
    for (int c = 0; c < cols && !rows.empty(); ++c) setCell(0, c, rows[0][size_t(c)]);
    if (rows.size() > 1)
        for (int c = 0; c < cols; ++c) setCell(1, c, rows[1][size_t(c)]);
    // Shrinking to one row first drops the old items, so the rows added next start empty.
    setRowCount(1);
    const int n = int(rows.size());
    if (n > 2) {
        setRowCount(n - 1);
        // The new rows are empty: fill them without a change notice per cell, then
        // tell the view once that the whole block changed.
        QAbstractItemModel* m = model();
        const bool blocked = m->blockSignals(true);
        for (int r = 2; r < n; ++r)
            for (int c = 0; c < cols; ++c) setItem(r - 1, c, makeItem(rows[size_t(r)][size_t(c)], c));
        m->blockSignals(blocked);
        emit m->dataChanged(m->index(1, 0), m->index(n - 2, cols - 1));
    }
    syncing_ = false;
    setUpdatesEnabled(updates);
}

void FlexGrid::setCurrentCell(int r, int c)
{
    if (r < 0 || r >= rows() || c < 0 || c >= columnCount()) return;
    row_ = r;
    col_ = c;
    syncing_ = true;
    // The header cannot be current in the table, so row 0 clears the current cell and the
    // selection.
    if (r == 0) {
        QTableWidget::setCurrentCell(-1, -1);
        clearSelection();
    } else {
        QTableWidget::setCurrentCell(r - 1, c, QItemSelectionModel::ClearAndSelect);
    }
    syncing_ = false;
}

void FlexGrid::selectColumns(int c0, int c1)
{
    // Selects columns c0 to c1 of the current row, replacing the selection; with the header or no
    // row current nothing happens.
    if (row_ < 1) return;
    c1 = std::min(c1, columnCount() - 1);
    syncing_ = true;
    selectionModel()->select(QItemSelection(model()->index(row_ - 1, c0), model()->index(row_ - 1, c1)),
                             QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

int FlexGrid::colWidthTwips(int c) const
{
    if (c < 0 || c >= columnCount()) return 0;
    const int px = columnWidth(c);
    const int stored = size_t(c) < widthTwips_.size() ? widthTwips_[size_t(c)] : -1;
    // The stored twips are returned while they still give the column's pixel width, so a width set
    // in twips reads back exactly; after a resize the pixels are converted instead.
    if (stored >= 0 && plat::twipsToPx(stored) == px) return stored;
    return plat::pxToTwips(px);
}

void FlexGrid::setColWidthTwips(int c, int twips)
{
    if (c < 0 || c >= columnCount()) return;
    if (size_t(c) >= widthTwips_.size()) widthTwips_.resize(size_t(columnCount()), -1);
    twips = std::max(0, twips);
    widthTwips_[size_t(c)] = twips;
    setColumnWidth(c, plat::twipsToPx(twips));
}

void FlexGrid::setHeaderAlignment(int c, Qt::Alignment a)
{
    QTableWidgetItem* it = ensureItem(0, c);
    if (GridItem* g = asGrid(it)) g->setAlign(a);
    else if (it) it->setTextAlignment(a);
}

void FlexGrid::setRedraw(bool on) { setUpdatesEnabled(on); }

void FlexGrid::sortRows(bool ascending)
{
    // Every table row, grid row 1 onwards, is taken out, stably sorted by its cells from left to
    // right, and put back; equal rows keep their order.
    const int n = rowCount();
    const int cols = columnCount();
    std::vector<std::vector<QTableWidgetItem*>> items(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        items[size_t(r)].resize(size_t(cols));
        for (int c = 0; c < cols; ++c) items[size_t(r)][size_t(c)] = takeItem(r, c);
    }
    auto text = [](QTableWidgetItem* it) { return it ? it->text() : QString(); };
    // Generic comparison: empty first, then numbers by value, then text.
    auto cmp = [&](const QString& a, const QString& b) -> int {
        if (a == b) return 0;
        if (a.isEmpty()) return -1;
        if (b.isEmpty()) return 1;
        const auto na = plat::toNumber(a), nb = plat::toNumber(b);
        if (na && nb) return *na < *nb ? -1 : (*na > *nb ? 1 : 0);
        if (na) return -1;
        if (nb) return 1;
        return a.compare(b);
    };
    std::stable_sort(items.begin(), items.end(), [&](const auto& x, const auto& y) {
        for (int c = 0; c < cols; ++c) {
            const int k = cmp(text(x[size_t(c)]), text(y[size_t(c)]));
            if (k != 0) return ascending ? k < 0 : k > 0;
        }
        return false;
    });
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < cols; ++c)
            if (items[size_t(r)][size_t(c)]) setItem(r, c, items[size_t(r)][size_t(c)]);
}

} // namespace rk
