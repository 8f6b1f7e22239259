/*
 * A watch-list grid with a frozen symbol column. WatchGridModel stores one header row plus one Row
 * per grid row: grid row r lives at rows_[r-1], and grid row 1 is always the blank row under the
 * header. A data row's texts and decoration are built from its quote only when the row is first
 * read. FlexGrid shows the model in a QTableView and lays a second view, frozen_, over column 0;
 * it shares the model, delegate, selection and vertical scroll, so symbols stay put while the
 * other columns scroll sideways. Callers address cells by grid row and column, and mouse events
 * over both views and both headers are re-emitted as mouseDown, click, dblClick and dragDrop.
 */
#include "ravenmark/watch/FlexGrid.h"
#include "platform/PlainText.h"
#include "platform/Format.h"
#include "platform/Twips.h"
#include <QApplication>
#include <QBrush>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPalette>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <numeric>
#include <optional>

namespace rk {
namespace {

// The model's TextAlignmentRole and the delegate's drawText both use this, so both paint paths
// agree on the alignment.
Qt::Alignment dataAlignment(int c)
{
    return c == 0 ? (Qt::AlignLeft | Qt::AlignVCenter) : (Qt::AlignRight | Qt::AlignVCenter);
}

// Goes through toQColor, so system colours resolve the same way here as in the delegate.
QVariant brushOf(quint32 color) { return QBrush(FlexGrid::toQColor(color)); }

// The grid's generic comparison: an empty text first, then numbers by value, then text.
int compareTexts(const QString& a, const QString& b)
{
    if (a == b) return 0;
    if (a.isEmpty()) return -1;
    if (b.isEmpty()) return 1;
    // Both sides are tried as numbers first; for example "ABC", "12", "" and "9" order as "", "9",
    // "12", "ABC", because 9 < 12 by value and any number comes before any other text.
    const auto na = plat::toNumber(a), nb = plat::toNumber(b);
    if (na && nb) return *na < *nb ? -1 : (*na > *nb ? 1 : 0);
    if (na) return -1;
    if (nb) return 1;
    // QString::compare is case-sensitive by default.
    return a.compare(b);
}

// Paints a cell straight from its text and decoration: its background (the highlight
// when selected), its text in its colour and weight, cut with an ellipsis only when
// it does not fit, and the focus frame of the current cell. The grid paints some
// two hundred cells at a time; this keeps each one to a fill and one line of text.
class GridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Only WatchGridModel exposes the GridCell colours and bold flag read below; any other
        // model gets stock painting.
        const auto* model = qobject_cast<const WatchGridModel*>(index.model());
        if (!model) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        const GridCell& cell = model->cellAt(index);
        const QPalette& pal = option.palette;
        // One colour group picks both the highlight and the text colour, so a selected cell in an
        // inactive window uses the palette's inactive colours.
        const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (option.state & QStyle::State_Active)  ? QPalette::Normal
                                                                                     : QPalette::Inactive;
        const bool selected = option.state & QStyle::State_Selected;
        // The fill covers the whole cell before any text, so a cell with empty text still shows
        // its background or highlight.
        p->fillRect(option.rect, selected ? pal.brush(group, QPalette::Highlight) : QBrush(FlexGrid::toQColor(cell.back)));
        if (!cell.text.isEmpty()) {
            const QWidget* view = option.widget;
            const QStyle* style = view ? view->style() : QApplication::style();
            // The style's focus-frame margin plus one pixel on each side keeps the text clear of
            // the focus rectangle drawn last.
            const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
            const QRect r = option.rect.adjusted(margin, 0, -margin, 0);
            QFont font = option.font;
            if (cell.bold) font.setBold(true);
            // Measured with the bold font when the cell is bold, so the elide point matches what
            // is drawn.
            const QFontMetrics fm(font);
            const QString text =
                fm.horizontalAdvance(cell.text) > r.width() ? fm.elidedText(cell.text, Qt::ElideRight, r.width()) : cell.text;
            // kColorBlack means the palette's text colour, so default text follows the platform
            // theme; the model's ForegroundRole returns no brush for it for the same reason.
            const QColor ink = selected                     ? pal.color(group, QPalette::HighlightedText)
                               : cell.fore == kColorBlack ? pal.color(group, QPalette::Text)
                                                          : FlexGrid::toQColor(cell.fore);
            // The painter is shared with the rest of the view's painting, so its font and pen are
            // put back afterwards.
            const QFont oldFont = p->font();
            const QPen oldPen = p->pen();
            p->setFont(font);
            p->setPen(ink);
            p->drawText(r, int(dataAlignment(index.column())) | Qt::TextSingleLine, text);
            p->setFont(oldFont);
            p->setPen(oldPen);
        }
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            // Copies rect, state and palette from the item option; the frame's background depends
            // on whether the cell is selected.
            focus.QStyleOption::operator=(option);
            focus.backgroundColor = pal.color(group, selected ? QPalette::Highlight : QPalette::Window);
            const QWidget* view = option.widget;
            (view ? view->style() : QApplication::style())->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, view);
        }
    }
};

} // namespace

