#include "ravenmark/analysis/fncUpdateGraph.h"
#include "platform/Database.h"
#include "platform/Format.h"
#include <QByteArray>
#include <SQLiteCpp/Database.h>
#include <algorithm>
#include <cmath>
#include <sqlite3.h>
#include <utility>

namespace rk {

namespace {

// A day from a stored date ("YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS": its first ten
// characters).
QDate dayOf(const plat::RawStatement& s, int c)
{
    int n = 0;
    const char* p = s.utf8(c, &n);
    if (!p || n < 10) return {};
    return QDate::fromString(QString::fromLatin1(p, 10), Qt::ISODate);
}

// A value above 1 split into its whole part and its fraction as its decimal text
// with at most 15 significant digits shows them (12.01 gives 12 and 0.01, not the
// binary value's 0.0099999...).
std::pair<double, double> wholeAndFraction(double v)
{
    const QString s = QString::number(v, 'g', 15);
    if (s.contains(QLatin1Char('e'))) return {v, 0.0};   // 1e15 and above: no fraction shown
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    if (dot < 0) return {v, 0.0};
    return {s.left(dot).toDouble(), (QStringLiteral("0") + s.mid(dot)).toDouble()};
}

// Whole hundredths, with a margin for the binary error of the value times 100.
double floorHundredths(double v) { return std::floor(v * 100.0 + 1e-7) / 100.0; }
double ceilHundredths(double v) { return std::ceil(v * 100.0 - 1e-7) / 100.0; }
double roundHundredths(double v) { return double(plat::roundHalfEven(v * 100.0)) / 100.0; }

double roundLow(double low)
{
    if (low < 0.1) return floorHundredths(low);
    if (low <= 1.0) return low;
    const auto [w, f] = wholeAndFraction(low);
    if (f <= 0.25) return w;
    if (f <= 0.50) return w + 0.25;
    if (f <= 0.75) return w + 0.50;
    if (f <= 0.99) return w + 0.75;
    return low;
}

double roundHigh(double high)
{
    if (high < 0.1) return ceilHundredths(high);
    if (high <= 1.0) return high;
    const auto [w, f] = wholeAndFraction(high);
    if (f < 0.01) return high;
    if (f < 0.25) return w + 0.25;
    if (f < 0.50) return w + 0.50;
    if (f < 0.75) return w + 0.75;
    return w + 1.0;
}

} // namespace

int HistoricalLabelInterval(int n)
{
    return n < 10 ? 1 : n / 10;
}

ChartAxis HistoricalChartAxis(const std::vector<double>& closes)
{
    double low = 1000.0, high = 0.0;
    for (const double c : closes) {
        if (c != 0.0 && c < low) low = c;
        if (c > high) high = c;
    }
    low = roundLow(low - low * 0.1);
    high = roundHigh(high + high * 0.1);
    if (low <= 0.0) low = 0.01;
    // Also a high that rounding brought down onto a low of 0.01 (closes under 0.01).
    if (high <= 0.0 || high <= low) high = low + 0.01;
    return KeepFlatSeriesInside(closes, {roundHundredths(low), roundHundredths(high)});
}

ChartAxis FlatSeriesAxis(double value)
{
    double low = floorHundredths(value), high = ceilHundredths(value);
    if (low >= value) low -= 0.01;
    if (high <= value) high += 0.01;
    low = roundHundredths(low);
    high = roundHundredths(high);
    return {low == 0.0 ? 0.0 : low, high == 0.0 ? 0.0 : high};   // no negative zero
}

ChartAxis KeepFlatSeriesInside(const std::vector<double>& values, const ChartAxis& axis)
{
    if (values.empty()) return axis;
    const double v = values.front();
    for (const double x : values)
        if (x != v) return axis;
    if (axis.min < v && v < axis.max) return axis;
    return FlatSeriesAxis(v);
}

HistoricalChartData ReadHistoricalChart(plat::Database& db, const QString& ticker,
                                        const std::optional<ChartDateRange>& range, bool londonMarked,
                                        bool australasiaMarked)
{
    HistoricalChartData out;
    out.title = ticker;
    {
        // Ticker_symbol compares without regard to case; the key serves filter and order.
        plat::RawStatement s(db, range ? "SELECT Transaction_date, Close FROM Detail WHERE Ticker_symbol = ?1 "
                           "AND Transaction_date >= ?2 AND Transaction_date < ?3 ORDER BY Transaction_date"
                         : "SELECT Transaction_date, Close FROM Detail WHERE Ticker_symbol = ?1 "
                           "ORDER BY Transaction_date");
        s.bind(1, ticker);
        if (range) {
            QDate from = range->from, to = range->to;
            if (from.isValid() && to.isValid() && to < from) std::swap(from, to);
            // Up to the end of the last day, also for rows stored with a time.
            s.bind(2, plat::isoDate(from));
            s.bind(3, plat::isoDate(to.addDays(1)));
        }
        while (s.step()) {
            out.dates.push_back(dayOf(s, 0));
            out.closes.push_back(s.number(1, 0.0));
        }
    }

    const int n = int(out.closes.size());
    if (n < 2) {
        if (londonMarked || australasiaMarked) {
            out.message = ChartMessage::TooFewRows;
            out.messageText = QString::fromLatin1(kTooFewRowsText);
        } else {
            out.message = ChartMessage::TooFewRowsOfferOnline;
            out.messageText = QString::fromLatin1(kTooFewRowsOnlineText);
        }
        return out;
    }

    out.labelInterval = HistoricalLabelInterval(n);
    out.labels.resize(size_t(n));
    for (int r = 0; r < n; r += out.labelInterval)
        out.labels[size_t(r)] = plat::formatDate(out.dates[size_t(r)], QStringLiteral("mm/dd/yyyy"));
    out.axis = HistoricalChartAxis(out.closes);
    return out;
}

} // namespace rk
