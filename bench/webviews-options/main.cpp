// bench_webviews_options: what the options window does to the service's answer before
// it shows it, on a generated page of 2 MB (characters) whose table holds 5,000 quote
// links and 5,000 colours.
//
// First the text steps (the table cut out between its markers, every opening of a
// link to the quote page removed, every "COLOR=#4D4DFF" made "COLOR=darkblue"), beside
// the floor measured in the same round on the same page: one bare QString::replace
// pass over the page (a copy of it with "COLOR=#4D4DFF" replaced), the least a single
// pass over the page costs. The figure is the ratio of the two; the goal is under
// 30 ms and at most 3x the floor (a removal that searched again from the start after
// each link would be quadratic: thousands of passes). Beside them, the whole page as
// the view's reader makes it (the text steps, the table read into the tree by
// libxml2's HTML parser and the sheets written from it as bytes).
//
// Then showing answers in the options window's view (OptionsView::showAnswer): the
// 1.9 MB table of 5,000 rows, and pages whose cost was theirs to choose (rows without
// a cell, a start tag of 260,000 attributes, nested tables within every bound). The
// window's event loop runs with a timer ticking every 2 ms until the whole page is in
// view, or the view says it is not shown, or a deadline passes (the view's give-up
// time and 5 s more). The figures are the longest gap between two ticks (the longest
// the window was held at once, the goal being about 100 ms), the view's longest build
// step by its own clock, the most cells built in one step, and the time until the
// whole page is in view (or refused). Beside them, in the same round: the floor, the
// bare libxml2 parse of the same section with the same options, in a child process
// with the same limits of processor time and memory.
//
//   bench_webviews_options [rounds] [show rounds]   (default 15 and 3)
#include "bench/BenchStats.h"
#include "ravenmark/analysis/OptionsView.h"
#include "ravenmark/analysis/fncOptions.h"
#include "platform/Application.h"
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <libxml/HTMLparser.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <thread>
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

// When the last page measured was refused (ms after it was given; 0 if it was not).
double whenRefusedMs = 0;

