/*
 * Turns database rows into the ticker strip's scrolling text and decides which slice of it to show
 * at each step, plus how settings text is read and what the start-up check writes. BuildTickerText
 * runs three statements in turn (Watch joined to Symbol, then Market, then Index), each scoped so
 * it finishes before the next opens. Watch prices go through TickerNumber, while index values go
 * through valueText. StepScroll gives the 1-based start for the next step, and ShownPart cuts the
 * text from there, appending the text's start to fill the strip. PreviousCopyFor returns the
 * RKTActive values to write, in order, and whether start-up ends.
 */
#include "marquelle/TickerText.h"
#include "platform/Database.h"
#include "platform/Format.h"
#include <cmath>
#include <limits>

namespace mq {

// Example: -0.25 gives -250000 millionths, so m is 250000 and the fraction is 250000. Trimming
// leaves 25 with two digits. Writing backwards gives "25", then ".", no integer digits and "-", so
// the result is "-.25".
QString TickerNumber(double v)
{
    // Every price and change of every rebuild comes here: written from the value in
    // millionths, the mask's general formatter only for values too large for that.
    if (!std::isfinite(v) || std::fabs(v) >= 1e12) {
        const QString s = plat::formatNumber(v, QStringLiteral(".######"));
        return s == QLatin1String(".") || s == QLatin1String("-.") ? QStringLiteral("0") : s;
    }
    // llround rounds halves away from zero, so any value under 5e-7 in size becomes 0.
    const long long millionths = std::llround(v * 1e6);
    if (millionths == 0) return QStringLiteral("0");   // a lone point
    // Negating in unsigned arithmetic stays defined for every long long.
    unsigned long long m = millionths < 0 ? 0ull - static_cast<unsigned long long>(millionths)
                                          : static_cast<unsigned long long>(millionths);
    // The buffer fills backwards from its end; at most 12 integer digits, the point, 6 fraction
    // digits and a sign need 20 of its 32 places.
    char buf[32];
    char* end = buf + sizeof buf;
    char* p = end;
    // The fraction without its trailing zeros, then the point, then the integer digits.
    unsigned long long frac = m % 1000000;
    int digits = 6;
    // Example: 105.25 has a fraction of 250000, which trims to 25 with two digits.
    while (digits > 0 && frac % 10 == 0) {
        frac /= 10;
        --digits;
    }
    for (int i = 0; i < digits; ++i) {
        *--p = char('0' + frac % 10);
        frac /= 10;
    }
    *--p = '.';
    // An integer part of 0 writes no digit, which gives ".5".
    for (unsigned long long whole = m / 1000000; whole > 0; whole /= 10) *--p = char('0' + whole % 10);
    if (millionths < 0) *--p = '-';
    return QString::fromLatin1(p, end - p);
}

namespace {

// A value of Market or Index written as text (NULL: nothing).
QString valueText(plat::RawStatement& st, int c)
{
    if (st.isNull(c)) return {};
    // Written with up to 15 significant digits in the shortest form.
    return QString::number(st.number(c, 0), 'g', 15);
}

// An index change: "+" before a change above 0.
QString indexChange(plat::RawStatement& st, int c)
{
    const QString t = valueText(st, c);
    // A change of 0 or less gets no sign.
    return st.number(c, 0) > 0 ? QLatin1Char('+') + t : t;
}

} // namespace

QString BuildTickerText(plat::Database& db, bool realtimeOnly, const QString& realtimeSymbols)
{
    QString text;
    text.reserve(4096);
    {
        plat::RawStatement rows(db,
            "SELECT Watch.Ticker_symbol, Watch.Current_price, Watch.Price_change FROM Watch "
            "INNER JOIN Symbol ON Watch.Ticker_symbol = Symbol.Ticker_symbol "
            "WHERE Symbol.Market_symbol <> 'MUTUAL' ORDER BY Watch.Ticker_symbol");
        // Set even for rows the realtime filter skips, so the placeholder appears only when the
        // join yields no row at all.
        bool any = false;
        QString key;
        while (rows.step()) {
            any = true;
            const QString sym = rows.text(0);
            if (realtimeOnly) {
                // Commas on both sides match whole entries only: "AB" does not match inside
                // ",ABC,". This is why the list needs a comma before its first symbol.
                key = QLatin1Char(',') + sym + QLatin1Char(',');
                if (!realtimeSymbols.contains(key, Qt::CaseSensitive)) continue;
            }
            const QString price = TickerNumber(rows.number(1, 0));
            QString change = TickerNumber(rows.number(2, 0));
            // A tiny negative change such as -1e-7 rounds to "0" and still gets "+".
            if (rows.number(2, 0) >= 0 || change == QLatin1String("0")) change.prepend(QLatin1Char('+'));
            text += sym;
            text += QLatin1Char(' ');
            text += price;
            text += QLatin1String("  ");
            text += change;
            text += QLatin1String("   ");
        }
        if (!any) text = QStringLiteral("No watch data . . . No watch data . . . No watch data . . . ");
    }
    {
        plat::RawStatement markets(db,
            "SELECT Market_symbol, Market_value, Market_change FROM Market ORDER BY Market_symbol DESC");
        while (markets.step()) {
            const QString code = markets.text(0);
            if (code == QLatin1String("NYSE"))
                text += QLatin1String(" . . . DOW ") + valueText(markets, 1) + QLatin1String("  ") +
                        indexChange(markets, 2) + QLatin1String("   ");
            else if (code == QLatin1String("NASDAQ"))
                text += QLatin1String("NASDAQ ") + valueText(markets, 1) + QLatin1String("  ") +
                        indexChange(markets, 2) + QLatin1String("   ");
        }
    }
    {
        plat::RawStatement index(db, "SELECT Index_symbol, Index_value, Index_change FROM \"Index\"");
        while (index.step()) {
            if (index.text(0) != QLatin1String("SP500")) continue;
            // The label shows its text as it stands: one ampersand.
            text += QLatin1String("S&P500 ") + valueText(index, 1) + QLatin1String("  ") + indexChange(index, 2) +
                    QLatin1String("   ");
        }
    }
    // The last entry's blanks become the separator that reads on across the wrap.
    // A text with no entry at all stays empty.
    if (text.size() >= 3) {
        // Removes the three blanks that follow the last entry.
        text.chop(3);
        text += QLatin1String(" . . . ");
    }
    return text;
}

QString ShownPart(const QString& text, int start)
{
    // Start 1 is index 0; a start of 0 or below clamps to 0.
    const qsizetype from = std::max(0, start - 1);
    QString shown;
    shown.reserve(kShownChars);
    shown += QStringView(text).mid(std::min<qsizetype>(from, text.size())).left(kShownChars);
    // Example: a 200-character text at start 150 takes 51 characters, then 47 from the text's
    // start.
    if (shown.size() < kShownChars)
        shown += QStringView(text).left(kWrapChars).left(kShownChars - shown.size());
    return shown;
}

ScrollStep StepScroll(int scrollStart, int textLength)
{
    ScrollStep s;
    s.shownFrom = scrollStart + 1;
    // Example: with a length of 200 and a start of 200, shownFrom is 201, which shows only the
    // text's start, and next wraps to 1.
    s.next = s.shownFrom > textLength ? 1 : s.shownFrom;
    return s;
}

std::optional<int> WholeNumber(const QString& text)
{
    const auto n = plat::toNumber(text);
    if (!n || !std::isfinite(*n)) return std::nullopt;
    // Rounds down, so -2.5 reads -3.
    const double f = std::floor(*n);
    if (f < std::numeric_limits<int>::min() || f > std::numeric_limits<int>::max()) return std::nullopt;
    return int(f);
}

QString OtherFrequencyCaption(int minutes)
{
    // A negative number already carries its sign in that place.
    return (minutes >= 0 ? QStringLiteral(" ") : QString()) + QString::number(minutes) + QStringLiteral(" Minutes");
}

PreviousCopy PreviousCopyFor(bool anotherCopyRuns, const QString& rktActive)
{
    PreviousCopy r;
    QString v = rktActive;
    // An empty flag is first written as "0" and then checked as 0.
    if (v.isEmpty()) {
        r.writes << "0";
        v = "0";
    }
    // Compared as a number; a text that is not one matches neither 0 nor 1.
    const auto n = plat::toNumber(v);
    double value = n ? *n : std::numeric_limits<double>::quiet_NaN();
    if (anotherCopyRuns && value == 1) {
        r.end = PreviousCopy::AlreadyRunning;
        return r;
    }
    // With no other copy and a flag of 1, "0" is written and the next check writes "1", so writes
    // holds "0","1".
    if (!anotherCopyRuns && value == 1) {
        r.writes << "0";
        value = 0;
    }
    if (anotherCopyRuns && value == 0) {
        r.end = PreviousCopy::AbnormalEnd;
        return r;
    }
    // Any other value, including one that is not a number, writes nothing and does not end
    // start-up.
    if (!anotherCopyRuns && value == 0) r.writes << "1";
    return r;
}

} // namespace mq
