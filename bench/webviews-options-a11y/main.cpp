// bench_webviews_options_a11y: what a screen reader costs the options window.
//
// With a screen reader on (testsupport::ScreenReaderOn: Qt's accessibility active, as a
// desktop's bridge makes it when a reader runs), the options window's view
// (OptionsView) shows a page given by a reader program that answers it at once, then:
//
//  - read: every cell of the page read through the accessibility layer, as a reader
//    reads a table cell by cell (the table's cellAt, then the cell's text), then the
//    view closed (deleted, as closing the window deletes it). Pages of 100 and 3,906
//    rows of 64 one-letter cells (6,400 and 249,984 cells, the largest page). The close
//    is the window's: the view lets go of its page (OptionsView::dropPage), and is
//    deleted in a later event.
//  - children: the table of the largest page asked for all its children at once (its
//    childCount, then child(i) for each: what a reader's request for all the children
//    of an object does), then the view closed.
//  - spans: the close of the pages with the most spans and cells, no reader reading:
//    250,000 cells each spanning two columns; 62,500 spans of 16 x 16 cells and 480,000
//    rows of text (each a line spanning the page).
//
// The figures of each round: the longest single call of the read (one cell), the whole
// read, the children call, the close call itself (the view deleted), the longest the
// window's thread was held from the close until everything of the page was freed
// (the longest gap of a timer ticking every 2 ms), and the time until then.
//
// Beside each, in the same round, the floor: a bare QTableView of the same size over a
// plain model of the same cells whose indexes carry ids that hash apart (Qt's own
// interface of the view, the same spans set), the same read or children call, then its
// close at once (spans cleared, model let go of, model and view deleted).
//
//   bench_webviews_options_a11y [rounds] [case]   (default 5; case: only the cases whose
//   name holds it)
#include "bench/BenchStats.h"
#include "ravenmark/analysis/OptionsAccessible.h"
#include "ravenmark/analysis/OptionsPageModel.h"
#include "ravenmark/analysis/OptionsRelease.h"
#include "ravenmark/analysis/OptionsView.h"
#include "ravenmark/analysis/fncOptions.h"
#include "platform/Application.h"
#include "tests/ravenmark/analysis/OptionsSheetBytes.h"
#include "tests/support/ScreenReader.h"
#include <QAbstractTableModel>
#include <QAccessible>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// ---- the pages, as the page's reader answers them

rk::OptionsSheetCell cellOf(int row, int column, int rowspan = 1, int colspan = 1)
{
    rk::OptionsSheetCell c;
    c.row = row;
    c.column = column;
    c.rowspan = rowspan;
    c.colspan = colspan;
    c.text = QStringLiteral("x");
    return c;
}

rk::OptionsSheet grid(int rows, int columns)
{
    rk::OptionsSheet s;
    s.rows = rows;
    s.columns = columns;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) s.cells.push_back(cellOf(r, c));
    return s;
}

// 250,000 cells each spanning two columns.
std::vector<rk::OptionsSheet> pairs()
{
    rk::OptionsSheet s;
    s.rows = int(rk::kMostTableCells);
    s.columns = 2;
    for (int r = 0; r < s.rows; ++r) s.cells.push_back(cellOf(r, 0, 1, 2));
    return {s};
}

// 62,500 blocks of 16 x 16 cells (a sheet of 64 columns), then 480,000 lines of text.
std::vector<rk::OptionsSheet> blocksAndLines()
{
    rk::OptionsSheet blocks;
    blocks.rows = int(rk::kMostTableCells);
    blocks.columns = 64;
    for (int r = 0; r < blocks.rows; r += 16)
        for (int c = 0; c < 64; c += 16) blocks.cells.push_back(cellOf(r, c, 16, 16));
    std::vector<rk::OptionsSheet> out{blocks};
    for (int half = 0; half < 2; ++half) {
        rk::OptionsSheet lines;
        lines.lines = true;
        lines.rows = 240000;
        lines.columns = 1;
        for (int r = 0; r < lines.rows; ++r) lines.cells.push_back(cellOf(r, 0));
        out.push_back(lines);
    }
    return out;
}

// ---- the floor: the same cells in a plain model under a bare QTableView

