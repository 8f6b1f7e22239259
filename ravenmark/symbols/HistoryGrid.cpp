/*
 * Implements the History grid as a Qt model and view. HistoryModel holds the ticker's days, read
 * newest first in windows of kWindow through a weak database pointer; table row 0 is an empty row
 * and table row n holds days_[n-1], and Qt's canFetchMore and fetchMore append the next window
 * when the view scrolls to the end. HistoryGrid maps its grid addressing (grid row = table row +
 * 1, row 0 the header) and column places (visual order) onto the model's logical indexes, tracks
 * the current cell in row_ and col_, and turns mouse, key and header presses into mouseDown, click
 * and dblClick. Date is pinned at place 0 by undoing any move that touches that place.
 */
#include "ravenmark/symbols/HistoryGrid.h"
#include "platform/Database.h"
#include "platform/Twips.h"
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <cstring>

namespace rk {

// ---- Model -----------------------------------------------------------------------------

HistoryModel::HistoryModel(QObject* parent) : QAbstractTableModel(parent) {}

int HistoryModel::rowCount(const QModelIndex& parent) const
{
    // One table row more than the days, for the empty grid row 1: three days give four table rows
    // and five grid rows.
    return parent.isValid() ? 0 : 1 + int(days_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : HistColumnCount; }

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    // The empty row has no text or alignment.
    if (!index.isValid() || index.row() == 0) return {};
    const HistoryDay& d = days_[size_t(index.row() - 1)];
    switch (role) {
    case Qt::DisplayRole: return HistoryCellText(d, index.column());
    case Qt::TextAlignmentRole:
        return index.column() == HistDate ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignRight | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) return {};
    switch (role) {
    case Qt::DisplayRole: return HistoryHeader(section);
    case Qt::TextAlignmentRole: return int(Qt::AlignHCenter | Qt::AlignBottom);
    default: return {};
    }
}

Qt::ItemFlags HistoryModel::flags(const QModelIndex& index) const
{
    // Row 0 is selectable like the days; only an invalid index gets no flags.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// The weak pointer never keeps the database alive; once it is gone the view stops asking for more.
bool HistoryModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && more_ && !db_.expired(); }

void HistoryModel::fetchMore(const QModelIndex& parent)
{
    // The next window continues from the oldest day read, so there must be one.
    if (!canFetchMore(parent) || days_.empty()) return;
    auto db = db_.lock();
    std::vector<HistoryDay> next;
    try {
        next = ReadHistoryDays(*db, ticker_, days_.back().iso(), kWindow);
    } catch (const plat::DbError&) {
        // A read error ends fetching, so later scrolls do not retry.
        more_ = false;
        return;
    }
    // A full window may have more behind it: 4096 rows read keeps more_ true, 100 ends it.
    more_ = int(next.size()) == kWindow;
    if (next.empty()) return;
    // New rows go after the current last table row.
    const int first = rowCount();
    beginInsertRows({}, first, first + int(next.size()) - 1);
    days_.insert(days_.end(), std::make_move_iterator(next.begin()), std::make_move_iterator(next.end()));
    endInsertRows();
}

void HistoryModel::clearDays()
{
    // Cleared even when no rows exist, so an emptied model never fetches.
    more_ = false;
    if (days_.empty()) return;
    // Table row 0, the empty row, stays.
    beginRemoveRows({}, 1, int(days_.size()));
    days_.clear();
    endRemoveRows();
}

void HistoryModel::fill(const std::shared_ptr<plat::Database>& db, const QString& ticker)
{
    // Rows out and in, never a reset: the columns, and where the user moved them, stay.
    clearDays();
    db_ = db;
    ticker_ = ticker;
    // With no database or ticker the model keeps only its empty row, and more_ is already false.
    if (!db || ticker.isEmpty()) return;
    std::vector<HistoryDay> first;
    try {
        first = ReadHistoryDays(*db, ticker, {}, kWindow);
    } catch (const plat::DbError&) {
        return;
    }
    more_ = int(first.size()) == kWindow;
    if (first.empty()) return;
    // The days occupy table rows 1..n; clearDays emptied them first.
    beginInsertRows({}, 1, int(first.size()));
    days_ = std::move(first);
    endInsertRows();
}

const HistoryDay* HistoryModel::dayAtGridRow(int r) const
{
    // Grid row 2 is days_[0]; rows below 2 or past the last day read give nullptr.
    return r >= 2 && r - 2 < int(days_.size()) ? &days_[size_t(r - 2)] : nullptr;
}

int HistoryModel::gridRowOf(const QString& iso) const
{
    // Newest first: a binary search on the descending dates.
    const QByteArray key = iso.toLatin1();
    // With a greater-than comparator on descending dates, lower_bound finds the first day not
    // newer than the key; strcmp orders ISO text the same way as the dates.
    auto it = std::lower_bound(days_.begin(), days_.end(), key, [](const HistoryDay& d, const QByteArray& v) {
        return std::strcmp(d.isoText, v.constData()) > 0;
    });
    // A missing date lands on an older day or the end, so the equality check gives 0; a found
    // index n becomes grid row n + 2.
    return it != days_.end() && key == it->isoText ? int(it - days_.begin()) + 2 : 0;
}

// ---- View ------------------------------------------------------------------------------

namespace {
// Pixels between a cell's text and its sides.
constexpr int kCellMargin = 2;

// Cells are plain texts: drawn straight, without the general item's layout of
// icons, check boxes and rich text.
class PlainCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        const bool selected = opt.state & QStyle::State_Selected;
        const QPalette::ColorGroup cg = (opt.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        // The highlight is filled before the empty-text return, so an empty selected cell still
        // shows as selected.
        if (selected) p->fillRect(opt.rect, opt.palette.brush(cg, QPalette::Highlight));
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty()) return;
        p->setPen(opt.palette.color(cg, selected ? QPalette::HighlightedText : QPalette::Text));
        p->setFont(opt.font);
        const int align = index.column() == HistDate ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                                     : int(Qt::AlignRight | Qt::AlignVCenter);
        // A text longer than its column ends in an ellipsis rather than losing digits unseen.
        const QRect r = opt.rect.adjusted(kCellMargin, 0, -kCellMargin, 0);
        // Elided to the width left after both margins.
        p->drawText(r, align, QFontMetrics(opt.font).elidedText(text, Qt::ElideRight, r.width()));
    }
};
} // namespace

