#pragma once
// The model and delegate of the options window's item view (OptionsView): the whole
// answer's page as one grid of plain-text cells, every sheet of it a band of rows, and
// the delegate that draws a cell's lines that are in view.
#include "ravenmark/analysis/fncOptions.h"
#include <QAbstractTableModel>
#include <QFontMetrics>
#include <QHash>
#include <QTextOption>
#include <QStyledItemDelegate>
#include <vector>

namespace rk {

// The page: every sheet a band of rows, a blank row beside a band with a grid; its cells
// filled once (beginSheet and add, then seal) and shown as plain text.
class OptionsPageModel : public QAbstractTableModel {
public:
    struct Cell {
        int row = 0;
        quint8 column = 0, rowspan = 1, colspan = 1;   // colspan 0: the whole page's width
        quint8 lines = 1;                              // the lines drawn
        bool header = false, bold = false, italic = false;
        bool hasBackground = false, hasColour = false;
        OptionsAlign align = OptionsAlign::None;
        OptionsVAlign valign = OptionsVAlign::None;
        QRgb background = 0, colour = 0;
        QString text;
    };
    struct Band {
        int first = 0, rows = 0, columns = 1;
        bool lines = false, border = false, hasBackground = false;
        QRgb background = 0;
        int padding = 1;
    };
    // Rows to size: a run of rows from `first` to `last`.
    struct Run {
        int first, last;
    };

    OptionsPageModel(int lineSpacing, QObject* parent) : QAbstractTableModel(parent), lineSpacing_(lineSpacing) {}

    // The most rows a page takes: the rows of its tables, its lines and a blank row
    // beside each sheet, as the page's bounds allow them.
    static constexpr qsizetype kMostRows = kMostTableCells + 2 * kMostElements;

    // The next sheet's band; false when the page would be past kMostRows.
    bool beginSheet(const OptionsSheet& head);
    // Room for `cells` cells, made before they are added.
    void reserve(qsizetype cells) { cells_.reserve(size_t(std::max<qsizetype>(cells, 0))); }
    void add(const OptionsSheetCell& c);
    void seal();

    // The page gone (out of every view): frees at most `most` of its cells, the last
    // ones; true when none is left. Nothing of the page is asked for after the first.
    bool releaseSome(int most);

    const std::vector<Cell>& cells() const { return cells_; }
    const std::vector<Band>& bands() const { return bands_; }
    const std::vector<int>& spanned() const { return spanned_; }
    const std::vector<Run>& sized() const { return sized_; }
    int defaultHeight() const { return defaultHeight_; }
    // The height of row `row`: its lines', or the blank between two sheets.
    int heightOf(int row) const;
    // The rows a cell spans made as high together as its lines drawn (a cell of one
    // row sets its row's height as it is added; one spanning rows is fitted once every
    // cell is in, the height missing added to the last row it spans, as a run to
    // size). False when they were high enough.
    bool fitRowsOf(const Cell& c);

    const Band* bandOf(int row) const;
    const Cell* cellAt(int row, int column) const;

    // Every index carries an id of its own (idOf), so that the indexes a screen reader
    // holds do not collide in Qt's hashes.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    // The internal id of the index of a cell of a page `columns` wide. Qt hashes an
    // index as row × 16 + column + its internal id, and keeps the persistent indexes
    // (one for every cell a screen reader has read) in such a hash: with every id 0,
    // a row of more than 16 columns collides with the rows after it, and dropping
    // them takes seconds. With this id that sum is the cell's place in the page × 17
    // + 1: its own for every cell, spread as the places are (17 being odd), and the
    // id too is every cell's own.
    static quintptr idOf(int row, int column, int columns)
    {
        const quintptr r = quintptr(row), c = quintptr(column);
        return (r * quintptr(columns) + c) * 17 + 1 - (r << 4) - c;
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : columns_; }

    // The text as drawn: its first kMostDrawnLines lines (then a line of "…"), each as
    // drawnLine gives it.
    static QString drawnText(const Cell& c);

    QVariant data(const QModelIndex& index, int role) const override;

private:
    int oneLineHeight(const Band& b) const { return lineSpacing_ + 2 * b.padding + 2; }