// ---------------------------------------------------------------- the model

WatchGridModel::WatchGridModel(QObject* parent) : QAbstractTableModel(parent)
{
    headerAlign_.fill(Qt::AlignCenter);
    for (GridCell& h : header_) h.back = kShadeSystem;
    // This row has no quote to build its cells from, so its cells are made here and now.
    Row blank;   // grid row 1, the blank row under the header
    blank.cells = std::make_unique<GridRow>();
    // fillRow is the grid row that the row's decoration was made for.
    blank.fillRow = 1;
    rows_.push_back(std::move(blank));
}

int WatchGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
// cols_ is the visible column count; every row still stores kGridCols cells.
int WatchGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

Qt::ItemFlags WatchGridModel::flags(const QModelIndex& index) const
{
    // Cells can be selected but never edited.
    return index.isValid() ? (Qt::ItemIsSelectable | Qt::ItemIsEnabled) : Qt::NoItemFlags;
}

// Although the method is const, it builds and stores a row's cells on first read, so only rows
// that are shown or looked up pay for formatting. It dereferences deco_, which fill sets before it
// creates any row without cells; the constructor's blank row already has cells.
const GridRow& WatchGridModel::cells(const Row& row) const
{
    if (!row.cells) {
        // A data row shown (or read) for the first time: its texts and decoration now.
        auto g = std::make_unique<GridRow>();
        (*g)[0].text = row.quote.symbol;
        // texts covers columns 1 to kGridCols-1, which is why the copy below uses c-1.
        std::array<QString, kGridCols - 1> texts;
        QuoteRowCells(row.quote, columns_, texts.data());
        for (int c = 1; c < kGridCols; ++c) (*g)[size_t(c)].text = std::move(texts[size_t(c - 1)]);
        // Decorated for fillRow, not for the row's current place; shadeRowsByPlace updates fillRow
        // after rows move.
        DecorateRow(*g, row.fillRow, *deco_);
        row.cells = std::move(g);
    }
    return *row.cells;
}

// r must be 0 or 1..rows_.size(); this method does not check it.
GridRow& WatchGridModel::editCells(int r)
{
    if (r == 0) return header_;
    const Row& row = rows_[size_t(r - 1)];
    // Called only to build the row's cells; its result is not used.
    cells(row);
    return *row.cells;
}

QVariant WatchGridModel::data(const QModelIndex& index, int role) const
{
    // The column bound is kGridCols, not cols_, because every row stores the full set of cells.
    if (!index.isValid() || index.row() >= int(rows_.size()) || index.column() >= kGridCols) return {};
    const int c = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        const QString& t = cells(rows_[size_t(index.row())])[size_t(c)].text;
        if (role == Qt::ToolTipRole) {
            if (t.size() <= 20) return {};   // a long number shows whole here
            return plat::toolTipOf(t);
        }
        return t;
    }
    case Qt::FontRole:
        // boldFont_ comes from the view through setBoldFont.
        return cells(rows_[size_t(index.row())])[size_t(c)].bold ? QVariant(boldFont_) : QVariant();
    case Qt::ForegroundRole: {
        const quint32 fore = cells(rows_[size_t(index.row())])[size_t(c)].fore;
        return fore == kColorBlack ? QVariant() : brushOf(fore);
    }
    case Qt::BackgroundRole: return brushOf(cells(rows_[size_t(index.row())])[size_t(c)].back);
    case Qt::TextAlignmentRole: return QVariant(int(dataAlignment(c)));
    default: return {};
    }
}

