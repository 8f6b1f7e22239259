// Fuzz target for the options window's page: the input, as the table between the
// service's markers, is read into the tree (as the window's reader process reads it);
// then
// - the sheets the window is handed are within the bounds (rows and columns of every
//   cell within its sheet, at most kMostColumns columns, no control character or
//   direction mark in the text), and their bytes read back as the same sheets;
// - the written page holds only the markup the writer writes (every "<" opens one of
//   its tags: all text is escaped), no style, no link, no picture;
// - read again, it is within the bounds: tables at most kMostTableDepth deep, no word
//   longer than kMostWordChars, no span past kMostSpan, and written again it is the
//   same page;
// - the whole answer around it gives that page, or the same refusal.
//
// Input: the table's text as UTF-8 (a sequence that is not becomes U+FFFD). The seed
// corpus holds a start tag of a thousand attributes, so the parser's reading of long
// start tags is within reach of the search.
#include "ravenmark/analysis/fncOptions.h"
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace rk;

namespace {

// Every "<" of the page opens or closes one of the writer's tags.
void onlyOurTags(const QString& page)
{
    static const char* const tags[] = {"html", "body", "div", "table", "tr", "td", "th", "b", "i", "font", "br", nullptr};
    for (qsizetype at = page.indexOf(u'<'); at >= 0; at = page.indexOf(u'<', at + 1)) {
        qsizetype i = at + 1;
        if (i < page.size() && page[i] == u'/') ++i;
        qsizetype end = i;
        while (end < page.size() && page[end].isLetter()) ++end;
        const QStringView name = QStringView(page).mid(i, end - i);
        bool known = false;
        for (const char* const* t = tags; *t && !known; ++t) known = name == QLatin1StringView(*t);
        if (!known || end >= page.size() || (page[end] != u'>' && page[end] != u' ')) __builtin_trap();
    }
}

int tableDepth(const std::vector<OptionsNode>& items)
{
    int most = 0;
    for (const OptionsNode& item : items) {
        if (item.kind != OptionsNode::Kind::Table) continue;
        int inner = 0;
        for (const OptionsNode& row : item.children)
            for (const OptionsNode& cell : row.children) {
                if (cell.colspan > kMostSpan || cell.rowspan > kMostSpan || cell.colspan < 1 || cell.rowspan < 1)
                    __builtin_trap();
                inner = std::max(inner, tableDepth(cell.children));
            }
        most = std::max(most, inner + 1);
    }
    return most;
}

void wordsWithin(const std::vector<OptionsNode>& items, qsizetype& word)
{
    for (const OptionsNode& item : items) {
        switch (item.kind) {
        case OptionsNode::Kind::Text:
            for (const QChar c : item.text) {
                word = c == u' ' ? 0 : word + 1;
                if (word > kMostWordChars) __builtin_trap();
            }
            break;
        case OptionsNode::Kind::Table:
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

// The sheets the window is handed: within the bounds, no left-out character in their
// text, and the bytes read back as the same sheets.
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
        const OptionsSheet& s = sheets[i];
        if (s.columns > kMostColumns || back[i].cells.size() != s.cells.size() || back[i].rows != s.rows)
            __builtin_trap();
        cells += qsizetype(s.cells.size());
        for (size_t k = 0; k < s.cells.size(); ++k) {
            const OptionsSheetCell& c = s.cells[k];
            if (c.row < 0 || c.row + c.rowspan > s.rows || c.column < 0 || c.column + c.colspan > s.columns ||
                back[i].cells[k].text != c.text)
                __builtin_trap();
            for (const QChar ch : c.text) {
                const char16_t u = ch.unicode();
                if ((u < 0x20 && u != u'\t' && u != u'\n') || (u >= 0x7F && u <= 0x9F) || (u >= 0x202A && u <= 0x202E) ||
                    (u >= 0x2066 && u <= 0x2069))
                    __builtin_trap();
            }
        }
    }
    if (cells > kMostTableCells + kMostElements) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString table = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const OptionsTree tree = ReadOptionsTree(table);
    if (tree.stopped) __builtin_trap();
    const OptionsPage page = OptionsPageFor(QStringLiteral("<HTML>") + kTableStart + table + kTableEnd);
    if (tree.excess != MarkupExcess::None) {
        if (!tree.body.empty() || page.outcome != OptionsOutcome::PastBounds ||
            page.message != OptionsExcessMessage(tree.excess))
            __builtin_trap();
        MarkupExcess excess = MarkupExcess::None;
        std::vector<OptionsSheet> none;
        if (!ReadOptionsSheets(WriteOptionsSheets(tree), &excess, &none) || excess != tree.excess || !none.empty())
            __builtin_trap();
        return 0;
    }
    if (tree.tableCells > kMostTableCells) __builtin_trap();
    sheetsWithin(tree);
    const QString written = WriteOptionsMarkup(tree);
    onlyOurTags(written);

    const OptionsTree again = ReadOptionsTree(written);
    if (again.excess != MarkupExcess::None || again.stopped) __builtin_trap();
    if (tableDepth(again.body) > kMostTableDepth) __builtin_trap();
    qsizetype word = 0;
    wordsWithin(again.body, word);
    const QString rewritten = WriteOptionsMarkup(again);
    if (rewritten != written) {
        std::fprintf(stderr, "written:   %s\nrewritten: %s\n", qPrintable(written), qPrintable(rewritten));
        __builtin_trap();
    }

    // The service's texts in the table make the answer a red page; otherwise the page
    // is this one, after the link and colour steps (which only take text out or put
    // "COLOR=darkblue" in).
    if (page.outcome == OptionsOutcome::Table) onlyOurTags(page.html);
    return 0;
}
