// bench_broker_clean: the clean-up of a broker quote page (CleanQuoteHtml: capitals,
// "<SUP>", "</SUP>", "<SUB>", "</SUB>" and "&NBSP;" each a blank, tabs and line
// breaks gone), which runs on the window thread for every symbol section of every
// request of every poll, on pages of 1, 8 and 32 MB made of table cells with
// superscript and subscript fractions, in any case, with line breaks.
//
// Beside it, measured in the same round on the same page: the floor, a bare single
// pass doing the same job over the page's bytes in a std::string (capitals of the
// ASCII letters, the same five texts replaced by a blank, tabs, CR and LF dropped),
// written out with plain scanning. The figure is the clean-up's time from the page as
// fetched (a QString) to the cleaned text; the floor's from the bytes to the cleaned
// bytes. Both results are checked to be the same text.
//
//   bench_broker_clean [rounds]   (default 7)
#include "bench/BenchStats.h"
#include "tradelatch/QuoteParse.h"
#include <QElapsedTimer>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// A page of about `bytes` characters: table rows of prices with superscript and
// subscript fractions, the tags in varying case, with tabs and CR LF line ends.
std::string makePage(size_t bytes)
{
    const char* const rows[] = {
        "<tr><td>Last</td><td>12<sup>1/2</sup></td><td>&nbsp;</td></tr>\r\n",
        "<TR><TD>Bid</TD>\t<TD>11<SUP>3</SUP>/<SUB>8</SUB></TD></TR>\r\n",
        "<tr><td>Ask</td><td>13<Sup>7</Sup>/<Sub>16</Sub>&NBSP;</td></tr>\n",
        "<tr><td>Chg</td><td>+<sup>1</sup>/<sub>4</sub></td><td>IBM</td></tr>\r\n",
    };
    std::string page;
    page.reserve(bytes + 128);
    for (size_t i = 0; page.size() < bytes; ++i) page += rows[i % 4];
    return page;
}

// The floor: one pass over the bytes, the same job by plain scanning.
__attribute__((noinline)) std::string bareClean(const std::string& page)
{
    std::string out;
    out.resize(page.size());
    const char* p = page.data();
    const size_t n = page.size();
    char* w = out.data();
    // Compares the text at i with an upper-case tag, ignoring the case of its letters.
    auto at = [&](size_t i, const char* tag, size_t len) {
        if (n - i < len) return false;
        for (size_t k = 0; k < len; ++k) {
            char c = p[i + k];
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            if (c != tag[k]) return false;
        }
        return true;
    };
    for (size_t i = 0; i < n;) {
        const char c = p[i];
        if (c == '<') {
            size_t len = 0;
            if (at(i, "<SUP>", 5) || at(i, "<SUB>", 5)) len = 5;
            else if (at(i, "</SUP>", 6) || at(i, "</SUB>", 6)) len = 6;
            if (len) {
                *w++ = ' ';
                i += len;
                continue;
            }
        } else if (c == '&' && at(i, "&NBSP;", 6)) {
            *w++ = ' ';
            i += 6;
            continue;
        } else if (c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        *w++ = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        ++i;
    }
    out.resize(size_t(w - out.data()));
    return out;
}

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("broker page clean-up vs a bare single pass over the same page, %d rounds, %u cores "
                "(target: 32 MB under 1000 ms)\n",
                rounds, std::thread::hardware_concurrency());
    for (const size_t mb : {1, 8, 32}) {
        const std::string bytes = makePage(mb << 20);
        const QString page = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
        std::vector<double> clean, bare, ratio;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer t;
            t.start();
            const QString cleaned = tradelatch::CleanQuoteHtml(page);
            const double c = ms(t);
            t.start();
            const std::string floor = bareClean(bytes);
            const double f = ms(t);
            if (cleaned.toLatin1() != QByteArray::fromStdString(floor)) {
                std::fprintf(stderr, "%zu MB: the clean-up and the floor differ\n", mb);
                return 1;
            }
            clean.push_back(c);
            bare.push_back(f);
            ratio.push_back(c / f);
        }
        std::printf("  %2zu MB page  clean-up min %8.2f med %8.2f ms | floor min %7.2f med %7.2f ms | "
                    "ratio min %.2f med %.2f\n",
                    mb, bench::minimum(clean), bench::median(clean), bench::minimum(bare), bench::median(bare),
                    bench::minimum(ratio), bench::median(ratio));
    }
    return 0;
}