QVariant WatchGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kGridCols) return {};
    const GridCell& h = header_[size_t(section)];
    switch (role) {
    case Qt::DisplayRole: return h.text;
    case Qt::FontRole: return h.bold ? QVariant(boldFont_) : QVariant();
    case Qt::ForegroundRole: return h.fore == kColorBlack ? QVariant() : brushOf(h.fore);
    case Qt::BackgroundRole: return brushOf(h.back);
    case Qt::TextAlignmentRole: return QVariant(int(headerAlign_[size_t(section)]));
    default: return {};
    }
}

void WatchGridModel::setColumns(int n)
{
    // Counts outside 0..kGridCols are clamped because cell storage is fixed per row; an unchanged
    // count emits nothing.
    n = std::clamp(n, 0, kGridCols);
    if (n == cols_) return;
    if (n > cols_) {
        // cols_ must change between begin and end so that attached views add or drop sections in
        // step.
        beginInsertColumns({}, cols_, n - 1);
        cols_ = n;
        endInsertColumns();
    } else {
        beginRemoveColumns({}, n, cols_ - 1);
        cols_ = n;
        endRemoveColumns();
    }
}

GridCell WatchGridModel::cell(int r, int c) const
{
    // r may equal rows_.size() because grid rows are shifted by one; with three quotes, rows_
    // holds four rows and grid rows 0 to 4 are valid. Anything out of range gives a default
    // GridCell.
    if (c < 0 || c >= cols_ || r < 0 || r > int(rows_.size())) return {};
    if (r == 0) return header_[size_t(c)];
    return cells(rows_[size_t(r - 1)])[size_t(c)];
}

QString WatchGridModel::text(int r, int c) const
{
    if (c < 0 || c >= cols_ || r < 0 || r > int(rows_.size())) return {};
    if (r == 0) return header_[size_t(c)].text;
    const Row& row = rows_[size_t(r - 1)];
    // For a row not yet built, column 0 is read from the quote, so findSymbolRow can scan every
    // row without building any.
    if (c == 0 && !row.cells) return row.quote.symbol;
    return cells(row)[size_t(c)].text;
}

void WatchGridModel::setCell(int r, int c, const GridCell& cell)
{
    if (c < 0 || c >= cols_ || r < 0 || r > int(rows_.size())) return;
    GridCell& target = editCells(r)[size_t(c)];
    // Writing an equal cell emits nothing, so repeated identical writes cause no repaint.
    if (target == cell) return;
    target = cell;
    // Data cells report at model row r-1.
    if (r == 0) emit headerDataChanged(Qt::Horizontal, c, c);
    else emit dataChanged(index(r - 1, c), index(r - 1, c));
}

void WatchGridModel::setHeaderAlignment(int c, Qt::Alignment a)
{
    // The bound is kGridCols, not cols_, so an alignment can be set before setColumns shows the
    // column.
    if (c < 0 || c >= kGridCols) return;
    headerAlign_[size_t(c)] = a;
    emit headerDataChanged(Qt::Horizontal, c, c);
}

Qt::Alignment WatchGridModel::headerAlignment(int c) const
{
    return c >= 0 && c < kGridCols ? headerAlign_[size_t(c)] : Qt::Alignment();
}

void WatchGridModel::fill(std::vector<QuoteRow>&& quotes, const WatchGridView& v)
{
    // FlexGrid::fill sets syncing_ around this call, so any current-index change from the reset is
    // ignored by its row_/col_ tracker.
    beginResetModel();
    // deco_ and columns_ are replaced first because the header, row 1 and every row built later
    // read them.
    deco_ = std::make_unique<GridDecoration>(v);
    columns_ = QuoteColumnsOf(deco_->names);
    DecorateRow(header_, 0, *deco_);
    // Row 1 keeps its texts and only takes the new decoration; with empty rows_ it starts blank.
    GridRow row1 = rows_.empty() ? GridRow{} : cells(rows_.front());
    DecorateRow(row1, 1, *deco_);

    std::vector<Row> rows;
    rows.reserve(quotes.size() + 1);
    Row first;
    first.cells = std::make_unique<GridRow>(std::move(row1));
    first.fillRow = 1;
    rows.push_back(std::move(first));
    // Quote rows start at grid row 2, so rows built later are decorated for where they start out.
    int r = 2;
    for (QuoteRow& q : quotes) {
        Row row;
        // The caller's quotes are moved out, leaving its vector holding moved-from entries.
        row.quote = std::move(q);
        row.fromQuote = true;
        row.fillRow = r++;
        rows.push_back(std::move(row));
    }
    // The old rows stay intact until the new vector is complete.
    rows_.swap(rows);
    endResetModel();
}

