#pragma once
// The watch window's quote grid with the addressing the programs use: row 0 is
// the fixed header row (shown in the table's header), rows 1.. are the table's
// rows; every cell has a text, a bold flag and a foreground and background colour
// given as the programs store colours (&HBBGGRR or a system-colour reference).
//
// The grid is a table view over a model of its own. A fill hands the model the
// rows' plain values; a cell's text and decoration are made only when the view
// (or a caller) asks for that row. Column 0, the symbol, stays in place while the
// grid scrolls sideways: a second view over the same model lies over it.
#include "ravenmark/watch/GridRows.h"
#include <QAbstractTableModel>
#include <QFont>
#include <QTableView>
#include <memory>
#include <vector>

namespace rk {

class WatchGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit WatchGridModel(QObject* parent = nullptr);

    // Table rows: the grid's rows 1.. (row 1 is table row 0).
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setColumns(int n);
    // Cells by grid row (0 the header).
    GridCell cell(int r, int c) const;
    void setCell(int r, int c, const GridCell& cell);
    QString text(int r, int c) const;
    void setHeaderAlignment(int c, Qt::Alignment a);
    Qt::Alignment headerAlignment(int c) const;

    // A fill: the header and grid row 1 keep their texts and take the decoration
    // of the view; the data rows become `quotes`, in their order.
    void fill(std::vector<QuoteRow>&& quotes, const WatchGridView& v);
    // The first data row (2..) showing the symbol, or 0.
    int findSymbolRow(const QString& symbol) const;
    // Sorts the rows below the header by column 0, then the following columns:
    // numbers as numbers, other text as text, an empty cell first. The rows keep
    // their decoration.
    void sortRows(bool ascending);
    // Moves every row below the header whose symbol is empty to the top (grid row 1
    // and on); the others keep their order.
    void blankRowsFirst();
    // Gives every row below the header the shading a fill gives its place.
    void shadeRowsByPlace();
    // Moves grid column `from` (1..) to the place of column `to`; the columns between
    // shift by one. The header, the cells and their decoration move with it.
    void moveColumn(int from, int to);

    void setBoldFont(const QFont& f) { boldFont_ = f; }
    // The cell at a table index, as the delegate paints it.
    const GridCell& cellAt(const QModelIndex& index) const
    {
        return cells(rows_[size_t(index.row())])[size_t(index.column())];
    }

private:
    struct Row {
        QuoteRow quote;             // the values of a data row from a fill
        bool fromQuote = false;     // the cells are made from `quote`
        int fillRow = 0;            // the grid row it was decorated as
        mutable std::unique_ptr<GridRow> cells;   // made on first use
    };
    const GridRow& cells(const Row& row) const;
    GridRow& editCells(int r);

    int cols_ = 0;
    GridRow header_{};
    std::array<Qt::Alignment, kGridCols> headerAlign_{};
    std::vector<Row> rows_;
    std::unique_ptr<GridDecoration> deco_;   // of the last fill
    std::vector<QuoteColumn> columns_;       // the quote column of each grid column 1..11
    QFont boldFont_;
};

class FlexGrid : public QTableView {
    Q_OBJECT
public:
    explicit FlexGrid(QWidget* parent = nullptr);

    int rows() const { return rowCount() + 1; }
    int cols() const { return columnCount(); }
    int rowCount() const { return model_->rowCount(); }
    int columnCount() const { return model_->columnCount(); }
    void setCols(int n);

    QString textMatrix(int r, int c) const;
    void setTextMatrix(int r, int c, const QString& text);
    QStringList rowTexts(int r) const;

    GridCell cell(int r, int c) const;
    void setCell(int r, int c, const GridCell& cell);
    // The fill of the watch grid (see WatchGridModel::fill).
    void fill(std::vector<QuoteRow>&& quotes, const WatchGridView& v);
    int findSymbolRow(const QString& symbol) const { return model_->findSymbolRow(symbol); }

    // The current cell (row 0 is the header row).
    int row() const { return row_; }
    int col() const { return col_; }
    void setCurrentCell(int r, int c);
    // Selects columns c0..c1 of the current row.
    void selectColumns(int c0, int c1);

    int colWidthTwips(int c) const;
    void setColWidthTwips(int c, int twips);
    void setHeaderAlignment(int c, Qt::Alignment a);

    void setRedraw(bool on);
    // Sorts every row below the header by column 0 (then the following columns):
    // numbers as numbers, other text as text, an empty cell first.
    void sortRows(bool ascending);
    // After a sort: the blank row back under the header, and with `shade` the
    // rows shaded by their new places.
    void restoreRowLayout(bool shade);
    // Moves column `from` with its width to the place of column `to` (both 1..).
    void moveColumn(int from, int to);

    // The row (0 the header; -1 none) and column (-1 none) under the mouse at its
    // last event over the grid, the symbol column's view included.
    int mouseRow() const { return mouseRow_; }
    int mouseCol() const { return mouseCol_; }
    // Starts dragging the grid: the next button release over the grid drops it
    // there (dragDrop) instead of clicking.
    void beginDrag();
    bool dragging() const { return dragging_; }
    // The grid's own text, free for its owner (the dragged column during a drag).
    QString tag;

    static QColor toQColor(quint32 color);
    // The grid's font made bold, for the cells shown bold.
    const QFont& boldFont() const { return boldFont_; }

    WatchGridModel* gridModel() const { return model_; }
    // The view that keeps column 0 in place.
    QTableView* frozenView() const { return frozen_; }
    // Lays the symbol column's view over column 0 again (after a resize or a change
    // of the header or column 0's width).
    void updateFrozenGeometry();

signals:
    // Mouse events over the grid, with mouseRow()/mouseCol() set first. button: 1 left,
    // 2 right, 4 middle; shift: 1 Shift, 2 Ctrl, 4 Alt held. The grid itself changes
    // neither the current cell nor the selection on a mouse event: its owner does.
    void mouseDown(int button, int shift, QPoint globalPos);
    void click();
    void dblClick();
    void dragDrop();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void updateGeometries() override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

private:
    void syncFrozenColumns();
    void trackMouse(QObject* source, const QPoint& pos);
    WatchGridModel* model_ = nullptr;
    int mouseRow_ = -1;
    int mouseCol_ = -1;
    bool dragging_ = false;
    bool pressed_ = false;
    bool resizing_ = false;
    QTableView* frozen_ = nullptr;
    int row_ = 0;
    int col_ = 0;
    bool syncing_ = false;
    std::vector<int> widthTwips_;
    QFont boldFont_;
};

} // namespace rk
