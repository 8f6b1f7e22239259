#include "ravenmark/analysis/fncUpdateIntradayGraph.h"
#include "ravenmark/analysis/fncUpdateGraph.h"
#include "platform/Database.h"
#include "platform/Format.h"
#include "pollwright/IndexSymbols.h"
#include <QVariant>
#include <algorithm>
#include <cmath>

namespace rk {

namespace {

QString code(std::string_view historySymbol)
{
    Q_ASSERT(pollwright::indexByHistorySymbol(historySymbol));
    return QString::fromLatin1(historySymbol.data(), qsizetype(historySymbol.size()));
}

// The three slots of each view, by the codes the polls store the indices under.
struct ViewCodes {
    std::string_view slot[3];
};
constexpr ViewCodes kUS{{"^DJI", "^IXIC", "^SPX"}};   // also the Mutuals view
constexpr ViewCodes kAustralasia{{"AORDS", "NEWZEALAND", "HANGSENG"}};
constexpr ViewCodes kCanada{{"^TSE", "^DJI", "^IXIC"}};
constexpr ViewCodes kLondon{{"UKX.L", "CAC 40", "846900.FX"}};

QString isoDay(const QDate& d) { return d.toString(Qt::ISODate); }

// The day of a stored Date_time text ("YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS").
QDate dayOf(const QString& stored) { return QDate::fromString(stored.left(10), Qt::ISODate); }

double roundTo2(double v) { return std::round(v * 100.0) / 100.0; }
// A small allowance so that a bound already on a hundredth stays there.
double floorTo2(double v) { return std::floor(v * 100.0 + 1e-9) / 100.0; }
double ceilTo2(double v) { return std::ceil(v * 100.0 - 1e-9) / 100.0; }

} // namespace

QString IntradayIndexSymbol(Region region, bool mutuals, int slot)
{
    if (slot < 1 || slot > 3) return {};
    // Left to right, the last view that is on decides: U.S., Mutuals, then the region
    // options, which only one of at a time is on.
    const ViewCodes* view = nullptr;
    if (region == Region::US) view = &kUS;
    if (mutuals) view = &kUS;
    switch (region) {
    case Region::Australasia: view = &kAustralasia; break;
    case Region::Canada: view = &kCanada; break;
    case Region::London: view = &kLondon; break;
    default: break;
    }
    return view ? code(view->slot[slot - 1]) : QString();
}

bool IsIntradayIndexSymbol(const QString& symbol)
{
    for (const ViewCodes* v : {&kUS, &kAustralasia, &kCanada, &kLondon})
        for (std::string_view s : v->slot)
            if (symbol == code(s)) return true;
    return false;
}

std::vector<QDate> IntradayDays(plat::Database& db, const QString& symbol)
{
    // Newest first: the newest value before the start of the day last found names the
    // next day. Both statements are answered from an index on Date_time (with the
    // symbol in front of it for one symbol).
    const QString sql = symbol.isEmpty()
        ? QStringLiteral("SELECT Date_time FROM WatchHistory WHERE Date_time < ? ORDER BY Date_time DESC LIMIT 1")
        : QStringLiteral("SELECT Date_time FROM WatchHistory WHERE Ticker_symbol = ? AND Date_time < ? "
                         "ORDER BY Date_time DESC LIMIT 1");
    std::vector<QDate> days;
    // Above every stored text: a stored day starts with a digit.
    QString before = QStringLiteral("A");
    for (;;) {
        const QVariantList params = symbol.isEmpty() ? QVariantList{before} : QVariantList{symbol, before};
        const QVariant v = db.scalar(sql, params);
        if (!v.isValid() || v.isNull()) break;
        const QString stored = v.toString();
        const QDate day = dayOf(stored);
        if (!day.isValid()) break;   // the column's check keeps such text out
        days.push_back(day);
        before = isoDay(day);
    }
    return days;
}

QString IntradayDayText(const QDate& day) { return plat::formatDate(day, "dd mmm yyyy"); }

std::optional<QDate> PreselectIntradayDay(const std::vector<QDate>& days, const QDate& today, bool fromIndexButton,
                                          const QString& indexDateLabel)
{
    const auto listed = [&](const QDate& d) { return std::find(days.begin(), days.end(), d) != days.end(); };
    if (fromIndexButton) {
        const std::optional<QDate> d = plat::toDay(indexDateLabel);
        if (d && listed(*d)) return d;
        return std::nullopt;
    }
    for (qsizetype back = 0; back <= qsizetype(days.size()) && !days.empty(); ++back) {
        const QDate d = today.addDays(-back);
        if (listed(d)) return d;
    }
    return std::nullopt;
}

QString IntradayNotWatchedMessage(const QString& symbol)
{
    return "The symbol " + symbol + " is not setup in Ravenmark and therefore has no intraday quotes.";
}

QString IntradayNotEnoughDataMessage()
{
    return QStringLiteral("Not enough data to show intraday chart.  Make sure Active is checked in the Polling box on "
                          "the Ravenmark window.  Your system must have polled the Internet at least twice for current "
                          "prices.");
}

std::vector<QString> IntradayLabels(const std::vector<IntradayPoint>& points)
{
    const size_t n = points.size();
    const size_t step = n < 10 ? 1 : n / 10;
    std::vector<QString> labels(n);
    for (size_t i = 0; i < n; i += step) {
        const QString& stored = points[i].time;
        const QTime t = stored.size() > 10 ? QTime::fromString(stored.mid(11), Qt::ISODate) : QTime(0, 0);
        labels[i] = t.isValid() ? t.toString(QStringLiteral("H:mm:ss")) : QString();
    }
    return labels;
}

void IntradayAxis(const std::vector<IntradayPoint>& points, double& axisMin, double& axisMax)
{
    const double first = points.front().price;
    double lo = first * 1.1;
    if (lo < 1) lo = 0;
    double hi = first * 0.9;
    for (const IntradayPoint& p : points) {
        if (p.price != 0 && p.price < lo) lo = p.price;
        if (p.price > hi) hi = p.price;
    }
    lo -= lo * 0.01;
    hi += hi * 0.01;
    axisMin = lo < 0.1 ? floorTo2(lo) : roundTo2(lo);
    axisMax = hi < 0.1 ? ceilTo2(hi) : roundTo2(hi);
    if (axisMin == 0) axisMin = 0;   // no negative zero
    if (axisMax == 0) axisMax = 0;
    std::vector<double> prices;
    prices.reserve(points.size());
    for (const IntradayPoint& p : points) prices.push_back(p.price);
    const ChartAxis axis = KeepFlatSeriesInside(prices, {axisMin, axisMax});
    axisMin = axis.min;
    axisMax = axis.max;
}

IntradayChart BuildIntradayChart(plat::Database& db, const QString& symbol, const QDate& day)
{
    IntradayChart c;
    if (symbol.isEmpty() || !day.isValid()) return c;

    const bool watched = IsIntradayIndexSymbol(symbol)
        || db.scalar("SELECT 1 FROM Watch WHERE Ticker_symbol = ? COLLATE BINARY", {symbol}).isValid();
    if (!watched) {
        c.outcome = IntradayChart::Outcome::NotWatched;
        c.message = IntradayNotWatchedMessage(symbol);
        return c;
    }

    {
        // Straight from the statement into the points; the (Ticker_symbol, Date_time)
        // index serves the day's range and its order.
        plat::RawStatement s(db, "SELECT Current_price, Date_time FROM WatchHistory "
                                 "WHERE Ticker_symbol = ?1 AND Date_time >= ?2 AND Date_time < ?3 "
                                 "ORDER BY Date_time, rowid");
        s.bind(1, symbol);
        s.bind(2, isoDay(day));
        s.bind(3, isoDay(day.addDays(1)));
        while (s.step()) c.points.push_back({s.text(1), s.number(0, 0.0)});
    }

    if (c.points.size() < 2) {
        c.points.clear();
        c.outcome = IntradayChart::Outcome::NotEnoughData;
        c.message = IntradayNotEnoughDataMessage();
        return c;
    }
    c.outcome = IntradayChart::Outcome::Chart;
    c.title = symbol + " - " + plat::formatDate(day, "mmm dd yyyy");
    c.labels = IntradayLabels(c.points);
    IntradayAxis(c.points, c.axisMin, c.axisMax);
    return c;
}

std::optional<QString> SymbolOfIntradayTitle(const QString& title)
{
    const qsizetype at = title.lastIndexOf(QStringLiteral(" - "));
    if (at < 0) return std::nullopt;
    return title.left(at).trimmed();
}

} // namespace rk