int WatchGridModel::findSymbolRow(const QString& symbol) const
{
    // Starting at index 1 skips the blank row. The result is a grid row, and 0 means not found,
    // which no data row can be. Matching is exact and case-sensitive.
    for (size_t i = 1; i < rows_.size(); ++i)
        if (text(int(i) + 1, 0) == symbol) return int(i) + 1;
    return 0;
}

void WatchGridModel::sortRows(bool ascending)
{
    // n includes the blank row, which is sorted with the rest: it goes first when ascending and
    // last when descending, until blankRowsFirst moves it back.
    const int n = int(rows_.size());
    // Each symbol is read as a number once, not on every comparison.
    struct Key {
        // Points into rows_; this stays valid because rows are moved only after the sort finishes.
        const QString* text;
        std::optional<double> number;
    };
    std::vector<Key> keys(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const Row& row = rows_[size_t(i)];
        const QString& t = row.cells ? (*row.cells)[0].text : row.quote.symbol;
        keys[size_t(i)] = {&t, t.isEmpty() ? std::nullopt : plat::toNumber(t)};
    }
    auto compareKeys = [](const Key& a, const Key& b) {
        if (*a.text == *b.text) return 0;
        if (a.text->isEmpty()) return -1;
        if (b.text->isEmpty()) return 1;
        if (a.number && b.number) return *a.number < *b.number ? -1 : (*a.number > *b.number ? 1 : 0);
        if (a.number) return -1;
        if (b.number) return 1;
        return a.text->compare(*b.text);
    };
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // Column 0 decides; only rows with equal symbols (the blank rows) read further.
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        int k = compareKeys(keys[size_t(x)], keys[size_t(y)]);
        // text(x+1, c) turns a model index into a grid row; for rows whose symbols are equal, it
        // may build their cells.
        for (int c = 1; k == 0 && c < cols_; ++c) k = compareTexts(text(x + 1, c), text(y + 1, c));
        // Descending flips the test, not the order, so the comparison stays strict and equal rows
        // keep their previous order.
        return ascending ? k < 0 : k > 0;
    });
    emit layoutAboutToBeChanged();
    std::vector<Row> sorted;
    sorted.reserve(size_t(n));
    // Each row moves whole, keeping its cells and fillRow, so its shading stays with it until
    // shadeRowsByPlace runs.
    for (int i : order) sorted.push_back(std::move(rows_[size_t(i)]));
    rows_.swap(sorted);
    emit layoutChanged();
}

void WatchGridModel::blankRowsFirst()
{
    auto isBlank = [](const Row& row) {
        return row.cells ? (*row.cells)[0].text.isEmpty() : row.quote.symbol.isEmpty();
    };
    // When the model is empty or blank rows already lead, nothing changes and nothing is emitted.
    if (rows_.empty() || std::is_partitioned(rows_.begin(), rows_.end(), isBlank)) return;
    emit layoutAboutToBeChanged();
    // Stable, so blank and data rows each keep their order; after a descending sort the data rows
    // stay descending.
    std::stable_partition(rows_.begin(), rows_.end(), isBlank);
    emit layoutChanged();
}

void WatchGridModel::shadeRowsByPlace()
{
    // A row not made yet takes its shading from its place when it is made; one made
    // already is shaded now.
    const bool lazyShades = deco_ && deco_->varyRowColor;
    for (size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        const int r = int(i) + 1;
        if (!row.cells && lazyShades) {
            row.fillRow = r;
            continue;
        }
        // Even grid rows get kShadeLight and odd ones kShadeSystem, so the blank row 1 is system
        // shade and row 2 is the first light row.
        const quint32 back = r % 2 == 0 ? kShadeLight : kShadeSystem;
        // Without varyRowColor, editCells builds every row here, including rows not yet shown.
        for (GridCell& cell : editCells(r)) cell.back = back;
        row.fillRow = r;
    }
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, cols_ - 1));
}

