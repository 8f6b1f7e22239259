#pragma once
// The watch window's quote grid with the addressing the programs use: row 0 is
// the fixed header row (shown in the table's header), rows 1.. are the table's
// rows; every cell has a text, a bold flag and a foreground and background colour
// given as the programs store colours (&HBBGGRR or a system-colour reference).
#include "ravenmark/fncUpdateGrid.h"
#include <QTableWidget>
#include <vector>

namespace rk {

class FlexGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit FlexGrid(QWidget* parent = nullptr);

    int rows() const { return rowCount() + 1; }
    int cols() const { return columnCount(); }
    void setCols(int n);

    QString textMatrix(int r, int c) const;
    void setTextMatrix(int r, int c, const QString& text);
    QStringList rowTexts(int r) const;

    GridCell cell(int r, int c) const;
    void setCell(int r, int c, const GridCell& cell);
    // Rows 0 and 1 take their decoration (and texts) from rows[0] and rows[1]; the data
    // rows 2.. are replaced by rows[2..].
    void setGrid(const std::vector<GridRow>& rows);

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

    static QColor toQColor(quint32 color);
    // The grid's font made bold, for the cells shown bold.
    const QFont& boldFont() const { return boldFont_; }

protected:
    void changeEvent(QEvent* e) override;

private:
    QTableWidgetItem* itemAt(int r, int c) const;
    QTableWidgetItem* ensureItem(int r, int c);
    QTableWidgetItem* makeItem(const GridCell& cell, int c) const;
    int row_ = 0;
    int col_ = 0;
    bool syncing_ = false;
    std::vector<int> widthTwips_;
    QFont boldFont_;
};

} // namespace rk
