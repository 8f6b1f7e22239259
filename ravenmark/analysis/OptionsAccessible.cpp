/*
 * Gives the options view's page table an accessibility interface whose cells are light objects.
 * Each cell holds only a row, a column, the model it was made for and a flag it shares with the
 * table. The table makes a cell the first time a reader asks for its child place, and keeps the
 * cell's registered id in cells_, so a later ask returns the same interface. follow compares the
 * view's model with the one the cells were made for. When the model differs, or changes in
 * anything but data, dropCells clears the shared flag, which makes every old cell invalid at once;
 * it then starts a new flag and hands the old ids to OptionsRelease. A cell reads its text,
 * rectangle and state from the view and model on every call.
 */
#include "ravenmark/analysis/OptionsAccessible.h"
#include "ravenmark/analysis/OptionsRelease.h"
#include "ravenmark/analysis/OptionsView.h"
#include <QAbstractItemModel>
#include <QTableView>
#include <atomic>
#include <limits>

namespace rk {

namespace {

// Counts the cell interfaces alive across every table: a cell's constructor raises it and its
// destructor lowers it.
std::atomic<qsizetype> gCellsAlive{0};

// A cell of the page: its row and column in the model it was made of, while that page
// is shown.
class CellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    CellAccessible(QTableView* view, const QAbstractItemModel* model, std::shared_ptr<bool> shown, int row,
                   int column)
        : view_(view), model_(model), shown_(std::move(shown)), row_(row), column_(column)
    {
        ++gCellsAlive;
    }
    ~CellAccessible() override { --gCellsAlive; }

    // A cell answers only while three things hold: its page is still shown, its view still exists,
    // and the view still holds the model the cell was made for. Otherwise its text and rect are
    // empty and its state is invisible.
    bool isValid() const override { return *shown_ && view_ && view_->model() == model_; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid()) return {};
        const QModelIndex i = model_->index(row_, column_);
        switch (t) {
        case QAccessible::Name: {
            const QVariant v = i.data(Qt::AccessibleTextRole);
            return v.isValid() ? v.toString() : i.data(Qt::DisplayRole).toString();
        }
        case QAccessible::Description: return i.data(Qt::AccessibleDescriptionRole).toString();
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid()) return {};
        const QRect r = view_->visualRect(model_->index(row_, column_));
        // visualRect is in viewport coordinates and is moved to screen coordinates. An index that
        // the view gives no rectangle for yields an empty one.
        return r.isValid() ? QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State st;
        st.readOnly = true;
        if (!isValid()) {
            st.invisible = true;
            return st;
        }
        const QRect shown(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
        // A cell scrolled out of the viewport, or belonging to a hidden view, is marked invisible
        // but still answers.
        if (!view_->isVisible() || !shown.intersects(rect())) st.invisible = true;
        return st;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return isValid() ? std::max(1, view_->columnSpan(row_, column_)) : 1; }
    int rowExtent() const override { return isValid() ? std::max(1, view_->rowSpan(row_, column_)) : 1; }
    QAccessibleInterface* table() const override { return parent(); }

    const QTableView* view() const { return view_.data(); }

private:
    QPointer<QTableView> view_;
    const QAbstractItemModel* model_;
    std::shared_ptr<bool> shown_;
    int row_, column_;
};

// The options view's page table gets this interface; everything else what Qt gives.
QAccessibleInterface* optionsAccessible(const QString&, QObject* o)
{
    auto* table = qobject_cast<QTableView*>(o);
    // Only a QTableView whose parent is an OptionsView gets this interface. Returning nullptr for
    // any other object leaves that object to the other factories and to Qt's own.
    if (!table || !qobject_cast<OptionsView*>(table->parent())) return nullptr;
    return new OptionsTableAccessible(table);
}

} // namespace

OptionsTableAccessible::OptionsTableAccessible(QTableView* view)
    : QAccessibleWidget(view, QAccessible::Table), shown_(std::make_shared<bool>(true))
{
}

OptionsTableAccessible::~OptionsTableAccessible() { dropCells(); }

void OptionsTableAccessible::install()
{
    // The static initialiser runs once, so repeated calls install the factory only once.
    static const bool installed = [] {
        QAccessible::installFactory(optionsAccessible);
        return true;
    }();
    (void)installed;
}

qsizetype OptionsTableAccessible::cellsAlive() { return gCellsAlive.load(); }

QTableView* OptionsTableAccessible::view() const { return static_cast<QTableView*>(widget()); }

void OptionsTableAccessible::dropCells() const
{
    // The cells are told at once that their page is gone; they are deleted in steps.
    *shown_ = false;
    // A fresh flag is made for the cells created from now on; the old flag, now false, stays with
    // the cells being dropped.
    shown_ = std::make_shared<bool>(true);
    if (!cells_.isEmpty()) {
        std::vector<QAccessible::Id> ids;
        ids.reserve(size_t(cells_.size()));
        for (QAccessible::Id id : std::as_const(cells_)) ids.push_back(id);
        // The ids leave cells_ before they are handed over, so child() cannot return an interface
        // that is queued for deletion.
        cells_ = {};
        OptionsRelease::addInterfaces(std::move(ids));
    }
    model_ = nullptr;
}