class FloorModel : public QAbstractTableModel {
public:
    FloorModel(const std::vector<rk::OptionsSheet>& sheets)
    {
        for (const rk::OptionsSheet& s : sheets) {
            const int first = rows_;
            for (const rk::OptionsSheetCell& c : s.cells)
                cells_.push_back({first + c.row, c.lines ? c.column : c.column, c.rowspan, s.lines ? -1 : c.colspan,
                                  c.text});
            rows_ += s.rows;
            columns_ = std::max(columns_, s.columns);
        }
        rowStart_.assign(size_t(rows_) + 1, int(cells_.size()));
        for (int i = int(cells_.size()) - 1; i >= 0; --i) rowStart_[size_t(cells_[size_t(i)].row)] = i;
        for (int r = rows_ - 1; r >= 0; --r) rowStart_[size_t(r)] = std::min(rowStart_[size_t(r)], rowStart_[size_t(r) + 1]);
    }
    struct Cell {
        int row, column, rowspan, colspan;   // colspan -1: the whole width
        QString text;
    };
    const std::vector<Cell>& cells() const { return cells_; }
    int rowCount(const QModelIndex& = {}) const override { return rows_; }
    int columnCount(const QModelIndex& = {}) const override { return columns_; }
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override
    {
        if (parent.isValid() || row < 0 || row >= rows_ || column < 0 || column >= columns_) return {};
        return createIndex(row, column, rk::OptionsPageModel::idOf(row, column, columns_));
    }
    QVariant data(const QModelIndex& i, int role) const override
    {
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
        for (int k = rowStart_[size_t(i.row())]; k < rowStart_[size_t(i.row()) + 1]; ++k)
            if (cells_[size_t(k)].column == i.column()) return cells_[size_t(k)].text;
        return {};
    }

private:
    std::vector<Cell> cells_;
    std::vector<int> rowStart_;
    int rows_ = 0, columns_ = 1;
};

// ---- a round

struct Figures {
    double longestCall = 0, read = 0, children = 0, close = 0, held = 0, freed = 0;
};

// Runs the event loop with a timer ticking every 2 ms; `close` is called from it, then
// it runs until `done` holds. The longest gap between ticks from the close on, and the
// time until done.
void closeAndFree(Figures& f, const std::function<void()>& close, const std::function<bool()>& done)
{
    QElapsedTimer sinceTick, whole, call;
    QTimer tick;
    tick.setInterval(2);
    bool closed = false;
    QEventLoop loop;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (closed) {
            f.held = std::max(f.held, ms(sinceTick));
            if (done()) {
                f.freed = ms(whole);
                loop.quit();
            }
        }
        sinceTick.start();
    });
    QTimer::singleShot(10, [&] {
        whole.start();
        sinceTick.start();
        call.start();
        close();
        f.close = ms(call);
        closed = true;
    });
    tick.start();
    loop.exec();
}

enum class Work { Read, Children, None };

void readAll(QAccessibleInterface* table, int rows, int columns, Figures& f)
{
    QElapsedTimer all, one;
    all.start();
    qsizetype chars = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            one.start();
            if (QAccessibleInterface* cell = table->tableInterface()->cellAt(r, c))
                chars += cell->text(QAccessible::Name).size();
            f.longestCall = std::max(f.longestCall, ms(one));
        }
    f.read = ms(all);
    if (chars < 0) std::printf(" ");
}

void allChildren(QAccessibleInterface* table, Figures& f)
{
    QElapsedTimer t;
    t.start();
    const int n = table->childCount();
    int made = 0;
    for (int i = 0; i < n; ++i) made += table->child(i) != nullptr;
    f.children = ms(t);
    if (made < 0) std::printf(" ");
}

