#include "tools/quote-sim/DemoMarket.h"
#include "pollwright/IndexSymbols.h"
#include <sqlite3.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quotesim {

const DemoSymbol kDemoSymbols[9] = {
    {"MSFT", "Demo Software Corporation", "NASDAQ", "SP500", "MSFT"},
    {"IBM", "Demo Business Machines", "NYSE", "SP500", "IBM"},
    {"XYZ", "Demo Bulletin Board Company", "OTC", "NONE", "XYZ.OB"},
    {"ABC.TO", "Demo Toronto Resources", "TORONTO", "NONE", "ABC.TO"},
    {"BB.V", "Demo Vancouver Ventures", "VANCOUVER", "NONE", "BB.V"},
    {"VOD.L", "Demo London Telecom", "LONDON", "NONE", "VOD.L"},
    {"BARC.L", "Demo London Bank", "LONDON", "NONE", "BARC.L"},
    {"A.BHP", "Demo Australian Mining", "ASX", "NONE", "BHP.AX"},
    {"XYZ.NZ", "Demo New Zealand Power", "NEWZEALAND", "NONE", "XYZ.NZ"},
};

namespace {

// ---------------------------------------------------------------- days

// Days since 1970-01-01 of a civil day, and back (proleptic Gregorian).
long daysFromCivil(const CivilDay& c)
{
    const int y = c.year - (c.month <= 2);
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = unsigned((153 * (c.month + (c.month > 2 ? -3 : 9)) + 2) / 5 + c.day - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + long(doe) - 719468;
}

CivilDay civilFromDays(long z)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    return {int(yoe) + int(era) * 400 + (m <= 2), m, d};
}

long floorDiv(long a, long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Weekdays are numbered without gaps from Monday 5 January 1970 (day 4): the daily
// path steps from one weekday to the next.
long tradingIndex(const CivilDay& weekday)
{
    const long k = daysFromCivil(weekday) - 4;
    const long week = floorDiv(k, 7);
    return week * 5 + std::min(k - week * 7, 4L);
}

CivilDay weekdayOf(long t)
{
    const long week = floorDiv(t, 5);
    return civilFromDays(4 + week * 7 + (t - week * 5));
}

// ---------------------------------------------------------------- numbers

// Fixed hashes (FNV-1a of the key, mixed by SplitMix64): the same numbers on every
// machine and in every run.
std::uint64_t fnv(const std::string& s)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

std::uint64_t mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// What each number of a symbol is for.
enum Stream : std::uint64_t { kDaily = 1, kOpen = 3, kHigh = 5, kLow = 7, kVolume = 9, kTouch = 11, kMinute = 13,
                              kWeight = 15, kLevel = 17 };

std::uint64_t hashOf(std::uint64_t key, long long n, std::uint64_t stream)
{
    return mix(key ^ mix(std::uint64_t(n) * 0x9e3779b97f4a7c15ull + stream * 0xd1b54a32d192ed03ull));
}

double unit(std::uint64_t h) { return (double(h >> 11) + 0.5) / 9007199254740992.0; }   // (0, 1)

double normal(std::uint64_t key, long long n, std::uint64_t stream)
{
    const double u = unit(hashOf(key, n, stream)), v = unit(hashOf(key, n, stream + 1));
    return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
}

// Prices to the cent, below 1 to four decimals, as the services quote them.
double price(double v) { return v < 1 ? std::round(v * 10000) / 10000 : std::round(v * 100) / 100; }
double tickOf(double v) { return v < 1 ? 0.0001 : 0.01; }

// ---------------------------------------------------------------- the instruments

struct IndexLevel {
    const char* key;
    double level;
};

// The market's indices by their keys: the polled headline indices under their
// history symbols, and the further indices of the quick-chart service.
constexpr IndexLevel kIndexLevels[] = {
    {"^DJI", 10650}, {"^IXIC", 3920}, {"^SPX", 1455}, {"^TSE", 9350}, {"^XXM", 4720}, {"^VSEI", 428},
    {"UKX.L", 6310}, {"CAC 40", 6120}, {"846900.FX", 7180}, {"AORDS", 3160}, {"NEWZEALAND", 2040},
    {"HANGSENG", 16850}, {"^DJTA", 2870}, {"^DJUA", 335}, {"^NDX", 3680}, {"^NYA", 6620}, {"^MID", 515},
    {"^OEX", 775}, {"^IXCO", 1880}, {"^PSE", 1090}, {"^IIX", 560}, {"^MSH", 1240}, {"^SOX", 1045},
    {"^XMI", 1155}, {"^WSX", 905}, {"^XAU", 61.5}, {"^XOI", 558}, {"^RUT", 512}, {"^TYX", 58.4},
};

const IndexLevel* indexLevel(const std::string& key)
{
    for (const auto& i : kIndexLevels)
        if (key == i.key) return &i;
    return nullptr;
}

bool endsWith(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// What the path of one instrument needs.
struct Instrument {
    explicit Instrument(const std::string& key) : key(key), hash(fnv(key))
    {
        const IndexLevel* ix = indexLevel(key);
        index = ix != nullptr;
        const std::uint64_t h = mix(hash ^ kLevel);
        if (ix) level = ix->level;
        else if (endsWith(key, ".L")) level = 80 + double(h % 92000) / 100;   // pence
        else level = 5 + double(h % 24500) / 100;
        dailySigma = index ? 0.010 : 0.016;
        minuteSigma = index ? 0.00015 : 0.0004;
        baseVolume = 10000 + double(mix(h) % 200000);
    }
    std::string key;
    std::uint64_t hash;
    bool index = false;
    double level = 0, dailySigma = 0, minuteSigma = 0, baseVolume = 0;
};

// The daily closes. The close of weekday t is level * exp(x(t)), where x is the sum of
// the last kSpan daily moves, each weighted by kDecay to the power of its age: a path
// that wanders around the level and can be found for any day on its own. It is
// evaluated from the start of t's block of kBlock weekdays (the full sum there, then
// one step a day), so a day's close is the same whether asked for alone or in a run.
constexpr double kDecay = 0.995;
constexpr int kSpan = 1200;
constexpr long kBlock = 250;

class DailyPath {
public:
    explicit DailyPath(const Instrument& in) : in_(in), tail_(std::pow(kDecay, kSpan)) {}

    // The closes of weekdays first..last.
    std::vector<double> closes(long first, long last) const
    {
        std::vector<double> out;
        out.reserve(size_t(std::max(0L, last - first + 1)));
        double x = 0;
        for (long t = floorDiv(first, kBlock) * kBlock; t <= last; ++t) {
            if (t % kBlock == 0) x = fullSum(t);
            else x = kDecay * x + move(t) - tail_ * move(t - kSpan);
            if (t >= first) out.push_back(price(in_.level * std::exp(x)));
        }
        return out;
    }

private:
    double move(long t) const { return in_.dailySigma * normal(in_.hash, t, kDaily); }
    double fullSum(long t) const
    {
        double x = 0, w = 1;
        for (int k = 0; k < kSpan; ++k, w *= kDecay) x += w * move(t - k);
        return x;
    }
    const Instrument& in_;
    double tail_;
};

// One weekday: its previous close, open, high, low, close and volume, and the
// minutes at which the path touches its high and its low.
struct DayPlan {
    double previous = 0, open = 0, high = 0, low = 0, close = 0;
    long long volume = 0;
    int highMinute = 0, lowMinute = 0;
};

constexpr int kMinutes = 1440;

DayPlan dayPlan(const Instrument& in, long t, double previous, double close)
{
    DayPlan p;
    p.previous = previous;
    p.close = close;
    p.open = price(previous * std::exp((in.index ? 0.002 : 0.004) * normal(in.hash, t, kOpen)));
    const double top = std::max(p.open, close), bottom = std::min(p.open, close);
    p.high = price(top * (1 + 0.002 + 0.006 * std::fabs(normal(in.hash, t, kHigh))));
    p.low = price(bottom * (1 - 0.002 - 0.006 * std::fabs(normal(in.hash, t, kLow))));
    p.high = std::max(p.high, price(top + tickOf(top)));
    if (bottom - tickOf(bottom) >= tickOf(bottom)) p.low = std::min(p.low, price(bottom - tickOf(bottom)));
    p.low = std::max(std::min(p.low, bottom), tickOf(bottom));
    p.volume = in.index ? 0
                        : std::max(100LL, (long long)std::llround(in.baseVolume
                                                                  * std::exp(0.35 * normal(in.hash, t, kVolume)) / 100)
                                              * 100);
    const std::uint64_t h = hashOf(in.hash, t, kTouch);
    p.highMinute = 1 + int(h % (kMinutes - 2));
    p.lowMinute = 1 + int((h >> 20) % (kMinutes - 2));
    if (p.lowMinute == p.highMinute) p.lowMinute = p.lowMinute % (kMinutes - 2) + 1;
    return p;
}

DayPlan planOf(const Instrument& in, long t)
{
    const std::vector<double> c = DailyPath(in).closes(t - 1, t);
    return dayPlan(in, t, c[0], c[1]);
}

// `y` folded into [lo, hi] as a path that runs into a bound turns back from it, so
// that a path kept between the day's low and high still moves.
double folded(double y, double lo, double hi)
{
    const double w = hi - lo;
    if (w <= 0) return lo;
    double t = std::fmod(y - lo, 2 * w);
    if (t < 0) t += 2 * w;
    return t <= w ? lo + t : lo + 2 * w - t;
}

// The day minute by minute, 0 .. upTo: a path in logarithms through the open at
// minute 0, the high and the low at their minutes and the close at minute 1439
// (a bridge of made-up moves between each two of them), folded between the low and
// the high; a minute that would show the price before it moves by a tick.
std::vector<double> minutePrices(const Instrument& in, long t, const DayPlan& p, int upTo)
{
    std::array<double, kMinutes> walk{};
    double w = 0;
    for (int m = 0; m < kMinutes; ++m) {
        w += in.minuteSigma * normal(in.hash, t * 2048 + m, kMinute);
        walk[size_t(m)] = w;
    }
    struct Anchor {
        int minute;
        double price;
    };
    std::array<Anchor, 4> anchors = {Anchor{0, p.open}, Anchor{p.highMinute, p.high}, Anchor{p.lowMinute, p.low},
                                     Anchor{kMinutes - 1, p.close}};
    std::sort(anchors.begin(), anchors.end(), [](const Anchor& a, const Anchor& b) { return a.minute < b.minute; });
    const double logHigh = std::log(p.high), logLow = std::log(p.low);

    std::vector<double> out;
    out.reserve(size_t(upTo + 1));
    size_t seg = 0;
    double before = 0;   // the path's value a minute before
    for (int m = 0; m <= upTo; ++m) {
        while (seg + 1 < anchors.size() - 1 && m >= anchors[seg + 1].minute) ++seg;
        const Anchor& a = anchors[seg];
        const Anchor& b = anchors[seg + 1];
        const bool anchored = m == a.minute || m == b.minute;
        double y;
        if (m == a.minute) y = std::log(a.price);
        else if (m == b.minute) y = std::log(b.price);
        else {
            const double f = double(m - a.minute) / double(b.minute - a.minute);
            const double wa = walk[size_t(a.minute)], wb = walk[size_t(b.minute)];
            y = std::log(a.price) + f * (std::log(b.price) - std::log(a.price)) + (walk[size_t(m)] - wa) - f * (wb - wa);
            y = folded(y, logLow, logHigh);
        }
        double shown = anchored ? (m == a.minute ? a.price : b.price) : std::clamp(price(std::exp(y)), p.low, p.high);
        if (!anchored && !out.empty() && shown == out.back()) {
            const double tick = tickOf(shown);
            const double step = y >= before ? tick : -tick;
            double moved = price(shown + step);
            if (moved > p.high || moved < p.low) moved = price(shown - step);
            if (moved <= p.high && moved >= p.low) shown = moved;
        }
        out.push_back(shown);
        before = y;
    }
    return out;
}

// The day's volume traded up to the end of minute m.
long long volumeUpTo(const Instrument& in, long t, const DayPlan& p, int m)
{
    if (p.volume == 0) return 0;
    if (m >= kMinutes - 1) return p.volume;
    double done = 0, all = 0;
    for (int i = 0; i < kMinutes; ++i) {
        const double w = 0.5 + unit(hashOf(in.hash, t * 2048 + i, kWeight));
        all += w;
        if (i <= m) done += w;
    }
    return (long long)(double(p.volume) * done / all);
}

std::string upperTrimmed(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    std::string out = s.substr(a, b - a);
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::tm localNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

CivilDay dayOf(const std::tm& at)
{
    // Through the day count, so that a clock's day out of its month still names a day.
    return civilFromDays(daysFromCivil({at.tm_year + 1900, at.tm_mon + 1, 1}) + at.tm_mday - 1);
}

} // namespace

// ---------------------------------------------------------------- days

int dayOfWeek(const CivilDay& d)
{
    const long k = daysFromCivil(d) + 3;   // 1970-01-01 was a Thursday
    return int(k - floorDiv(k, 7) * 7) + 1;
}

CivilDay addDays(const CivilDay& d, long n) { return civilFromDays(daysFromCivil(d) + n); }

CivilDay lastWeekday(const CivilDay& d)
{
    const int w = dayOfWeek(d);
    return w <= 5 ? d : addDays(d, 5 - w);
}

CivilDay previousWeekday(const CivilDay& d) { return weekdayOf(tradingIndex(lastWeekday(d)) - (dayOfWeek(d) <= 5 ? 1 : 0)); }

// ---------------------------------------------------------------- symbols

std::string marketKey(const std::string& requested)
{
    const std::string s = upperTrimmed(requested);
    if (s.empty()) return s;
    const pollwright::IndexSymbol* ix = pollwright::indexByRequestSymbol(s);
    if (!ix) ix = pollwright::indexByLineSymbol(s);
    if (!ix) ix = pollwright::indexByHistorySymbol(s);
    if (!ix)
        for (const auto& i : pollwright::kIndexSymbols)
            if (!i.pageMarker.empty() && i.pageMarker == s) ix = &i;
    if (ix) return std::string(ix->historySymbol);
    if (s.size() > 2 && s.compare(0, 2, "A.") == 0) return s.substr(2) + ".AX";
    if (endsWith(s, ".OB") && s.size() > 3) return s.substr(0, s.size() - 3);
    return s;
}

bool isIndexKey(const std::string& key) { return indexLevel(key) != nullptr; }

// ---------------------------------------------------------------- prices

MarketQuote quoteAt(const std::string& symbol, const std::tm& at)
{
    MarketQuote q;
    q.key = marketKey(symbol);
    const CivilDay today = dayOf(at);
    int minute = std::clamp(at.tm_hour * 60 + at.tm_min, 0, kMinutes - 1);
    q.day = lastWeekday(today);
    if (!(q.day == today)) minute = kMinutes - 1;   // the weekend: Friday's last
    q.hour = minute / 60;
    q.minute = minute % 60;

    const Instrument in(q.key);
    q.index = in.index;
    const long t = tradingIndex(q.day);
    const DayPlan p = planOf(in, t);
    const std::vector<double> path = minutePrices(in, t, p, minute);
    q.previousClose = p.previous;
    q.open = p.open;
    q.last = path.back();
    q.high = *std::max_element(path.begin(), path.end());
    q.low = *std::min_element(path.begin(), path.end());
    q.volume = volumeUpTo(in, t, p, minute);
    return q;
}

std::vector<DailyQuote> dailyQuotes(const std::string& symbol, const CivilDay& first, const CivilDay& last)
{
    const Instrument in(marketKey(symbol));
    const long t0 = tradingIndex(lastWeekday(first)) + (dayOfWeek(first) <= 5 ? 0 : 1);
    const long t1 = tradingIndex(lastWeekday(last));
    std::vector<DailyQuote> out;
    if (t1 < t0) return out;
    const std::vector<double> closes = DailyPath(in).closes(t0 - 1, t1);
    out.reserve(size_t(t1 - t0 + 1));
    for (long t = t0; t <= t1; ++t) {
        const DayPlan p = dayPlan(in, t, closes[size_t(t - t0)], closes[size_t(t - t0 + 1)]);
        out.push_back({weekdayOf(t), p.open, p.high, p.low, p.close, p.volume});
    }
    return out;
}

std::vector<double> intradayPrices(const std::string& symbol, const CivilDay& day, int upToMinute)
{
    const Instrument in(marketKey(symbol));
    const long t = tradingIndex(lastWeekday(day));
    return minutePrices(in, t, planOf(in, t), std::clamp(upToMinute, 0, kMinutes - 1));
}

// ---------------------------------------------------------------- the market

DemoMarket::DemoMarket() : now_(localNow) {}

void DemoMarket::setDatabase(std::string path) { database_ = std::move(path); }

void DemoMarket::setClock(std::function<std::tm()> now) { now_ = std::move(now); }

std::tm DemoMarket::now() const { return now_(); }

bool DemoMarket::knows(const std::string& symbol) const
{
    const std::string key = marketKey(symbol);
    if (key.empty() || key.compare(0, 2, "S.") == 0) return false;
    if (isIndexKey(key)) return true;
    for (const DemoSymbol& s : kDemoSymbols)
        if (key == marketKey(s.quoted)) return true;
    if (key == "NOOPT") return true;
    if (key.size() == 5 && key.compare(0, 2, "DM") == 0 && std::isdigit(static_cast<unsigned char>(key[2]))
        && std::isdigit(static_cast<unsigned char>(key[3])) && std::isdigit(static_cast<unsigned char>(key[4]))) {
        const int n = std::atoi(key.c_str() + 2);
        if (n >= 1 && n <= kDemoMarketCompanies) return true;
    }
    return listedInDatabase(key, upperTrimmed(symbol));
}

bool DemoMarket::listedInDatabase(const std::string& key, const std::string& asked) const
{
    if (database_.empty()) return false;
    // The forms the database keeps: the symbol as asked, the market's key, and an ASX
    // key in its "A." form.
    std::string forms[3] = {asked, key, key};
    if (endsWith(key, ".AX")) forms[2] = "A." + key.substr(0, key.size() - 3);
    // A connection for each question: the demo's program may compact or replace the
    // file meanwhile.
    sqlite3* db = nullptr;
    bool found = false;
    if (sqlite3_open_v2(database_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT 1 FROM Symbol WHERE Ticker_symbol IN (?1, ?2, ?3) "
                               "UNION ALL SELECT 1 FROM Watch WHERE Ticker_symbol IN (?1, ?2, ?3) LIMIT 1",
                               -1, &st, nullptr)
            == SQLITE_OK) {
            for (int i = 0; i < 3; ++i) sqlite3_bind_text(st, i + 1, forms[i].c_str(), -1, SQLITE_TRANSIENT);
            found = sqlite3_step(st) == SQLITE_ROW;
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return found;
}

std::optional<MarketQuote> DemoMarket::quote(const std::string& symbol, const std::tm& at) const
{
    if (!knows(symbol)) return std::nullopt;
    return quoteAt(symbol, at);
}

} // namespace quotesim
