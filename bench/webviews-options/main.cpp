// bench_webviews_options: what the options window does to the service's answer before
// it shows it.
//
// First the text steps on a generated page of 2 MB (characters) whose table holds
// 5,000 quote links and 5,000 colours (the table cut out between its markers, every
// opening of a link to the quote page removed, every "COLOR=#4D4DFF" made
// "COLOR=darkblue"; the view's reader does them), beside the floor measured in the
// same round on the same page: one bare QString::replace pass over the page, the least
// a single pass over the page costs. The goal is at most 3x the floor (a removal that
// searched again from the start after each link would be quadratic).
//
// Then showing answers in the options window's view (OptionsView::showAnswer): the
// 1.9 MB table of 5,000 rows, and pages whose cost was theirs to choose (rows without
// a cell, a start tag of 260,000 attributes, nested tables within every bound, many
// one-cell tables, cells of thousands of lines). The window's event loop runs with a
// timer ticking every 2 ms until the whole page is in view and drawn, or the view says
// it is not shown, or a deadline passes (the view's give-up time and 5 s more). The
// figures: the longest gap between two ticks (the longest the window was held at once;
// the goal is about 100 ms), the view's longest build step by its own clock, the most
// cells and bytes built in one step, the time until the whole page is in view and its
// first screen drawn, the time the view takes to go, and the memory the process holds
// with the page in view and after the view is gone.
//
// Beside them, in the same round, the floor: the same work done bare. The same
// section (OptionsTableSection) read into the same sheets by the same functions
// (ReadOptionsTree, OptionsSheetsFor: libxml2's HTML parser and the same cells, line
// breaks, formats, spans and nested tables as lines), their cells in a plain model
// (the same rows as the view's model: a band of rows per sheet, a blank row beside a
// table with a grid, the page's own text as lines across every column; its first
// hundred lines of a cell drawn, then "…"), under a bare QTableView of the same size
// with the same spans, every row as high as the lines it draws (rows a cell spans
// fitted to it), every cell measured for its columns' widths (OptionsLineWidths:
// each distinct line laid out once, as the view does; the excess of a cell spanning
// columns shared among them: widenForSpan), its first screen drawn once by Qt's own
// delegate. The bench says when the floor's cells, rows or
// columns are not the view's. What the floor leaves out: the reader's process of its
// own and its limits, the sheets' bytes between the processes and their checks, the
// steps bounded in cells and bytes and the event loop between them, the give-up's
// clock, what a screen reader is given, and the view's own delegate (the grid, only
// the lines in view drawn). The goal is the whole page within 2x of it.
//
//   bench_webviews_options [rounds] [show rounds] [page]   (default 15 and 3; page: only
//   the pages whose name holds it)
#include "bench/BenchStats.h"
#include "ravenmark/analysis/OptionsPageModel.h"
#include "ravenmark/analysis/OptionsView.h"
#include "ravenmark/analysis/fncOptions.h"
#include "platform/Application.h"
#include "tests/ravenmark/analysis/OptionsSheetBytes.h"
#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QString>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// About `chars` characters: a page head, then the table between the markers with
// `rows` rows, each with one quote link and one coloured cell and padding cells, then
// a page foot.
QString makePage(qsizetype chars, int rows)
{
    const QString head = QStringLiteral("<HTML><HEAD><TITLE>Options</TITLE></HEAD><BODY>\r\n<P>Chain</P>\r\n");
    const QString foot = QStringLiteral("<P>Delayed.</P></BODY></HTML>\r\n");
    QString page = head + QStringLiteral("<!--Start Options Table--><TABLE>\r\n");
    // The padding that brings the page to its size, shared out over the rows.
    QString row0 = QStringLiteral("<TR><TD><A HREF=\"SimpleQuote.asp?ticker=SYM00000\">SYM00000</A></TD>"
                                  "<TD ALIGN=CENTER><FONT COLOR=#4D4DFF><B>100</B></FONT></TD></TR>\r\n");
    const qsizetype fixed = page.size() + qsizetype(rows) * row0.size() + 64 + foot.size();
    const qsizetype padPerRow = std::max<qsizetype>(0, (chars - fixed) / rows);
    const QString padCell = QStringLiteral("<TD ALIGN=RIGHT>12.50</TD>");
    QString pad;
    while (pad.size() + padCell.size() <= padPerRow) pad += padCell;
    pad += QString(padPerRow - pad.size(), u' ');
    page.reserve(chars + 1024);
    for (int i = 0; i < rows; ++i) {
        const QString sym = QStringLiteral("SYM%1").arg(i, 5, 10, QLatin1Char('0'));
        page += QStringLiteral("<TR><TD><A HREF=\"SimpleQuote.asp?ticker=") + sym + QStringLiteral("\">") + sym +
                QStringLiteral("</A></TD><TD ALIGN=CENTER><FONT COLOR=#4D4DFF><B>100</B></FONT></TD>") + pad +
                QStringLiteral("</TR>\r\n");
    }
    page += QStringLiteral("</TABLE>\r\n<!--End Options Table-->") + foot;
    return page;
}

