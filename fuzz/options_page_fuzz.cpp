// Fuzz target for the options window's page: the input, as the table between the
// service's markers, is read into the tree (as the window's reader process reads it);
// then
// - a page past a bound has no body, and its sheets' bytes read back as its excess
//   alone, with the window's message for it;
// - otherwise the tree is within its bounds: at most kMostElements elements and
//   kMostTableCells cells, tables at most kMostTableDepth deep, spans within
//   kMostSpan, every cell placed within kMostColumns, after the cell before it in its
//   row and clear of the cells above that span its row, no word longer than
//   kMostWordChars code points;
// - the sheets the window is handed are within the bounds (rows and columns of every
//   cell within its sheet, no control or format character in the text but the tabs
//   and line ends of the sheets' own), and their bytes read back as the same sheets,
//   every field of every cell.
//
// Input: the table's text as UTF-8 (a sequence that is not becomes U+FFFD). The seed
// corpus holds a start tag of a thousand attributes, so the parser's reading of long
// start tags is within reach of the search.
#include "ravenmark/analysis/fncOptions.h"
#include <QByteArray>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>

using namespace rk;

namespace {

using Kind = OptionsNode::Kind;

// The tables' depth, with every table's cells placed within its bounds.
int tableDepth(const std::vector<OptionsNode>& items)
{
    int most = 0;
    for (const OptionsNode& item : items) {
        if (item.kind != Kind::Table) continue;
        int inner = 0;
        std::array<int, kMostColumns> taken{};   // the rows each column is still taken for
        for (const OptionsNode& row : item.children) {
            int next = 0;
            for (const OptionsNode& cell : row.children) {
                if (cell.kind != Kind::Cell || cell.colspan > kMostSpan || cell.rowspan > kMostSpan ||
                    cell.colspan < 1 || cell.rowspan < 1 || cell.column < next ||
                    cell.column + cell.colspan > kMostColumns)
                    __builtin_trap();
                for (int k = cell.column; k < cell.column + cell.colspan; ++k) {
                    if (taken[size_t(k)] > 0) __builtin_trap();
                    taken[size_t(k)] = cell.rowspan;
                }
                next = cell.column + cell.colspan;
                inner = std::max(inner, tableDepth(cell.children));
            }
            for (int& t : taken)
                if (t > 0) --t;
        }
        most = std::max(most, inner + 1);
    }
    return most;
}

void wordsWithin(const std::vector<OptionsNode>& items, qsizetype& word)
{
    for (const OptionsNode& item : items) {
        switch (item.kind) {
        case Kind::Text:
            // Counted in code points, as the reader counts them: a character beyond
            // the first plane (two UTF-16 units) is one.
            for (qsizetype i = 0; i < item.text.size(); ++i) {
                const QChar c = item.text[i];
                if (c.isLowSurrogate() && i > 0 && item.text[i - 1].isHighSurrogate()) continue;
                word = c == u' ' ? 0 : word + 1;
                if (word > kMostWordChars) __builtin_trap();
            }
            break;
        case Kind::Table:
            for (const OptionsNode& row : item.children)
                for (const OptionsNode& cell : row.children) {
                    qsizetype inCell = 0;
                    wordsWithin(cell.children, inCell);
                }
            word = 0;
            break;
        default: word = 0;
        }
    }
}

// A character the text of a sheet never holds: a control or format character other
// than the tab and line end that part a cell's lines and nested cells, a non-character,
// a line or paragraph separator.
bool leftOut(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            u = QChar::surrogateToUcs4(text[i], text[++i]);
        if (u == u'\t' || u == u'\n') continue;
        const QChar::Category c = QChar::category(u);
        if (c == QChar::Other_Control || c == QChar::Other_Format || u == 0xFFFE || u == 0xFFFF ||
            c == QChar::Separator_Line || c == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

// The sheets the window is handed: within the bounds, and their bytes read back as
// the same sheets.
void sheetsWithin(const OptionsTree& tree)
{
    const std::vector<OptionsSheet> sheets = OptionsSheetsFor(tree);
    MarkupExcess excess = MarkupExcess::Cells;
    std::vector<OptionsSheet> back;
    if (!ReadOptionsSheets(WriteOptionsSheets(tree), &excess, &back) || excess != MarkupExcess::None ||
        back.size() != sheets.size())
        __builtin_trap();
    qsizetype cells = 0;
    for (size_t i = 0; i < sheets.size(); ++i) {
        const OptionsSheet &s = sheets[i], &b = back[i];
        if (s.columns > kMostColumns || std::tie(s.lines, s.rows, s.columns, s.background, s.align, s.border,
                                                 s.padding, s.spacing) != std::tie(b.lines, b.rows, b.columns,
                                                                                   b.background, b.align, b.border,
                                                                                   b.padding, b.spacing) ||
            b.cells.size() != s.cells.size())
            __builtin_trap();
        cells += qsizetype(s.cells.size());
        for (size_t k = 0; k < s.cells.size(); ++k) {
            const OptionsSheetCell &c = s.cells[k], &d = b.cells[k];
            if (c.row < 0 || c.row + c.rowspan > s.rows || c.column < 0 || c.column + c.colspan > s.columns ||
                leftOut(c.text))
                __builtin_trap();
            if (std::tie(c.row, c.column, c.rowspan, c.colspan, c.text, c.lines, c.header, c.bold, c.italic,
                         c.background, c.colour, c.align, c.valign) !=
                std::tie(d.row, d.column, d.rowspan, d.colspan, d.text, d.lines, d.header, d.bold, d.italic,
                         d.background, d.colour, d.align, d.valign))
                __builtin_trap();
        }
    }
    if (cells > kMostTableCells + kMostElements) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString table = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const OptionsTree tree = ReadOptionsTree(table);
    if (tree.excess != MarkupExcess::None) {
        MarkupExcess excess = MarkupExcess::None;
        std::vector<OptionsSheet> none;
        if (!tree.body.empty() || OptionsExcessMessage(tree.excess).isEmpty() ||
            !ReadOptionsSheets(WriteOptionsSheets(tree), &excess, &none) || excess != tree.excess || !none.empty())
            __builtin_trap();
        return 0;
    }
    if (tree.elements > kMostElements || tree.tableCells > kMostTableCells) __builtin_trap();
    if (tableDepth(tree.body) > kMostTableDepth) __builtin_trap();
    qsizetype word = 0;
    wordsWithin(tree.body, word);
    sheetsWithin(tree);
    return 0;
}