void WatchGridModel::moveColumn(int from, int to)
{
    // Column 0 never moves, so the symbols stay under frozen_.
    if (from < 1 || to < 1 || from >= cols_ || to >= cols_ || from == to) return;
    // offset maps grid columns onto arrays that start at column 1 (columns_, names) or 0 (cells).
    // Moving from 2 to 4 rotates old 2 into 4 and shifts 3 and 4 down; moving from 4 to 2 puts old
    // 4 at 2.
    auto move = [from, to](auto& arr, int offset) {
        auto first = arr.begin() + (from - offset), last = arr.begin() + (to - offset);
        if (from < to) std::rotate(first, first + 1, last + 1);
        else std::rotate(last, first, first + 1);
    };
    emit layoutAboutToBeChanged();
    move(header_, 0);
    for (const Row& row : rows_)
        if (row.cells) move(*row.cells, 0);
    // Rows made later take their columns and decoration from the new order.
    if (columns_.size() >= size_t(kGridCols - 1)) move(columns_, 1);
    if (deco_ && deco_->names.size() >= kGridCols - 1) {
        move(deco_->names, 1);
        // indexOf gives -1 when "Change" is absent, so changePlace becomes 0.
        deco_->changePlace = int(deco_->names.indexOf("Change")) + 1;
    }
    emit layoutChanged();
    // The header text changed in every column from min to max.
    emit headerDataChanged(Qt::Horizontal, std::min(from, to), std::max(from, to));
}

// ---------------------------------------------------------------- the view

FlexGrid::FlexGrid(QWidget* parent) : QTableView(parent)
{
    model_ = new WatchGridModel(this);
    setModel(model_);
    auto* delegate = new GridDelegate(this);
    // One delegate instance paints both this view and frozen_.
    setItemDelegate(delegate);
    verticalHeader()->hide();
    // Row height in pixels; frozen_ gets the same value so its rows line up.
    verticalHeader()->setDefaultSectionSize(17);
    verticalHeader()->setMinimumSectionSize(10);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->setHighlightSections(false);
    boldFont_ = font();
    boldFont_.setBold(true);
    model_->setBoldFont(boldFont_);
    // row_ and col_ hold the current cell in grid coordinates (model row + 1); syncing_ keeps
    // programmatic changes from overwriting them.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (syncing_ || !current.isValid()) return;
                row_ = current.row() + 1;
                col_ = current.column();
            });

    // The symbol column's own view, laid over column 0; it shares the model, the
    // selection and the vertical scrolling, and never scrolls sideways.
    frozen_ = new QTableView(this);
    frozen_->setObjectName("MSFlexGrid1Symbols");
    frozen_->setAccessibleName("Symbols");
    frozen_->setModel(model_);
    frozen_->setItemDelegate(delegate);
    // With a shared selection model, a selection made in either view shows in both.
    frozen_->setSelectionModel(selectionModel());
    // Keyboard focus and navigation stay on the main view.
    frozen_->setFocusPolicy(Qt::NoFocus);
    frozen_->verticalHeader()->hide();
    frozen_->verticalHeader()->setDefaultSectionSize(17);
    frozen_->verticalHeader()->setMinimumSectionSize(10);
    frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frozen_->horizontalHeader()->setHighlightSections(false);
    frozen_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    frozen_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    frozen_->setWordWrap(false);
    frozen_->setFrameShape(QFrame::NoFrame);
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // frozen_ is painted above the viewport and hides the scrolling column 0 beneath it.
    viewport()->stackUnder(frozen_);
    // frozen_'s own sections are Fixed, so only the main header can resize column 0, and that
    // width is copied across.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (logical != 0) return;
        frozen_->setColumnWidth(0, size);
        updateFrozenGeometry();
    });
    // Each scrollbar follows the other; setValue emits only when the value changes, so the pair
    // cannot loop.
    connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
            &QAbstractSlider::setValue);
    // Columns added later must be hidden in frozen_ as well.
    connect(model_, &QAbstractItemModel::columnsInserted, this, [this] { syncFrozenColumns(); });
    // Mouse events over the cells and the headers go to the grid's owner.
    // (A header receives its mouse events on its viewport.)
    for (QWidget* w : {viewport(), horizontalHeader()->viewport(), frozen_->viewport(),
                       frozen_->horizontalHeader()->viewport()})
        w->installEventFilter(this);
    // A click on the symbol column is a click on the grid.
    connect(frozen_, &QAbstractItemView::pressed, this, &QAbstractItemView::pressed);
    connect(frozen_, &QAbstractItemView::clicked, this, &QAbstractItemView::clicked);
    connect(frozen_, &QAbstractItemView::doubleClicked, this, &QAbstractItemView::doubleClicked);
    connect(frozen_, &QAbstractItemView::activated, this, &QAbstractItemView::activated);
    syncFrozenColumns();
    frozen_->show();
    updateFrozenGeometry();
}