Figures ours(const QString& reader, Work work, int rows, int columns)
{
    Figures f;
    rk::OptionsView::SetReaderForTesting(reader);
    auto* view = new rk::OptionsView;
    view->resize(793, 449);
    view->show();
    bool done = false;
    QObject::connect(view, &rk::OptionsView::pageShown, [&] { done = true; });
    QObject::connect(view, &rk::OptionsView::pageNotShown, [&](const QString& why) {
        std::printf("not shown: %s\n", qPrintable(why));
        std::exit(1);
    });
    view->showAnswer(QStringLiteral("<!--Start Options Table--><table><td>x</table><!--End Options Table-->"));
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view->pageView());
    if (work == Work::Read) readAll(table, rows, columns, f);
    if (work == Work::Children) allChildren(table, f);
    // As the window closes: the page let go of, then the view deleted in a later event.
    bool gone = false;
    QObject::connect(view, &QObject::destroyed, [&] { gone = true; });
    closeAndFree(
        f,
        [&] {
            view->dropPage();
            view->deleteLater();
        },
        [&] { return gone && rk::OptionsRelease::pending() == 0; });
    return f;
}

Figures floor(const std::vector<rk::OptionsSheet>& sheets, Work work, int rows, int columns)
{
    Figures f;
    auto* model = new FloorModel(sheets);
    auto* view = new QTableView;
    view->resize(793, 449);
    view->setModel(model);
    for (const FloorModel::Cell& c : model->cells()) {
        const int colspan = c.colspan < 0 ? model->columnCount() - c.column : c.colspan;
        if (c.rowspan > 1 || colspan > 1) view->setSpan(c.row, c.column, c.rowspan, colspan);
    }
    view->show();
    QCoreApplication::processEvents();
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    if (work == Work::Read) readAll(table, rows, columns, f);
    if (work == Work::Children) allChildren(table, f);
    closeAndFree(
        f,
        [&] {
            view->clearSpans();
            view->setModel(nullptr);
            delete model;
            delete view;
        },
        [] { return true; });
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    plat::Application app(argc, argv);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    rk::OptionsView::SetGiveUpForTesting(3600 * 1000);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    testsupport::ScreenReaderOn screenReader;
    if (!QAccessible::isActive()) {
        std::printf("the screen reader could not be switched on\n");
        return 1;
    }
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::vector<rk::OptionsSheet> sheets;
        Work work;
        int rows, columns;
        QString reader;
    };
    std::vector<Case> cases;
    cases.push_back({"read 100 x 64 cells, close", {grid(100, 64)}, Work::Read, 100, 64, {}});
    cases.push_back({"read 3,906 x 64 cells, close", {grid(3906, 64)}, Work::Read, 3906, 64, {}});
    cases.push_back({"all children of 3,906 x 64 cells, close", {grid(3906, 64)}, Work::Children, 3906, 64, {}});
    cases.push_back({"close 250,000 cells spanning two columns", pairs(), Work::None, 0, 0, {}});
    cases.push_back({"close 62,500 16x16 spans + 480,000 lines", blocksAndLines(), Work::None, 0, 0, {}});
    std::erase_if(cases, [&](const Case& c) { return !QString::fromUtf8(c.name).contains(only); });
    for (size_t i = 0; i < cases.size(); ++i)
        cases[i].reader = cannedReader(dir, sheetBytes(cases[i].sheets), QStringLiteral("reader%1").arg(i));

    std::printf("options view with a screen reader on, %d rounds; min / median in ms; floor: a bare QTableView over "
                "a plain model whose indexes hash apart, closed at once (goal: nothing held past about 100 ms)\n",
                rounds);
    for (const Case& c : cases) {
        std::vector<Figures> o, b;
        for (int r = 0; r < rounds; ++r) {
            o.push_back(ours(c.reader, c.work, c.rows, c.columns));
            b.push_back(floor(c.sheets, c.work, c.rows, c.columns));
        }
        const auto line = [&](const char* what, double Figures::*field) {
            std::vector<double> ov, bv;
            for (const Figures& f : o) ov.push_back(f.*field);
            for (const Figures& f : b) bv.push_back(f.*field);
            std::printf("    %-34s ours %8.1f / %8.1f   floor %8.1f / %8.1f\n", what, bench::minimum(ov),
                        bench::median(ov), bench::minimum(bv), bench::median(bv));
        };
        std::printf("  %s\n", c.name);
        if (c.work == Work::Read) {
            line("longest call of the read", &Figures::longestCall);
            line("the whole read", &Figures::read);
        }
        if (c.work == Work::Children) line("the call for all children", &Figures::children);
        line("the close call", &Figures::close);
        line("longest held, close until freed", &Figures::held);
        line("close until all freed", &Figures::freed);
    }
    return 0;
}