HistoryGrid::HistoryGrid(QWidget* parent) : QTableView(parent)
{
    model_ = new HistoryModel(this);
    setModel(model_);
    setItemDelegate(new PlainCellDelegate(this));
    // One whole row at a time, never edited.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed row height of the font's height plus 4 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView* h = horizontalHeader();
    QFont bold = h->font();
    bold.setBold(true);
    h->setFont(bold);
    // Header clicks do not sort; presses on the header are handled in eventFilter.
    h->setSectionsClickable(false);
    h->setSectionsMovable(true);
    // Pins Date against drags; onSectionMoved also undoes drops onto place 0.
    h->setFirstSectionMovable(false);
    h->setHighlightSections(false);
    h->setSectionResizeMode(QHeaderView::Fixed);
    h->setDefaultAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    // Filters presses on the header so they set the header row as the current cell.
    h->viewport()->installEventFilter(this);
    fitColumns();
    connect(h, &QHeaderView::sectionMoved, this, &HistoryGrid::onSectionMoved);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& now) {
        if (!now.isValid()) return;
        // A view row maps to the grid row below it, and the column is stored as its place, not its
        // logical index.
        row_ = now.row() + 1;
        col_ = placeOf(now.column());
    });
}

void HistoryGrid::fitColumns()
{
    // What each column needs for its longest usual text: any date, a price of four
    // digits and four decimals, a volume of the nine digits its mask holds; and its
    // header in the header's bold face.
    const QFontMetrics fm(font()), head(horizontalHeader()->font());
    int need[HistColumnCount] = {};
    // Day 28 of every month, so the widest month text counts.
    for (int m = 1; m <= 12; ++m)
        need[HistDate] = std::max(need[HistDate],
                                  fm.horizontalAdvance(HistoryDateText(QString("2000-%1-28").arg(m, 2, 10, QChar('0')))));
    // Every column after Date gets the price width; Volume is then set to its own.
    for (int c = 1; c < HistColumnCount; ++c) need[c] = fm.horizontalAdvance(QStringLiteral("9999.9999"));
    need[HistVolume] = fm.horizontalAdvance(QStringLiteral("999999999"));
    int sum = 0;
    for (int c = 0; c < HistColumnCount; ++c) {
        // The grid line takes a cell's last pixel.
        need[c] = std::max(need[c], head.horizontalAdvance(HistoryHeader(c))) + 2 * kCellMargin + 1;
        sum += need[c];
    }
    // The room of the grid, a vertical scroll bar's width kept; what is left over is
    // shared, what is missing is taken from the price columns.
    const int room =
        std::max(0, contentsRect().width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar()));
    const int spare = room - sum;
    if (spare >= 0) {
        // Equal shares and the remainder to Date: with six columns and 23 spare pixels, each gets
        // 3 and Date 5 more.
        for (int c = 0; c < HistColumnCount; ++c) need[c] += spare / HistColumnCount;
        need[HistDate] += spare % HistColumnCount;
    } else {
        const int prices = HistColumnCount - 2;
        // Rounded up so all that is missing is covered: 10 pixels over 4 columns cuts 3 each, 12
        // in all.
        const int cut = (-spare + prices - 1) / prices;
        // Applies to every column except the first and last; widths stop at 0, and the grid can
        // then still be too wide.
        for (int c = 1; c <= prices; ++c) need[c] = std::max(0, need[c] - cut);
    }
    for (int c = 0; c < HistColumnCount; ++c) setColumnWidth(c, need[c]);
}

