// bench_webviews_options: what the options window does to the service's answer before
// it shows it (OptionsPageFor: the table cut out between its markers, every opening
// of a link to the quote page removed, every "COLOR=#4D4DFF" made "COLOR=darkblue",
// the rest wrapped as a page), on a generated page of 2 MB (characters) whose table
// holds 5,000 quote links and 5,000 colours.
//
// Beside it, measured in the same round on the same page: the floor, one bare
// QString::replace pass over the page (a copy of it with "COLOR=#4D4DFF" replaced),
// the least a single pass over the page costs. The figure is the ratio of the two;
// the goal is under 30 ms and at most 3x the floor (a removal that searched again
// from the start after each link would be quadratic: thousands of passes).
//
//   bench_webviews_options [rounds]   (default 15)
#include "bench/BenchStats.h"
#include "ravenmark/analysis/fncOptions.h"
#include <QElapsedTimer>
#include <QString>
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

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int links = 5000;
    const QString page = makePage(2 << 20, links);
    std::printf("options page steps vs one QString::replace pass, %lld-character page, %d links, %d colours, "
                "%d rounds, %u cores (goal: under 30 ms, at most 3x)\n",
                static_cast<long long>(page.size()), links, links, rounds, std::thread::hardware_concurrency());

    std::vector<double> steps, bare, ratio;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        const rk::OptionsPage shown = rk::OptionsPageFor(page);
        const double s = ms(t);
        t.start();
        const QString floor = bareReplace(page);
        const double f = ms(t);
        // The page is what it must be: every link opening and every blue gone.
        if (shown.outcome != rk::OptionsOutcome::Table || shown.html.contains(rk::kQuoteLinkOpening) ||
            shown.html.contains(rk::kServiceColour) || shown.html.count(rk::kShownColour) != links ||
            shown.html.count(QStringLiteral("</A>")) != links || floor.count(rk::kShownColour) != links) {
            std::fprintf(stderr, "the page steps gave a wrong page\n");
            return 1;
        }
        steps.push_back(s);
        bare.push_back(f);
        ratio.push_back(s / f);
    }
    std::printf("  page steps min %7.2f med %7.2f ms | floor min %7.2f med %7.2f ms | ratio min %.2f med %.2f\n",
                bench::minimum(steps), bench::median(steps), bench::minimum(bare), bench::median(bare),
                bench::minimum(ratio), bench::median(ratio));
    return 0;
}
