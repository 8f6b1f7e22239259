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
// each link would be quadratic: thousands of passes). Beside them, the whole page
// (OptionsPageFor: the text steps, the table read into the tree by libxml2's HTML
// parser and the page written from it), which the view does on a thread of its own.
//
// Then showing a 1.9 MB answer (characters), one table of 5,000 rows: the window's
// event loop runs with a timer ticking every 2 ms, the answer is given to the options
// window's view (OptionsView::showAnswer) and the loop runs until the whole page is in
// view, or the view says it is not shown, or a deadline passes (the view's give-up
// time and 5 s more): a page not shown is printed as not shown, and the benchmark goes
// on and ends. The figures are the longest gap between two ticks (the longest the
// window was held at once, the goal being about 100 ms), the time until the page's
// first rows are in view and the time until the whole page is. Beside them, in the
// same round and the same loop: the floor, the written page given to a bare
// QTextBrowser (setHtml), which holds the window for the whole layout.
//
//   bench_webviews_options [rounds] [show rounds]   (default 15 and 3)
#include "bench/BenchStats.h"
#include "ravenmark/analysis/OptionsView.h"
#include "ravenmark/analysis/fncOptions.h"
#include "platform/Application.h"
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTextBrowser>
#include <QTimer>
#include <cstdio>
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
        if (given && (finished || failed() || whole.elapsed() > deadlineMs)) loop.quit();
        if (given && !finished && done()) {
            out.whole = ms(whole);
            out.shown = finished = true;
        }
        sinceTick.start();
    });
    tick.start();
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

QString withoutBlankLines(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    lines.removeIf([](const QString& l) { return l.trimmed().isEmpty(); });
    return lines.join(QLatin1Char('\n'));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    plat::Application app(argc, argv);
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
        const rk::OptionsPage shown = rk::OptionsPageFor(page);
        const double w = ms(t);
        // The text and the page are what they must be: every link opening and every
        // blue gone, no link at all in the page.
        if (!found || text.contains(rk::kQuoteLinkOpening) || text.contains(rk::kServiceColour) ||
            text.count(rk::kShownColour) != links || text.count(QStringLiteral("</A>")) != links ||
            floor.count(rk::kShownColour) != links || shown.outcome != rk::OptionsOutcome::Table ||
            shown.html.count(QStringLiteral("<font color=\"darkblue\">")) != links ||
            shown.html.contains(QStringLiteral("href"), Qt::CaseInsensitive)) {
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
    std::printf("  whole page (steps, tree, written page; on the view's thread) min %7.1f med %7.1f ms\n",
                bench::minimum(whole), bench::median(whole));

    // Showing a 1.9 MB answer in the window's view.
    const QString answer = makePage(qsizetype(1.9 * 1024 * 1024), links);
    const QString shownPage = rk::OptionsPageFor(answer).html;
    const int deadlineMs = rk::OptionsView::kGiveUpMs + 5000;
    std::printf("showing a %lld-character answer (a page of %lld characters written from it, one table of %d rows) "
                "in the options view vs a bare QTextBrowser::setHtml of the written page, view 793 x 449, %d rounds "
                "(goal: no gap over about 100 ms)\n",
                static_cast<long long>(answer.size()), static_cast<long long>(shownPage.size()), links, showRounds);
    std::vector<double> gap, bareGap, gapRatio, first, firstRatio, whole2, bareWhole, wholeRatio;
    int notShown = 0;
    for (int r = 0; r < showRounds; ++r) {
        rk::OptionsView view;
        view.resize(793, 449);
        view.show();
        QString why;
        QObject::connect(&view, &rk::OptionsView::pageNotShown, [&](const QString& w) { why = w; });
        QTextDocument* placeholder = view.document();
        const Shown ours = measure([&] { view.showAnswer(answer); }, [&] { return view.document() != placeholder; },
                                   [&] { return view.pageComplete(); }, [&] { return !why.isEmpty(); }, deadlineMs);
        if (!ours.shown) {
            ++notShown;
            std::printf("  round %d: not shown (%s) after %7.1f ms, longest gap %7.1f ms\n", r + 1,
                        why.isEmpty() ? "not in view by the deadline" : qPrintable(why),
                        double(deadlineMs), ours.longestGap);
            continue;
        }
        const QString oursText = withoutBlankLines(view.document()->toPlainText());
        view.hide();
        QTextBrowser bare;
        bare.resize(793, 449);
        bare.show();
        const Shown floor = measure([&] { bare.setHtml(shownPage); }, [] { return true; }, [] { return true; },
                                    [] { return false; }, deadlineMs);
        if (oursText != withoutBlankLines(bare.document()->toPlainText())) {
            std::fprintf(stderr, "the view shows another text than the bare browser\n");
            return 1;
        }
        std::printf("  round %d: longest gap %7.1f ms (bare %7.1f) | first rows in view after %7.1f ms, whole page "
                    "after %7.1f ms (bare both %7.1f)\n",
                    r + 1, ours.longestGap, floor.longestGap, ours.first, ours.whole, floor.whole);
        gap.push_back(ours.longestGap);
        bareGap.push_back(floor.longestGap);
        gapRatio.push_back(ours.longestGap / floor.longestGap);
        first.push_back(ours.first);
        firstRatio.push_back(ours.first / floor.whole);
        whole2.push_back(ours.whole);
        bareWhole.push_back(floor.whole);
        wholeRatio.push_back(ours.whole / floor.whole);
    }
    if (gap.empty()) {
        std::printf("  not shown in any round\n");
        return 0;
    }
    if (notShown > 0) std::printf("  %d of %d rounds not shown; the figures below are of the others\n", notShown, showRounds);
    std::printf("  longest gap min %7.1f med %7.1f ms | bare min %7.1f med %7.1f ms | ratio min %.3f med %.3f\n",
                bench::minimum(gap), bench::median(gap), bench::minimum(bareGap), bench::median(bareGap),
                bench::minimum(gapRatio), bench::median(gapRatio));
    std::printf("  first rows  min %7.1f med %7.1f ms | bare min %7.1f med %7.1f ms | ratio min %.2f med %.2f\n",
                bench::minimum(first), bench::median(first), bench::minimum(bareWhole), bench::median(bareWhole),
                bench::minimum(firstRatio), bench::median(firstRatio));
    std::printf("  whole page  min %7.1f med %7.1f ms | bare min %7.1f med %7.1f ms | ratio min %.2f med %.2f\n",
                bench::minimum(whole2), bench::median(whole2), bench::minimum(bareWhole), bench::median(bareWhole),
                bench::minimum(wholeRatio), bench::median(wholeRatio));
    return 0;
}