__attribute__((noinline)) QString bareReplace(const QString& page)
{
    QString copy = page;
    copy.replace(QStringLiteral("COLOR=#4D4DFF"), QStringLiteral("COLOR=darkblue"));
    return copy;
}

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// The memory the process holds now (resident, MB).
double residentMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> v = f.readAll().split(' ');
    return v.size() > 1 ? double(v[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// ---- the floor: the same cells, in a plain model under a bare view, drawn once

// A cell as the floor keeps it.
struct FloorCell {
    int row = 0, column = 0, rowspan = 1, colspan = 1;
    int lines = 1;   // drawn: at most kMostDrawnLines and a line of "…"
    bool bold = false, italic = false;
    QVariant colour, background;
    int align = 0;
    QString text;
};

int floorAlignment(rk::OptionsAlign a, rk::OptionsVAlign v, bool header)
{
    int out = a == rk::OptionsAlign::Center || (a == rk::OptionsAlign::None && header) ? int(Qt::AlignHCenter)
              : a == rk::OptionsAlign::Right                                          ? int(Qt::AlignRight)
              : a == rk::OptionsAlign::Justify                                        ? int(Qt::AlignJustify)
                                                                                      : int(Qt::AlignLeft);
    return out | (v == rk::OptionsVAlign::Top ? int(Qt::AlignTop) : v == rk::OptionsVAlign::Bottom ? int(Qt::AlignBottom)
                                                                                                  : int(Qt::AlignVCenter));
}

QVariant floorColour(const QString& name)
{
    if (name.isEmpty()) return {};
    const QColor c = QColor::fromString(name);
    return c.isValid() ? QVariant(QBrush(c)) : QVariant();
}

// The text drawn of a cell: its first kMostDrawnLines lines, each at most
// kMostDrawnLineChars characters, then "…" for more.
QString floorDrawn(const QString& text)
{
    QString out;
    qsizetype at = 0;
    for (int n = 0; at <= text.size(); ++n) {
        if (n > 0) out += u'\n';
        if (n == rk::OptionsView::kMostDrawnLines) {
            out += QChar(0x2026);
            break;
        }
        qsizetype end = text.indexOf(u'\n', at);
        if (end < 0) end = text.size();
        out += QStringView(text).mid(at, std::min(end - at, rk::OptionsView::kMostDrawnLineChars));
        at = end + 1;
    }
    return out;
}

class FloorModel : public QAbstractTableModel {
public:
    FloorModel(std::vector<FloorCell> cells, std::vector<int> rowStart, int rows, int columns)
        : cells_(std::move(cells)), rowStart_(std::move(rowStart)), rows_(rows), columns_(columns)
    {
    }
    int rowCount(const QModelIndex& = {}) const override { return rows_; }
    int columnCount(const QModelIndex& = {}) const override { return columns_; }
    QVariant data(const QModelIndex& i, int role) const override
    {
        const FloorCell* c = nullptr;
        for (int k = rowStart_[size_t(i.row())]; k < rowStart_[size_t(i.row()) + 1]; ++k)
            if (cells_[size_t(k)].column == i.column()) c = &cells_[size_t(k)];
        if (!c) return {};
        switch (role) {
        case Qt::DisplayRole: return floorDrawn(c->text);
        case Qt::ForegroundRole: return c->colour;
        case Qt::BackgroundRole: return c->background;
        case Qt::TextAlignmentRole: return c->align;
        case Qt::FontRole:
            if (c->bold || c->italic) {
                QFont f;
                f.setBold(c->bold);
                f.setItalic(c->italic);
                return f;
            }
            return {};
        default: return {};
        }
    }

private:
    std::vector<FloorCell> cells_;
    std::vector<int> rowStart_;
    int rows_, columns_;
};

// What the floor built, to be held beside the view's model.
struct FloorCount {
    qsizetype cells = 0;
    int rows = 0, columns = 0;
    double readMs = 0;   // of it, the section read into sheets
};

// The floor for one answer: its section read into the same sheets in this process,
// their cells in a plain model under a bare view of the same size, with the same
// spans, every row as high as the lines it draws (rows a cell spans fitted to it),
// every column as wide as its widest cell's lines drawn, its first screen drawn.
double floorMs(const QString& answer, const QByteArray& given, FloorCount* count)
{
    QElapsedTimer t;
    t.start();
    bool found = false;
    std::vector<rk::OptionsSheet> sheets;
    rk::MarkupExcess excess = rk::MarkupExcess::None;
    if (given.isEmpty()) sheets = rk::OptionsSheetsFor(rk::ReadOptionsTree(rk::OptionsTableSection(answer, &found)));
    else rk::ReadOptionsSheets(given, &excess, &sheets);
    count->readMs = ms(t);
    QTableView view;
    view.resize(793, 449);
    view.horizontalHeader()->hide();
    view.verticalHeader()->hide();
    view.horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.horizontalHeader()->setMinimumSectionSize(1);
    view.verticalHeader()->setMinimumSectionSize(1);
    view.setWordWrap(false);
    const int ls = QFontMetrics(view.font()).lineSpacing();

    // The cells, a blank row beside a sheet with a grid, the rows' lines.
    std::vector<FloorCell> cells;
    std::vector<int> rowStart, rowLines, rowPadding;
    int rows = 0, columns = 1, most = 0, mostPadding = 1;
    bool lastBorder = false;
    for (const rk::OptionsSheet& sh : sheets) {
        const bool border = !sh.lines && sh.border > 0;
        if (rows > 0 && (border || lastBorder)) {
            rowLines.push_back(0);
            rowPadding.push_back(0);
            rowStart.push_back(int(cells.size()));
            ++rows;
        }
        lastBorder = border;
        const int first = rows, padding = std::clamp<int>(sh.padding, 1, 127);
        if (sh.rows > most) {
            most = sh.rows;
            mostPadding = padding;
        }
        rowLines.resize(size_t(rows + sh.rows), 1);
        rowPadding.resize(size_t(rows + sh.rows), padding);
        rows += sh.rows;
        if (!sh.lines) columns = std::max(columns, sh.columns);
        for (const rk::OptionsSheetCell& c : sh.cells) {
            FloorCell f;
            f.row = first + c.row;
            f.column = c.column;
            f.rowspan = c.rowspan;
            f.colspan = sh.lines ? 0 : c.colspan;
            f.lines = std::min(c.lines, rk::OptionsView::kMostDrawnLines + 1);
            f.bold = c.bold;
            f.italic = c.italic;
            f.colour = floorColour(c.colour);
            f.background = floorColour(c.background.isEmpty() ? sh.background : c.background);
            f.align = floorAlignment(c.align, c.valign, c.header);
            f.text = c.text;
            if (f.rowspan == 1) rowLines[size_t(f.row)] = std::max(rowLines[size_t(f.row)], f.lines);
            while (int(rowStart.size()) <= f.row) rowStart.push_back(int(cells.size()));
            cells.push_back(std::move(f));
        }
    }
    while (int(rowStart.size()) <= rows) rowStart.push_back(int(cells.size()));
    const auto heightOf = [&](int r) {
        return rowLines[size_t(r)] == 0 ? 6 : rowLines[size_t(r)] * ls + 2 * rowPadding[size_t(r)] + 2;
    };
    for (const FloorCell& c : cells) {
        if (c.rowspan < 2) continue;
        int have = 0;
        for (int r = c.row; r < c.row + c.rowspan; ++r) have += heightOf(r);
        const int need = c.lines * ls + 2 * rowPadding[size_t(c.row)] + 2;
        if (need > have) rowLines[size_t(c.row + c.rowspan - 1)] += (need - have + ls - 1) / ls;
    }

    // Every cell measured: its columns as wide as its lines drawn, each distinct line
    // laid out once, as the view does.
    rk::OptionsLineWidths lineWidths(view.font());
    std::vector<int> widths(size_t(columns), 0);
    int lineWidth = 0;
    std::vector<std::pair<const FloorCell*, int>> spanning;
    for (const FloorCell& c : cells) {
        if (c.text.isEmpty()) continue;
        int widest = 0;
        const QStringView text(c.text);
        qsizetype at = 0;
        for (int n = 0; n < rk::OptionsView::kMostDrawnLines && at <= text.size(); ++n) {
            qsizetype end = text.indexOf(u'\n', at);
            if (end < 0) end = text.size();
            qsizetype cost = 0;
            widest = std::max(widest, lineWidths.width(text.mid(at, end - at), end - at == text.size() ? &c.text : nullptr,
                                                       rk::OptionsLineWidths::formatOf(c.bold, c.italic), &cost));
            at = end + 1;
        }
        const int w = std::min(widest + 2 * rowPadding[size_t(c.row)] + 8, 8000);
        if (c.colspan == 0) lineWidth = std::max(lineWidth, w);
        else if (c.colspan == 1) widths[size_t(c.column)] = std::max(widths[size_t(c.column)], w);
        else spanning.push_back({&c, w});
    }
    for (int& w : widths)
        if (w == 0) w = 40;
    std::stable_sort(spanning.begin(), spanning.end(),
                     [](const auto& a, const auto& b) { return a.first->colspan < b.first->colspan; });
    for (const auto& [c, w] : spanning) rk::widenForSpan(widths, c->column, c->colspan, w, 8000);
    int total = 0;
    for (int w : widths) total += w;
    if (lineWidth > total) widths.back() += lineWidth - total;

    struct Span {
        int row, column, rows, columns;
    };
    std::vector<Span> spans;
    for (const FloorCell& c : cells) {
        const int colspan = c.colspan == 0 ? columns - c.column : c.colspan;
        if (c.rowspan > 1 || colspan > 1) spans.push_back({c.row, c.column, c.rowspan, colspan});
    }
    count->cells = qsizetype(cells.size());
    FloorModel model(std::move(cells), std::move(rowStart), rows, columns);
    const int standard = ls + 2 * mostPadding + 2;
    view.verticalHeader()->setDefaultSectionSize(standard);
    view.setModel(&model);
    for (const Span& sp : spans) view.setSpan(sp.row, sp.column, sp.rows, sp.columns);
    view.verticalHeader()->setUpdatesEnabled(false);
    for (int r = 0; r < rows; ++r) {
        const int h = heightOf(r);
        if (h != standard) view.setRowHeight(r, h);
    }
    view.verticalHeader()->setUpdatesEnabled(true);
    for (int col = 0; col < columns; ++col) view.setColumnWidth(col, std::min(widths[size_t(col)], 8000));
    view.show();
    view.grab();
    const double out = ms(t);
    count->rows = rows;
    count->columns = columns;
    return out;
}

// ---- our side


struct Shown {
    bool shown = false;      // the page came wholly in view before the deadline
    double longestGap = 0;   // ms
    double whole = 0;        // ms until the whole page is in view and drawn (or refused)
};

// Runs the event loop with a 2 ms timer, calls `give` from it, and runs on until
// `done` holds (then draws the view once, in the time), or `failed` holds, or
// `deadlineMs` have passed since the page was given.
template <class Give, class Done, class Failed, class Draw>
Shown measure(Give give, Done done, Failed failed, Draw draw, int deadlineMs)
{
    Shown out;
    QElapsedTimer sinceTick, whole;
    QTimer tick;
    tick.setInterval(2);
    sinceTick.start();
    bool given = false, finished = false;
    QEventLoop loop;
    const auto check = [&] {
        if (finished) return;
        if (done()) {
            draw();
            out.whole = ms(whole);
            out.shown = finished = true;
        } else if (failed()) {
            out.whole = ms(whole);
            finished = true;
        }
    };
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (given) out.longestGap = std::max(out.longestGap, ms(sinceTick));
        if (given && (finished || whole.elapsed() > deadlineMs)) loop.quit();
        if (given) check();
        sinceTick.start();
    });
    tick.start();
    QTimer::singleShot(20, [&] {
        whole.start();
        given = true;
        give();
        check();
    });
    loop.exec();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    plat::Application app(argc, argv);
    rk::OptionsView::SetReaderForTesting(GLB_STAGE_DIR "/optionsparse");
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const int showRounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int links = 5000;
    const QString page = makePage(2 << 20, links);
    std::printf("options page text steps vs one QString::replace pass, %lld-character page, %d links, %d colours, "
                "%d rounds, %u cores (goal: at most 3x)\n",
                static_cast<long long>(page.size()), links, links, rounds, std::thread::hardware_concurrency());

    std::vector<double> steps, bare, ratio;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        bool found = false;
        const QString text = rk::OptionsTableSection(page, &found);
        const double s = ms(t);
        t.start();
        const QString floor = bareReplace(page);
        const double f = ms(t);
        // The text is what it must be: every link opening and every blue gone.
        if (!found || text.contains(rk::kQuoteLinkOpening) || text.contains(rk::kServiceColour) ||
            text.count(rk::kShownColour) != links || text.count(QStringLiteral("</A>")) != links ||
            floor.count(rk::kShownColour) != links) {
            std::fprintf(stderr, "the page steps gave a wrong page\n");
            return 1;
        }
        steps.push_back(s);
        bare.push_back(f);
        ratio.push_back(s / f);
    }
    std::printf("  text steps (in the reader) min %7.2f med %7.2f ms | floor min %7.2f med %7.2f ms | ratio min %.2f "
                "med %.2f\n",
                bench::minimum(steps), bench::median(steps), bench::minimum(bare), bench::median(bare),
                bench::minimum(ratio), bench::median(ratio));
    // What the window itself does with the answer before its reader has it: the bytes
    // decoded and looked at for the red pages' texts and the markers.
    {
        const QByteArray body = page.toLatin1();
        std::vector<double> window;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer t;
            t.start();
            const QString answer = rk::DecodeOptionsAnswer(body, QStringLiteral("text/html"));
            if (rk::OptionsAnswerOutcome(answer) != rk::OptionsOutcome::Table) return 1;
            window.push_back(ms(t));
        }
        std::printf("  the window's decode and look at the answer min %7.2f med %7.2f ms\n", bench::minimum(window),
                    bench::median(window));
    }

    // Showing answers in the window's view: the 1.9 MB table, and the hostile pages.
    // A page given by a stand-in reader answers `sheets` (their bytes) whatever it is
    // given; the floor reads the same bytes into sheets.
    struct Page { const char* name; QString answer; QByteArray sheets = {}; };
    const auto within = [](const QString& table) { return rk::kTableStart + table + rk::kTableEnd; };
    const QString wide = QStringLiteral("<table><tr>") + QStringLiteral("<td>x").repeated(64);
    QString attrs = QStringLiteral("<table><tr><td");
    for (int i = 0; i < 260000; ++i) attrs += QStringLiteral(" a") + QString::number(i);
    attrs += QStringLiteral(">x</td></tr></table>");
    const auto nested = [](auto&& self, const std::vector<int>& counts, size_t level, const QString& attrs) -> QString {
        if (level == counts.size()) return QStringLiteral("x");
        return QStringLiteral("<table><tr>") +
               (QStringLiteral("<td") + attrs + u'>' + self(self, counts, level + 1, attrs)).repeated(counts[level]) +
               QStringLiteral("</table>");
    };
    const QString grid = QStringLiteral("<table>") +
                         (QStringLiteral("<tr>") + QStringLiteral("<td>x").repeated(60)).repeated(30) +
                         QStringLiteral("</table>");
    const QString fortyRows =
        QStringLiteral("<table>") + (QStringLiteral("<tr><td>") + grid + grid).repeated(40) + QStringLiteral("</table>");
    const QString fiveThousandLines = QStringLiteral("<tr><td>") + QStringLiteral("x<br>").repeated(5000);
    const std::vector<Page> pages = {
        {"a 1.9 MB table of 5,000 rows", makePage(qsizetype(1.9 * 1024 * 1024), links)},
        {"64 cells, then <tr> 1,700 times", within(wide + QStringLiteral("<tr>").repeated(1700))},
        {"64 cells, then <tr> 280,000 times", within(wide + QStringLiteral("<tr>").repeated(280000))},
        {"<tr></tr> and a line end 150,000 times", within(QStringLiteral("<tr></tr>\n").repeated(150000))},
        {"a <td> of 260,000 attributes", within(attrs)},
        {"40 rows of nested 2x30x60 tables", within(fortyRows)},
        {"tables 4x4x4x60 deep with colspan=16", within(nested(nested, {4, 4, 4, 60}, 0, QStringLiteral(" colspan=16")))},
        {"55,000 rows of a cell of two lines",
         within(QStringLiteral("<table>") + QStringLiteral("<tr><td>a<br>b").repeated(55000) + QStringLiteral("</table>"))},
        {"1.9 MB without a blank in one cell",
         within(QStringLiteral("<table><tr><td>") + QString(1900 * 1024, u'9') + QStringLiteral("</td></tr></table>"))},
        {"1,000 one-cell tables", within(QStringLiteral("<table><td>1</table>").repeated(1000))},
        {"99,000 one-cell tables", within(QStringLiteral("<table><td></table>").repeated(99000))},
        {"28 cells of 5,000 lines", within(QStringLiteral("<table>") + fiveThousandLines.repeated(28) +
                                           QStringLiteral("</table>"))},
        {"a stand-in reader's 849,003 rows", within(QStringLiteral("<table><td>x</table>")),
         sheetBytes(standInSheets849003())},
        {"a stand-in reader's 849,003 rows, every cell its own line of 90 characters",
         within(QStringLiteral("<table><td>x</table>")), sheetBytes(standInSheets849003(90))},
        {"a stand-in reader's 849,003 rows, every cell the same line of 90 characters",
         within(QStringLiteral("<table><td>x</table>")), sheetBytes(standInSheets849003(90, false))},
        {"a stand-in reader's 849,003 rows, the table's cells 100 lines of one character",
         within(QStringLiteral("<table><td>x</table>")), sheetBytes(standInSheets849003(1, false, 100))},
        {"a stand-in reader's 400 cells of 100 lines of 159 CJK characters", within(QStringLiteral("<table><td>x</table>")),
         sheetBytes({cjkSheet(20, 20, 100, 159)})},
    };
    QTemporaryDir readers;
    const int deadlineMs = rk::OptionsView::kGiveUpMs + 5000;
    std::printf("showing answers in the options view (its reader in a process of its own; at most %d cells and %lld "
                "bytes a step), view 793 x 449, %d rounds, beside the floor: the same section read into the same sheets in "
                "this process, their cells, spans, rows' heights and columns' widths in a plain model under a bare "
                "QTableView, drawn once (goal: no gap over about 100 ms, the whole page within 2x the floor)\n",
                rk::OptionsView::kMostCellsPerStep, static_cast<long long>(rk::OptionsView::kMostBytesPerStep),
                showRounds);
    for (const Page& p : pages) {
        if (!only.isEmpty() && !QString::fromLatin1(p.name).contains(only)) continue;
        std::vector<double> gap, step, whole, floor, wholeRatio, close, reader;
        int steps = 0;
        QString outcome;
        int most = 0;
        qsizetype mostBytes = 0, mostMeasured = 0, laidOut = 0, known = 0;
        double heldMb = 0, afterMb = 0;
        FloorCount modelCount, floorCount;
        std::vector<double> floorRead;
        rk::OptionsView::SetReaderForTesting(p.sheets.isEmpty() ? QStringLiteral(GLB_STAGE_DIR "/optionsparse")
                                                                : cannedReader(readers, p.sheets));
        for (int r = 0; r < showRounds; ++r) {
            auto* view = new rk::OptionsView;
            view->resize(793, 449);
            view->show();
            QString why;
            QObject::connect(view, &rk::OptionsView::pageNotShown, [&](const QString& w) { why = w; });
            const Shown ours = measure([&] { view->showAnswer(p.answer); }, [&] { return view->pageComplete(); },
                                       [&] { return !why.isEmpty(); }, [&] { view->grab(); }, deadlineMs);
            outcome = ours.shown ? QStringLiteral("shown") : QStringLiteral("not shown: ") + why;
            most = std::max(most, view->mostCellsInOneStep());
            mostMeasured = std::max(mostMeasured, view->mostMeasuredInOneStep());
            laidOut = view->linesLaidOut();
            known = view->linesKnown();
            mostBytes = std::max(mostBytes, view->mostBytesInOneStep());
            step.push_back(double(view->longestStepNs()) / 1e6);
            reader.push_back(double(view->readerNs()) / 1e6);
            steps = view->steps();
            heldMb = std::max(heldMb, residentMb());
            if (const auto* m = dynamic_cast<const rk::OptionsPageModel*>(view->pageView()->model())) {
                modelCount.cells = qsizetype(m->cells().size());
                modelCount.rows = m->rowCount();
                modelCount.columns = m->columnCount();
            }
            QElapsedTimer t;
            t.start();
            delete view;
            close.push_back(ms(t));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            afterMb = residentMb();
            // A page the reader refuses (past its limits) has no floor: the bare read
            // has none to stop it.
            const double f = ours.shown ? floorMs(p.answer, p.sheets, &floorCount) : ours.whole;
            if (ours.shown) floorRead.push_back(floorCount.readMs);
            gap.push_back(ours.longestGap);
            floor.push_back(f);
            whole.push_back(ours.whole);
            wholeRatio.push_back(ours.whole / f);
        }
        std::printf("  %s (%lld characters): %s; %d steps, most in a step: %d cells, %lld bytes, %lld of laying "
                    "out (at most %lld); lines laid out %lld, known %lld; the reader's answer in min %.1f med %.1f ms\n",
                    p.name, static_cast<long long>(p.answer.size()), qPrintable(outcome), steps, most,
                    static_cast<long long>(mostBytes), static_cast<long long>(mostMeasured),
                    static_cast<long long>(rk::OptionsView::kMostMeasuredCostPerStep), static_cast<long long>(laidOut),
                    static_cast<long long>(known), bench::minimum(reader), bench::median(reader));
        std::printf("    longest window-thread block (2 ms ticks) min %7.1f med %7.1f ms | longest step min %6.1f med "
                    "%6.1f ms | the view's close min %6.1f med %6.1f ms | resident %4.0f MB in view, %4.0f MB after\n",
                    bench::minimum(gap), bench::median(gap), bench::minimum(step), bench::median(step),
                    bench::minimum(close), bench::median(close), heldMb, afterMb);
        std::printf("    whole page in view and drawn (or refused) min %7.1f med %7.1f ms | floor min %7.1f med %7.1f "
                    "ms | ratio min %.2f med %.2f\n",
                    bench::minimum(whole), bench::median(whole), bench::minimum(floor), bench::median(floor),
                    bench::minimum(wholeRatio), bench::median(wholeRatio));
        if (outcome == QStringLiteral("shown")) {
            std::printf("    the view's model %lld cells, %d rows, %d columns | the floor's %lld cells, %d rows, %d columns, "
                        "read into sheets in min %.1f med %.1f ms of its time%s\n",
                        static_cast<long long>(modelCount.cells), modelCount.rows, modelCount.columns,
                        static_cast<long long>(floorCount.cells), floorCount.rows, floorCount.columns,
                        bench::minimum(floorRead), bench::median(floorRead),
                        modelCount.cells == floorCount.cells && modelCount.rows == floorCount.rows &&
                                modelCount.columns == floorCount.columns
                            ? ""
                            : " (NOT THE SAME WORK)");
        }
    }
    return 0;
}
