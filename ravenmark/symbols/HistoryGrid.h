#pragma once
// The History tab's grid: a table view over a model of the ticker's days, with the
// addressing the window uses: row 0 the header row (shown in the view's header),
// row 1 an empty row, rows 2.. the days, newest first. A fill reads the days by
// windows of rows; the view asks for the next window as it scrolls to the end.
// Columns other than Date can be dragged by their header to another place; their
// values travel with their header.
#include "ravenmark/symbols/fncUpdateHistoryGrid.h"
#include <QAbstractTableModel>
#include <QTableView>
#include <memory>
#include <vector>

namespace plat { class Database; }

namespace rk {

class HistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Days read per window.
    static constexpr int kWindow = 4096;

    explicit HistoryModel(QObject* parent = nullptr);

    // Table row 0 is the grid's empty row 1; table row n is grid row n + 1.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Replaces the days by the first window of `ticker`'s days. The columns stay.
    void fill(const std::shared_ptr<plat::Database>& db, const QString& ticker);
    // Removes every day.
    void clearDays();
    int dayCount() const { return int(days_.size()); }
    // The day at a grid row (2..), or nullptr.
    const HistoryDay* dayAtGridRow(int r) const;
    // The grid row (2..) of the stored date among the days read, or 0.
    int gridRowOf(const QString& iso) const;
    bool moreToRead() const { return more_; }

private:
    std::weak_ptr<plat::Database> db_;
    QString ticker_;
    std::vector<HistoryDay> days_;
    bool more_ = false;
};

// The newest and oldest stored dates of a fill (both empty when it found no day).
struct HistoryFillRange {
    QString newest, oldest;
};

class HistoryGrid : public QTableView {
    Q_OBJECT
public:
    explicit HistoryGrid(QWidget* parent = nullptr);

    HistoryModel* historyModel() const { return model_; }

    // Grid rows: the header, the empty row and the days read so far.
    int rows() const { return model_->rowCount() + 1; }
    int cols() const { return HistColumnCount; }
    // The text at a grid row and a column place (as the user sees the columns).
    QString textMatrix(int r, int place) const;
    // The column at a place, and the place of a column.
    int columnAt(int place) const;
    int placeOf(int column) const;

    // The current cell: grid row (0 the header) and column place.
    int row() const { return row_; }
    int col() const { return col_; }
    void setCurrentCell(int r, int place);
    // Selects the whole current row.
    void selectCurrentRow();

    // Widths of the columns: every column shows whole in the grid's width (room kept
    // for the vertical scroll bar); the Date column as wide as any date, the others
    // share the rest.
    void fitColumns();

    // Refill for `ticker`: the current row stays on its day when the day is still
    // there, otherwise on its row number (within the new rows).
    HistoryFillRange fill(const std::shared_ptr<plat::Database>& db, const QString& ticker);
    void clearDays();

    // Moves the column at place `from` to place `to` (the ones between shift by one),
    // as a drag of its header does. Nothing happens for the Date column or a drop on it.
    bool moveColumn(int from, int to);

    void setRedraw(bool on);

signals:
    // A press of the mouse over the grid or its header (before the grid moves its current cell).
    void mouseDown();
    // A click: the current cell is where the mouse was.
    void click();
    void dblClick();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void onSectionMoved(int logical, int oldPlace, int newPlace);
    HistoryModel* model_ = nullptr;
    int row_ = 0;
    int col_ = 0;
    bool reverting_ = false;
};

} // namespace rk
