#pragma once
// What the options view's table of a page is to a screen reader: a table of the
// page's cells, each cell an interface of its own (its text the cell's whole text).
//
// Qt's own interface of an item view keeps, for every cell a reader has asked for, an
// interface holding a persistent index of the model, and deletes them all at once
// when the view lets go of its model: after a reader has read a page of a quarter of
// a million cells, letting go of it held the window's thread for half a second. These
// cells hold no index of the model (their row and column, and the page they are of),
// and when the page goes they are told so at once and handed to OptionsRelease, which
// deletes them a few thousand at a time.
//
// Asking the table for all its children (childCount, then child(i) for each, as a
// reader does when it asks for every child at once) makes an interface for every cell
// of the page in that one call: on the largest page (250,000 cells) that call costs
// what building that many interfaces costs (see the README); the view cannot bound
// what a reader asks in one call.
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <memory>

class QAbstractItemModel;
class QTableView;

namespace rk {

// The table: the page's cells, row by row, numbered among the table's children as
// the item view numbers them (childIndex).
class OptionsTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit OptionsTableAccessible(QTableView* view);
    ~OptionsTableAccessible() override;

    // Makes this the interface of every options view's page table.
    static void install();
    // The place of a cell among the children of a table `columns` wide: after a row
    // and a column of headers, as QTableView numbers them when it tells of its
    // current cell (those places have no child here: the headers are hidden).
    static int childIndex(int row, int column, int columns);
    // The interfaces of cells that exist now, of every table (for the tests).
    static qsizetype cellsAlive();

    void* interface_cast(QAccessible::InterfaceType t) override;
    QAccessible::Role role() const override { return QAccessible::Table; }
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Any change but of data: the cells made so far are of no use.
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

private:
    QTableView* view() const;
    // The cells made so far, by their place (row × columns + column), for the model
    // they were made of.
    void dropCells() const;
    void follow() const;

    mutable QHash<int, QAccessible::Id> cells_;
    mutable const QAbstractItemModel* model_ = nullptr;
    // Shared with the cells: false once their page is gone.
    mutable std::shared_ptr<bool> shown_;
};

} // namespace rk
