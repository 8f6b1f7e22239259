// Fuzz target for the options window's page: the input, as the table between the
// service's markers, is read into the tree and the page written from it; then
// - the written page holds only the markup the writer writes (every "<" opens one of
//   its tags: all text is escaped), no style, no link, no picture;
// - read again, it is within the bounds: tables at most kMostTableDepth deep, no word
//   longer than kMostWordChars, no span past kMostSpan, and written again it is the
//   same page;
// - Qt lays it out without a crash, its tables at most kMostColumns wide and
//   kMostTableDepth deep;
// - the whole answer around it gives that page, or the same refusal.
//
// Input: the table's text as UTF-8 (a sequence that is not becomes U+FFFD).
#include "ravenmark/analysis/fncOptions.h"
#include <QAbstractTextDocumentLayout>
#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace rk;

// Leak reports that are not ours (as tests/support/lsan.supp): fontconfig keeps its
// caches until the process ends, and Qt asks it for the fonts on the first layout.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:_dl_map_object\nleak:_dl_new_object\n";
}

namespace {

// The text view needs an application for its fonts (the offscreen platform).
void application()
{
    static QGuiApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "options_page_fuzz";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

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

int laidDepth(QTextFrame* frame, int& columns)
{
    int most = 0;
    for (QTextFrame* child : frame->childFrames()) most = std::max(most, laidDepth(child, columns));
    if (auto* t = qobject_cast<QTextTable*>(frame)) {
        columns = std::max(columns, t->columns());
        return most + 1;
    }
    return most;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    application();
    const QString table = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const OptionsTree tree = ReadOptionsTree(table);
    if (tree.stopped) __builtin_trap();
    const OptionsPage page = OptionsPageFor(QStringLiteral("<HTML>") + kTableStart + table + kTableEnd);
    if (tree.excess != MarkupExcess::None) {
        if (!tree.body.empty() || page.outcome != OptionsOutcome::PastBounds ||
            page.message != OptionsExcessMessage(tree.excess))
            __builtin_trap();
        return 0;
    }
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

    QTextDocument doc;
    doc.setHtml(written);
    doc.setTextWidth(600);
    doc.documentLayout()->documentSize();
    int columns = 0;
    if (laidDepth(doc.rootFrame(), columns) > kMostTableDepth || columns > kMostColumns) __builtin_trap();
    return 0;
}