    int lineSpacing_;
    int rows_ = 0, columns_ = 1;
    int defaultHeight_ = 0;
    std::vector<Cell> cells_;
    std::vector<int> rowStart_;     // a row's first cell; one more for the end
    std::vector<quint8> rowLines_;  // a row's lines (0: the blank between two sheets)
    std::vector<Band> bands_;
    std::vector<int> spanned_;      // the cells that span
    std::vector<Run> sized_;        // the rows not of the default height
};

// Draws a cell of the page: its background, the grid of a sheet with a border, and
// the lines of its text that are in view, each cut to what the cell can show.
class OptionsCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& index) const override;
};

// A line of a cell as it is drawn: the whole line when it is at most
// OptionsView::kMostDrawnLineChars UTF-16 units, else as many of its first whole
// grapheme clusters as come within them, then "…" ("…" alone when its first cluster
// is longer). `cut`: whether it was cut.
QString drawnLine(QStringView line, bool* cut = nullptr);

// How a line of a cell is laid out, measured and drawn alike: on one line, tabs every
// eight "x" of the font of `m`, aligned by `align`, in the direction `direction`.
QTextOption cellLineOption(const QFontMetrics& m, Qt::Alignment align = Qt::AlignLeft,
                           Qt::LayoutDirection direction = Qt::LeftToRight);

// `line` (a line of a cell, as drawnLine gives it) fitted into `width` pixels in the
// font of `m`: the line when it fits (and `ellipsis` is false); else its first whole
// grapheme clusters that fit with "…" after them, or "…" alone when none does; never
// empty for a line that is not.
QString fittedLine(const QString& line, const QFontMetrics& m, const QTextOption& option, int width,
                   bool ellipsis = false);

// The widths of lines of cells as drawn (drawnLine, laid out by cellLineOption), each
// distinct line in each format laid out once: a line met again is looked up. At most
// kMostKeptLines lines are kept in a format, and of those that are not a cell's whole
// text (which are kept by that text, without a copy) at most kMostKeptChars
// characters; one more lets go of all of them, and the lines met after are kept
// afresh. (Room for them all is made when the first is kept: a table of lines that
// grew would be made again all at once.)
class OptionsLineWidths {
public:
    // The fonts of a cell's formats: `base`, bold, italic, bold italic.
    explicit OptionsLineWidths(const QFont& base);
    // A format's index: bold 1, italic 2.
    static int formatOf(bool bold, bool italic) { return (bold ? 1 : 0) | (italic ? 2 : 0); }
    // The width of the line `line` of a cell drawn in format `format`; `whole` is the
    // cell's text when the line is all of it (else null). `cost`: the work of laying
    // it out, in the units of lineCost (0 when it was known).
    int width(QStringView line, const QString* whole, int format, qsizetype* cost);
    // The work of laying out a line as drawn: a line costs what kLineCost characters
    // do besides its own, a UTF-16 unit of a script beyond the Latin ones (its glyphs
    // looked up in other fonts the first time, more complex shaping) kOtherScriptCost.
    static constexpr qsizetype kLineCost = 16;
    static constexpr qsizetype kOtherScriptCost = 8;
    static qsizetype lineCost(QStringView drawn);
    static constexpr qsizetype kMostKeptChars = 4 * 1024 * 1024;
    static constexpr qsizetype kMostKeptLines = 65536;
    const QFontMetrics& metrics(int format) const { return metrics_[size_t(format)]; }
    // The lines laid out, and those looked up.
    qsizetype laidOut() const { return laidOut_; }
    qsizetype known() const { return known_; }

private:
    std::vector<QFontMetrics> metrics_;
    std::vector<QTextOption> options_;
    std::vector<QHash<QString, int>> widths_;
    std::vector<qsizetype> keptChars_;
    qsizetype laidOut_ = 0, known_ = 0;
};

// Widens the columns `column` to `column + span - 1` of `widths` so that together they
// are at least `need` wide: what they lack shared evenly among them (the last ones
// taking a pixel more), no column wider than `most`.
void widenForSpan(std::vector<int>& widths, int column, int span, int need, int most);

} // namespace rk