void FlexGrid::syncFrozenColumns()
{
    for (int c = 1; c < model_->columnCount(); ++c) frozen_->setColumnHidden(c, true);
    if (model_->columnCount() > 0) frozen_->setColumnWidth(0, columnWidth(0));
}

void FlexGrid::updateFrozenGeometry()
{
    // Guards calls from updateGeometries that come before the constructor has created frozen_.
    if (!frozen_) return;
    const int left = frameWidth() + (verticalHeader()->isVisible() ? verticalHeader()->width() : 0);
    const int headerHeight = horizontalHeader()->isVisible() ? horizontalHeader()->height() : 0;
    frozen_->horizontalHeader()->setVisible(horizontalHeader()->isVisible());
    frozen_->horizontalHeader()->setFixedHeight(headerHeight);
    // The header height is added so frozen_ covers column 0's header cell and all visible rows.
    frozen_->setGeometry(left, frameWidth(), columnWidth(0), viewport()->height() + headerHeight);
}

void FlexGrid::changeEvent(QEvent* e)
{
    // The bold font is rebuilt from the new font, so bold cells match it.
    if (e->type() == QEvent::FontChange) {
        boldFont_ = font();
        boldFont_.setBold(true);
        model_->setBoldFont(boldFont_);
    }
    QTableView::changeEvent(e);
}

void FlexGrid::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    updateFrozenGeometry();
}

void FlexGrid::updateGeometries()
{
    QTableView::updateGeometries();
    updateFrozenGeometry();
}

QModelIndex FlexGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = QTableView::moveCursor(action, modifiers);
    // A cell moved to under the symbol column scrolls out from under it.
    if (action == MoveLeft && current.column() > 0 && visualRect(current).left() < frozen_->columnWidth(0)) {
        // For example, with frozen_ 80 px wide and the cell's left edge at 30, the scroll value
        // drops by 50 and the cell's left edge lands at 80.
        const int value = horizontalScrollBar()->value() + visualRect(current).left() - frozen_->columnWidth(0);
        horizontalScrollBar()->setValue(value);
    }
    return current;
}

void FlexGrid::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid()) return;
    if (index.column() == 0) {
        // The symbol column is always in view: scroll the rows only.
        const int x = horizontalScrollBar()->value();
        QTableView::scrollTo(index, hint);
        horizontalScrollBar()->setValue(x);
        return;
    }
    QTableView::scrollTo(index, hint);
    const QRect r = visualRect(index);
    // Pulls back any column left under frozen_, as moveCursor does.
    if (r.left() < frozen_->columnWidth(0))
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + r.left() - frozen_->columnWidth(0));
}

void FlexGrid::setCols(int n)
{
    model_->setColumns(n);
    // -1 marks that no twips width is stored, so colWidthTwips converts from pixels.
    widthTwips_.assign(size_t(model_->columnCount()), -1);
    syncFrozenColumns();
}