// The floor of showing a page: libxml2's HTML parser reading the same section with the
// same options as the view's reader (no tree of ours, no sheets), in a child process
// with the same limits, timed from its start to its end.
double bareParseMs(const QByteArray& section)
{
    QElapsedTimer t;
    t.start();
    const pid_t pid = fork();
    if (pid == 0) {
        rlimit cpu{rlim_t(rk::OptionsView::kReaderCpuSeconds), rlim_t(rk::OptionsView::kReaderCpuSeconds + 1)};
        setrlimit(RLIMIT_CPU, &cpu);
        rlimit as{rlim_t(rk::OptionsView::kReaderMemoryBytes), rlim_t(rk::OptionsView::kReaderMemoryBytes)};
        setrlimit(RLIMIT_AS, &as);
        htmlDocPtr doc = htmlReadMemory(section.constData(), int(section.size()), nullptr, "UTF-8",
                                        HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                            HTML_PARSE_RECOVER | HTML_PARSE_IGNORE_ENC);
        if (doc) xmlFreeDoc(doc);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return ms(t);
}

struct Shown {
    bool shown = false;      // the page came wholly in view before the deadline
    double longestGap = 0;   // ms
    double first = 0;        // ms until the page's first rows are in view
    double whole = 0;        // ms until the whole page is in view
};

// Runs the event loop with a 2 ms timer, calls `give` from it, and runs on until
// `done` holds and one more tick has come, or `failed` holds, or `deadlineMs` have
// passed since the page was given; notes when `begun` first holds.
template <class Give, class Begun, class Done, class Failed>
Shown measure(Give give, Begun begun, Done done, Failed failed, int deadlineMs)
{
    Shown out;
    QElapsedTimer sinceTick, whole;
    QTimer tick;
    tick.setInterval(2);
    sinceTick.start();
    bool given = false, finished = false;
    QEventLoop loop;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (given) out.longestGap = std::max(out.longestGap, ms(sinceTick));
        if (given && out.first == 0 && begun()) out.first = ms(whole);
        if (given && !finished && failed() && whenRefusedMs == 0) whenRefusedMs = ms(whole);
        if (given && (finished || failed() || whole.elapsed() > deadlineMs)) loop.quit();
        if (given && !finished && done()) {
            out.whole = ms(whole);
            out.shown = finished = true;
        }
        sinceTick.start();
    });
    tick.start();
    whenRefusedMs = 0;
    QTimer::singleShot(20, [&] {
        whole.start();
        given = true;
        give();
        if (begun()) out.first = ms(whole);
        if (done()) {
            out.whole = ms(whole);
            out.shown = finished = true;
        }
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
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int links = 5000;
    const QString page = makePage(2 << 20, links);
    std::printf("options page text steps vs one QString::replace pass, %lld-character page, %d links, %d colours, "
                "%d rounds, %u cores (goal: under 30 ms, at most 3x)\n",
                static_cast<long long>(page.size()), links, links, rounds, std::thread::hardware_concurrency());

    std::vector<double> steps, bare, ratio, whole;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        bool found = false;
        const QString text = rk::ReplaceServiceColour(rk::RemoveQuoteLinks(rk::CutOptionsTable(page, &found)));
        const double s = ms(t);
        t.start();
        const QString floor = bareReplace(page);
        const double f = ms(t);
        t.start();
        bool inTable = false;
        const QByteArray bytes = rk::WriteOptionsSheets(rk::ReadOptionsTree(rk::OptionsTableSection(page, &inTable)));
        const double w = ms(t);
        rk::MarkupExcess excess = rk::MarkupExcess::None;
        std::vector<rk::OptionsSheet> sheets;
        qsizetype darkBlue = 0;
        if (rk::ReadOptionsSheets(bytes, &excess, &sheets))
            for (const rk::OptionsSheet& sheet : sheets)
                for (const rk::OptionsSheetCell& cell : sheet.cells) darkBlue += cell.colour == u"darkblue";
        // The text and the sheets are what they must be: every link opening and every
        // blue gone.
        if (!found || text.contains(rk::kQuoteLinkOpening) || text.contains(rk::kServiceColour) ||
            text.count(rk::kShownColour) != links || text.count(QStringLiteral("</A>")) != links ||
            floor.count(rk::kShownColour) != links || !inTable || excess != rk::MarkupExcess::None ||
            darkBlue != links) {
            std::fprintf(stderr, "the page steps gave a wrong page\n");
            return 1;
        }
        steps.push_back(s);
        bare.push_back(f);
        ratio.push_back(s / f);
        whole.push_back(w);
    }
    std::printf("  text steps min %7.2f med %7.2f ms | floor min %7.2f med %7.2f ms | ratio min %.2f med %.2f\n",
                bench::minimum(steps), bench::median(steps), bench::minimum(bare), bench::median(bare),
                bench::minimum(ratio), bench::median(ratio));
    std::printf("  whole page (steps, tree, sheets' bytes) min %7.1f med %7.1f ms\n",
                bench::minimum(whole), bench::median(whole));

    // Showing answers in the window's view: the 1.9 MB table, and the hostile pages.
    struct Page { const char* name; QString answer; };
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
    };
    const int deadlineMs = rk::OptionsView::kGiveUpMs + 5000;
    std::printf("showing answers in the options view (its reader in a process of its own, the sheets built at most "
                "%d cells a step), view 793 x 449, %d rounds, beside the floor: the bare libxml2 parse of the same "
                "section with the same options in a child process with the same limits (goal: no gap over about "
                "100 ms)\n",
                rk::OptionsView::kMostCellsPerStep, showRounds);
    for (const Page& p : pages) {
        bool found = false;
        const QByteArray section = rk::OptionsTableSection(p.answer, &found).toUtf8();
        std::vector<double> gap, step, whole2, floorMs, wholeRatio;
        QString outcome;
        int most = 0;
        for (int r = 0; r < showRounds; ++r) {
            rk::OptionsView view;
            view.resize(793, 449);
            view.show();
            QString why;
            QObject::connect(&view, &rk::OptionsView::pageNotShown, [&](const QString& w) { why = w; });
            const Shown ours = measure([&] { view.showAnswer(p.answer); }, [&] { return view.pageComplete(); },
                                       [&] { return view.pageComplete(); }, [&] { return !why.isEmpty(); }, deadlineMs);
            const double f = bareParseMs(section);
            outcome = ours.shown ? QStringLiteral("shown") : QStringLiteral("not shown: ") + why;
            most = std::max(most, view.mostCellsInOneStep());
            gap.push_back(ours.longestGap);
            step.push_back(double(view.longestStepNs()) / 1e6);
            // Shown or refused: the time until the view had its answer.
            const double w = ours.shown ? ours.whole : whenRefusedMs;
            whole2.push_back(w);
            floorMs.push_back(f);
            wholeRatio.push_back(w / f);
        }
        std::printf("  %s (%lld characters): %s; most cells in a step %d\n", p.name,
                    static_cast<long long>(p.answer.size()), qPrintable(outcome), most);
        std::printf("    longest window-thread block (2 ms ticks) min %7.1f med %7.1f ms | longest build step min %6.1f "
                    "med %6.1f ms\n",
                    bench::minimum(gap), bench::median(gap), bench::minimum(step), bench::median(step));
        std::printf("    whole page in view (or refused) min %7.1f med %7.1f ms | floor (bare parse) min %7.1f med %7.1f "
                    "ms | ratio min %.2f med %.2f\n",
                    bench::minimum(whole2), bench::median(whole2), bench::minimum(floorMs), bench::median(floorMs),
                    bench::minimum(wholeRatio), bench::median(wholeRatio));
    }
    return 0;
}