void HistoryGrid::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    fitColumns();
}

int HistoryGrid::columnAt(int place) const { return horizontalHeader()->logicalIndex(place); }
int HistoryGrid::placeOf(int column) const { return horizontalHeader()->visualIndex(column); }

QString HistoryGrid::textMatrix(int r, int place) const
{
    // A place out of range gives a negative column and an empty text.
    const int c = columnAt(place);
    if (c < 0) return {};
    if (r == 0) return HistoryHeader(c);
    if (r < 1 || r >= rows()) return {};
    // Grid row r is table row r - 1.
    return model_->index(r - 1, c).data().toString();
}

void HistoryGrid::setCurrentCell(int r, int place)
{
    // rows() is always at least 2, since the model always has its empty row, so the range is never
    // empty.
    r = std::clamp(r, 0, rows() - 1);
    place = std::clamp(place, 0, HistColumnCount - 1);
    row_ = r;
    col_ = place;
    if (r == 0) {
        // The header row has no cell of its own in the view.
        selectionModel()->clearSelection();
        // NoUpdate moves the current index without touching the selection; selectCurrentRow
        // selects separately.
        selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
        scrollToTop();
        return;
    }
    const QModelIndex idx = model_->index(r - 1, columnAt(place));
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
    // The currentChanged handler may have rewritten these; setting them again keeps the requested
    // cell.
    row_ = r;
    col_ = place;
}