void OptionsTableAccessible::follow() const
{
    // A page given since the cells were made (the view tells of it only while a screen
    // reader is on).
    const QAbstractItemModel* now = isValid() ? view()->model() : nullptr;
    // now is null when the table is no longer valid, so a table that has lost its widget drops its
    // cells as well.
    if (now != model_) {
        dropCells();
        model_ = now;
    }
}

void* OptionsTableAccessible::interface_cast(QAccessible::InterfaceType t)
{
    if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

int OptionsTableAccessible::rowCount() const
{
    const QAbstractItemModel* m = isValid() ? view()->model() : nullptr;
    return m ? m->rowCount() : 0;
}

int OptionsTableAccessible::columnCount() const
{
    const QAbstractItemModel* m = isValid() ? view()->model() : nullptr;
    return m ? m->columnCount() : 0;
}

// A cell's place among the table's children: as the item view counts them when it
// tells a reader of its current cell, a header row and a header column first (the
// view's headers are hidden: those places have no child).
int OptionsTableAccessible::childIndex(int row, int column, int columns)
{
    // Example: on a table 3 columns wide, places 0-3 form the header row and place 4 is row 0's
    // header column. So cell (0, 0) is at 1×4+0+1 = 5 and cell (1, 2) is at 2×4+2+1 = 11.
    return (row + 1) * (columns + 1) + column + 1;
}

int OptionsTableAccessible::childCount() const
{
    const int rows = rowCount();
    // The count includes the header row and header column. It is computed in 64 bits and held at
    // INT_MAX so that a huge page cannot overflow, and an empty page has no children at all.
    return rows > 0 ? int(std::min<qint64>(qint64(rows + 1) * (columnCount() + 1), std::numeric_limits<int>::max()))
                    : 0;
}

QAccessibleInterface* OptionsTableAccessible::cellAt(int row, int column) const
{
    const int columns = columnCount();
    if (row < 0 || row >= rowCount() || column < 0 || column >= columns) return nullptr;
    return child(childIndex(row, column, columns));
}

QAccessibleInterface* OptionsTableAccessible::child(int index) const
{
    follow();
    const int columns = columnCount();
    if (!model_ || index < 0 || index >= childCount() || columns <= 0) return nullptr;
    // This inverts childIndex. With 3 columns, index 11 gives row 11/4−1 = 1 and column 11%4−1 =
    // 2. Places whose row or column comes out as −1 are header places and give nullptr.
    const int row = index / (columns + 1) - 1, column = index % (columns + 1) - 1;
    if (row < 0 || column < 0) return nullptr;
    if (const auto it = cells_.constFind(index); it != cells_.constEnd()) return QAccessible::accessibleInterface(*it);
    auto* cell = new CellAccessible(view(), model_, shown_, row, column);
    // The registered id is what cells_ keeps and what dropCells later hands to OptionsRelease.
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(cell);
    cells_.insert(index, id);
    return cell;
}

int OptionsTableAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const auto* cell = dynamic_cast<const CellAccessible*>(child);
    // Interfaces that are not cells, cells of another table, and cells of a page already dropped
    // have no place here.
    if (!cell || cell->view() != view() || !cell->isValid()) return -1;
    return childIndex(cell->rowIndex(), cell->columnIndex(), columnCount());
}

QAccessibleInterface* OptionsTableAccessible::childAt(int x, int y) const
{
    if (!isValid()) return nullptr;
    // x and y are screen coordinates, so they are mapped into the viewport before the view is
    // asked which cell lies there.
    const QModelIndex i = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return i.isValid() ? cellAt(i.row(), i.column()) : nullptr;
}

QAccessibleInterface* OptionsTableAccessible::focusChild() const
{
    if (!isValid()) return nullptr;
    const QModelIndex i = view()->currentIndex();
    return i.isValid() ? cellAt(i.row(), i.column()) : nullptr;
}

QString OptionsTableAccessible::columnDescription(int column) const
{
    const QAbstractItemModel* m = isValid() ? view()->model() : nullptr;
    return m ? m->headerData(column, Qt::Horizontal, Qt::AccessibleTextRole).toString() : QString();
}

QString OptionsTableAccessible::rowDescription(int row) const
{
    const QAbstractItemModel* m = isValid() ? view()->model() : nullptr;
    return m ? m->headerData(row, Qt::Vertical, Qt::AccessibleTextRole).toString() : QString();
}

void OptionsTableAccessible::modelChange(QAccessibleTableModelChangeEvent* event)
{
    // A data change keeps the cells, since they read their text from the model each time. Any
    // other change drops them and adopts the view's current model at once.
    if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged) {
        dropCells();
        follow();
    }
}

} // namespace rk