QColor FlexGrid::toQColor(quint32 color)
{
    if (color & 0x80000000u) {
        // A system colour. Colour 0, the scroll-bar colour, is the classic light grey;
        // any other is the grid's own background.
        if ((color & 0xFF) == 0) return QColor(0xC0, 0xC0, 0xC0);
        return QApplication::palette().color(QPalette::Base);
    }
    // Otherwise red is the low byte, green the next and blue the third.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

QString FlexGrid::textMatrix(int r, int c) const { return model_->text(r, c); }

void FlexGrid::setTextMatrix(int r, int c, const QString& text)
{
    // Read, modify and write back, so colours and bold survive a text change.
    GridCell g = model_->cell(r, c);
    g.text = text;
    model_->setCell(r, c, g);
}

QStringList FlexGrid::rowTexts(int r) const
{
    QStringList t;
    for (int c = 0; c < columnCount(); ++c) t << textMatrix(r, c);
    return t;
}

GridCell FlexGrid::cell(int r, int c) const { return model_->cell(r, c); }

void FlexGrid::setCell(int r, int c, const GridCell& cell) { model_->setCell(r, c, cell); }

void FlexGrid::fill(std::vector<QuoteRow>&& quotes, const WatchGridView& v)
{
    syncing_ = true;
    model_->fill(std::move(quotes), v);
    syncing_ = false;
    // Applies frozen_'s hidden columns and column-0 width again after the reset.
    syncFrozenColumns();
}

void FlexGrid::setCurrentCell(int r, int c)
{
    if (r < 0 || r >= rows() || c < 0 || c >= columnCount()) return;
    row_ = r;
    col_ = c;
    syncing_ = true;
    // Row 0 is the header: there is no current index or selection, but row_ still records 0.
    if (r == 0) {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
        clearSelection();
    } else {
        selectionModel()->setCurrentIndex(model_->index(r - 1, c), QItemSelectionModel::ClearAndSelect);
    }
    syncing_ = false;
}

void FlexGrid::selectColumns(int c0, int c1)
{
    // A current data row is needed; the header or no row does nothing.
    if (row_ < 1) return;
    c1 = std::min(c1, columnCount() - 1);
    syncing_ = true;
    selectionModel()->select(QItemSelection(model_->index(row_ - 1, c0), model_->index(row_ - 1, c1)),
                             QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

int FlexGrid::colWidthTwips(int c) const
{
    if (c < 0 || c >= columnCount()) return 0;
    const int px = columnWidth(c);
    const int stored = size_t(c) < widthTwips_.size() ? widthTwips_[size_t(c)] : -1;
    // Stored twips are returned while they still convert to the shown pixel width, so a width set
    // by setColWidthTwips reads back unchanged despite pixel rounding. After a user resize the
    // pixels differ, and the width is converted again.
    if (stored >= 0 && plat::twipsToPx(stored) == px) return stored;
    return plat::pxToTwips(px);
}

void FlexGrid::setColWidthTwips(int c, int twips)
{
    if (c < 0 || c >= columnCount()) return;
    if (size_t(c) >= widthTwips_.size()) widthTwips_.resize(size_t(columnCount()), -1);
    // Negative widths become 0.
    twips = std::max(0, twips);
    widthTwips_[size_t(c)] = twips;
    setColumnWidth(c, plat::twipsToPx(twips));
}

void FlexGrid::setHeaderAlignment(int c, Qt::Alignment a) { model_->setHeaderAlignment(c, a); }

void FlexGrid::setRedraw(bool on) { setUpdatesEnabled(on); }

void FlexGrid::sortRows(bool ascending) { model_->sortRows(ascending); }

void FlexGrid::restoreRowLayout(bool shade)
{
    model_->blankRowsFirst();
    // Blank rows are moved first, so they take the first places' shades.
    if (shade) model_->shadeRowsByPlace();
}

void FlexGrid::moveColumn(int from, int to)
{
    const int n = columnCount();
    if (from < 1 || to < 1 || from >= n || to >= n || from == to) return;
    // Widths are captured in twips before the move because section widths stay with their column
    // index while the content moves. From 2 to 4, column 2's width goes to 4 and those of 3 and 4
    // shift to 2 and 3; column 0 is left alone.
    std::vector<int> twips(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) twips[size_t(c)] = colWidthTwips(c);
    model_->moveColumn(from, to);
    const int w = twips[size_t(from)];
    twips.erase(twips.begin() + from);
    twips.insert(twips.begin() + to, w);
    for (int c = 1; c < n; ++c) setColWidthTwips(c, twips[size_t(c)]);
}

void FlexGrid::beginDrag()
{
    // The next button release in eventFilter ends the drag and emits dragDrop.
    dragging_ = true;
    viewport()->setCursor(Qt::DragMoveCursor);
    horizontalHeader()->viewport()->setCursor(Qt::DragMoveCursor);
}

void FlexGrid::trackMouse(QObject* source, const QPoint& pos)
{
    // pos in the coordinates of `source`.
    if (source == horizontalHeader()->viewport()) {
        // mouseRow_ is a grid row: 0 for either header, r+1 for a data row and -1 below the last
        // row. mouseCol_ is -1 past the last column.
        mouseRow_ = 0;
        mouseCol_ = horizontalHeader()->logicalIndexAt(pos.x());
    } else if (source == frozen_->horizontalHeader()->viewport()) {
        mouseRow_ = 0;
        mouseCol_ = 0;
    } else if (source == frozen_->viewport()) {
        const int r = frozen_->rowAt(pos.y());
        mouseRow_ = r < 0 ? -1 : r + 1;
        mouseCol_ = 0;
    } else {
        const int r = rowAt(pos.y());
        mouseRow_ = r < 0 ? -1 : r + 1;
        mouseCol_ = columnAt(pos.x());
    }
}

bool FlexGrid::eventFilter(QObject* watched, QEvent* e)
{
    QWidget* const header = horizontalHeader()->viewport();
    QWidget* const frozenHeader = frozen_->horizontalHeader()->viewport();
    const bool ours =
        watched == viewport() || watched == header || watched == frozen_->viewport() || watched == frozenHeader;
    // Only the four widgets registered in the constructor are handled here.
    if (!ours) return QTableView::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        // Resizing a column keeps the header's own handling, as does a move with no
        // button held (the header's resize pointer).
        if (resizing_) {
            // The resize ends on release, and later presses are filtered again.
            if (e->type() == QEvent::MouseButtonRelease) resizing_ = false;
            return QTableView::eventFilter(watched, e);
        }
        if (e->type() == QEvent::MouseMove && me->buttons() == Qt::NoButton) {
            trackMouse(watched, me->position().toPoint());
            return QTableView::eventFilter(watched, e);
        }
        QHeaderView* h = watched == header ? horizontalHeader() : watched == frozenHeader ? frozen_->horizontalHeader() : nullptr;
        if (h && !dragging_ && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)) {
            const int x = me->position().toPoint().x();
            const int at = h->logicalIndexAt(x);
            // A press within 3 px of a section's right edge, or of its left edge when it is not
            // the first visual section, starts a resize. For example, a section at 100 that is 60
            // wide, pressed at x 158, gives 160 - 158 = 2.
            if (at >= 0 && (h->sectionViewportPosition(at) + h->sectionSize(at) - x <= 3 ||
                            (h->visualIndex(at) > 0 && x - h->sectionViewportPosition(at) <= 3))) {
                resizing_ = true;
                return QTableView::eventFilter(watched, e);
            }
        }
        trackMouse(watched, me->position().toPoint());
        // Button codes are left 1, right 2, middle 4, else 0; the shift bits are Shift 1, Ctrl 2
        // and Alt 4.
        const int button = me->button() == Qt::LeftButton    ? 1
                           : me->button() == Qt::RightButton ? 2
                           : me->button() == Qt::MiddleButton ? 4
                                                              : 0;
        const Qt::KeyboardModifiers mods = me->modifiers();
        const int shift = (mods & Qt::ShiftModifier ? 1 : 0) | (mods & Qt::ControlModifier ? 2 : 0) |
                          (mods & Qt::AltModifier ? 4 : 0);
        if (e->type() == QEvent::MouseButtonPress) {
            pressed_ = true;
            // Focus goes to the grid even when the press lands on frozen_ or a header.
            setFocus(Qt::MouseFocusReason);
            emit mouseDown(button, shift, me->globalPosition().toPoint());
        } else if (e->type() == QEvent::MouseButtonRelease) {
            pressed_ = false;
            if (dragging_) {
                dragging_ = false;
                viewport()->unsetCursor();
                horizontalHeader()->viewport()->unsetCursor();
                emit dragDrop();
            } else if (button == 1) {
                emit click();
            }
        } else if (e->type() == QEvent::MouseButtonDblClick) {
            // The second press of a double-click.
            pressed_ = true;
            if (button == 1) emit dblClick();
        }
        // Returning true stops the event here, so the watched widget's own press, selection and
        // click handling does not run for it.
        return true;
    }
    default:
        return QTableView::eventFilter(watched, e);
    }
}

} // namespace rk