void HistoryGrid::selectCurrentRow()
{
    if (row_ == 0) {
        selectionModel()->clearSelection();
        return;
    }
    // Column 0 with the Rows flag selects the whole row.
    selectionModel()->select(model_->index(row_ - 1, 0),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

HistoryFillRange HistoryGrid::fill(const std::shared_ptr<plat::Database>& db, const QString& ticker)
{
    // Row, place and day are taken before the model changes under them.
    const int oldRow = row_;
    const int oldPlace = col_;
    QString oldDay;
    if (const HistoryDay* d = model_->dayAtGridRow(oldRow)) oldDay = d->iso();
    // Drawing stays off while the rows are removed and inserted.
    setRedraw(false);
    model_->fill(db, ticker);
    HistoryFillRange range;
    if (model_->dayCount() > 0) {
        range.newest = model_->dayAtGridRow(2)->iso();
        // With more windows unread, the oldest date comes from the database; otherwise it is the
        // last grid row.
        range.oldest = model_->moreToRead() ? OldestHistoryDate(*db, ticker) : model_->dayAtGridRow(rows() - 1)->iso();
    }
    int r = oldDay.isEmpty() ? 0 : model_->gridRowOf(oldDay);
    // Otherwise the old row number, kept within the new rows: old row 10 after a fill of 5 days
    // gives rows() 7 and row 6, the last day.
    if (r == 0) r = std::min(oldRow, rows() - 1);
    setCurrentCell(r, oldPlace);
    // Row 0 is the header cell: nothing is selected or scrolled to.
    if (r > 0) {
        selectCurrentRow();
        scrollTo(currentIndex());
    }
    setRedraw(true);
    return range;
}

void HistoryGrid::clearDays()
{
    model_->clearDays();
    setCurrentCell(0, 0);
}

bool HistoryGrid::moveColumn(int from, int to)
{
    // Place 0 (Date), places out of range and a move to the same place are refused; moveSection
    // takes places, not logical columns.
    if (from <= 0 || to <= 0 || from >= HistColumnCount || to >= HistColumnCount || from == to) return false;
    setRedraw(false);
    horizontalHeader()->moveSection(from, to);
    setRedraw(true);
    return true;
}

void HistoryGrid::onSectionMoved(int logical, int oldPlace, int newPlace)
{
    (void)logical;
    // Skips the sectionMoved raised by the undo below.
    if (reverting_) return;
    // The Date column stays first, and nothing is dropped before it.
    if (oldPlace == 0 || newPlace == 0) {
        reverting_ = true;
        // Moving back from the new place to the old one undoes the drag.
        horizontalHeader()->moveSection(newPlace, oldPlace);
        reverting_ = false;
    }
    // The current column keeps its identity, so col_ follows it to its new place.
    if (currentIndex().isValid()) col_ = placeOf(currentIndex().column());
}

void HistoryGrid::setRedraw(bool on)
{
    setUpdatesEnabled(on);
    // Repaints once when turned back on, so changes made while off show.
    if (on) viewport()->update();
}

void HistoryGrid::mousePressEvent(QMouseEvent* e)
{
    // Emitted before the base handler, so listeners still see the old current cell.
    emit mouseDown();
    const QModelIndex at = indexAt(e->position().toPoint());
    QTableView::mousePressEvent(e);
    // Only a left press on a cell updates the current cell and emits click; a press below the last
    // row gives only mouseDown.
    if (at.isValid() && e->button() == Qt::LeftButton) {
        row_ = at.row() + 1;
        col_ = placeOf(at.column());
        emit click();
    }
}

void HistoryGrid::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QModelIndex at = indexAt(e->position().toPoint());
    QTableView::mouseDoubleClickEvent(e);
    if (at.isValid() && e->button() == Qt::LeftButton) emit dblClick();
}

void HistoryGrid::keyPressEvent(QKeyEvent* e)
{
    // The base handler moves the current cell first, so row_ and col_, set by the currentChanged
    // handler, are current when click fires.
    QTableView::keyPressEvent(e);
    // Moving with the keys chooses a row as a click does; Enter opens it as a double-click.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) emit dblClick();
    else if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down || e->key() == Qt::Key_PageUp ||
             e->key() == Qt::Key_PageDown || e->key() == Qt::Key_Home || e->key() == Qt::Key_End)
        emit click();
}

bool HistoryGrid::eventFilter(QObject* o, QEvent* e)
{
    if (o == horizontalHeader()->viewport() && e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        emit mouseDown();
        if (me->button() == Qt::LeftButton) {
            const int c = horizontalHeader()->logicalIndexAt(me->position().toPoint());
            // A press past the last header section gives -1, mapped to place 0.
            setCurrentCell(0, c >= 0 ? placeOf(c) : 0);
            emit click();
        }
    }
    // Passed on so the header still handles its own presses and drags.
    return QTableView::eventFilter(o, e);
}

} // namespace rk
