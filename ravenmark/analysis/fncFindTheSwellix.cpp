// The swing-cycle analysis: the count, the ordered read into the cache, the walk
// over the chosen symbols and the leg count of one symbol.
#include "ravenmark/analysis/fncFindTheSwellix.h"
#include "platform/Database.h"
#include "platform/Format.h"
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <chrono>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace rk {

namespace {

constexpr double kBandTolerance = 1e-9;

// The filter clause of each market box, in SwellixMarket order.
// "%" stands for the column's prefix: empty, or "+" where the read must not pick the
// market index (it would cost the read its ticker order, and a sort per slice).
constexpr const char* kMarketClauses[kSwellixMarketCount] = {
    "%Symbol.Market_symbol = 'AMEX'",
    "%Symbol.Market_symbol = 'OTC'",
    "%Symbol.Market_symbol = 'NASDAQ'",
    "%Symbol.Market_symbol = 'NYSE'",
    "%Symbol.Index_symbol = 'SP500'",
    "%Symbol.Market_symbol = 'ASX'",
    "%Symbol.Market_symbol = 'NEWZEALAND'",
    "%Symbol.Market_symbol = 'MONTREAL' or %Symbol.Market_symbol = 'VANCOUVER'",
    "%Symbol.Market_symbol = 'TORONTO'",
    "%Symbol.Market_symbol = 'LONDON'",
};

// The boxes in the order of the characters of `Find`.
constexpr SwellixMarket kFindOrder[kSwellixMarketCount] = {
    SwellixMarket::SP500, SwellixMarket::NYSE,    SwellixMarket::NASDAQ, SwellixMarket::AMEX,   SwellixMarket::OTC,
    SwellixMarket::ASX,   SwellixMarket::CDNX,    SwellixMarket::Toronto, SwellixMarket::London, SwellixMarket::NZ,
};

// Example: AMEX and NYSE ticked give "(Symbol.Market_symbol = 'AMEX' or Symbol.Market_symbol =
// 'NYSE')". With keepTickerOrder each column reads "+Symbol.Market_symbol", a unary plus that
// keeps SQLite from using an index for that term. The parentheses keep the or-terms together ahead
// of the AND clauses. No ticked box gives an empty text.
std::string marketFilter(const SwellixMarkets& m, bool keepTickerOrder = false)
{
    std::string f;
    for (int i = 0; i < kSwellixMarketCount; ++i) {
        if (!m[size_t(i)]) continue;
        f += f.empty() ? "(" : " or ";
        for (const char* c = kMarketClauses[i]; *c; ++c) {
            if (*c != '%') f += *c;
            else if (keepTickerOrder) f += '+';
        }
    }
    if (!f.empty()) f += ")";
    return f;
}

// Tickers compare as the database's key does: ASCII letters without case.
std::string foldTicker(const char* p, size_t n)
{
    std::string s(p, n);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string foldTicker(const QString& t)
{
    // Folds the UTF-8 bytes, the same form the load stores from sqlite3_column_text, so lookups by
    // QString meet the keys built there.
    const QByteArray u = t.toUtf8();
    return foldTicker(u.constData(), size_t(u.size()));
}

using Clock = std::chrono::steady_clock;

// The statements of one run, straight on the connection's engine handle.
class Statement {
public:
    Statement(sqlite3* h, const std::string& sql) : h_(h)
    {
        // A failed prepare throws from the constructor with the engine's message.
        if (sqlite3_prepare_v2(h_, sql.c_str(), int(sql.size()), &st_, nullptr) != SQLITE_OK) fail();
    }
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    void bind(int i, const QByteArray& text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as t.toUtf8() may die
        // right after the call. Bindings also survive a reset, which lets callers rebind only the
        // parameter that changes.
        if (sqlite3_bind_text(st_, i, text.constData(), int(text.size()), SQLITE_TRANSIENT) != SQLITE_OK) fail();
    }
    bool step()
    {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) fail();
        return false;
    }
    // Ends the statement's execution (and with it the read it holds open).
    void reset() { sqlite3_reset(st_); }
    sqlite3_stmt* get() const { return st_; }

private:
    // Takes the connection's message first, then resets the statement so it holds no read while
    // the DbError unwinds.
    [[noreturn]] void fail()
    {
        const QString text = QString::fromUtf8(sqlite3_errmsg(h_));
        if (st_) sqlite3_reset(st_);
        throw plat::DbError(plat::dbErrGeneric, text);
    }
    sqlite3* h_;
    sqlite3_stmt* st_ = nullptr;
};

// Back to Idle and the hourglass off however the run leaves.
struct RunScope {
    SwellixJob& job;
    const SwellixCallbacks& cb;
    bool busy = false;
    // Calls busy only on a change, so the explicit setBusy(false) before messages and the one in
    // the destructor never switch the hourglass twice.
    void setBusy(bool on)
    {
        if (busy == on) return;
        busy = on;
        if (cb.busy) cb.busy(on);
    }
    ~RunScope()
    {
        // Runs on every return and when a DbError leaves the run, so the job never stays in
        // Reading, Loading or Walking.
        setBusy(false);
        job.phase = SwellixPhase::Idle;
    }
};

// Yields by time: due() once yieldIntervalMs have passed since the last yield.
class Yielder {
public:
    explicit Yielder(const SwellixCallbacks& cb) : cb_(cb), last_(Clock::now()) {}
    bool due() const
    {
        // An interval of 0 or less makes every check due. The clock starts when the Yielder is
        // made, so the first yield comes one interval after the run starts.
        return cb_.yieldIntervalMs <= 0
               || Clock::now() - last_ >= std::chrono::milliseconds(cb_.yieldIntervalMs);
    }
    // Yields; true when a stop was asked meanwhile.
    bool yieldAndCheck()
    {
        if (cb_.yield) cb_.yield();
        last_ = Clock::now();
        return cb_.cancelRequested && cb_.cancelRequested();
    }

private:
    const SwellixCallbacks& cb_;
    Clock::time_point last_;
};

} // namespace

// ------------------------------------------------------------------ texts and parameters

QString SwellixLoadingStatus(int n, int count)
{
    return QStringLiteral("Loading ") + QString::number(n) + QStringLiteral(" of ") + QString::number(count);
}

QString SwellixSymbolStatus(const QString& ticker) { return QStringLiteral("Symbol: ") + ticker; }

QString SwellixNoDataMessage(const QString& sinceText)
{
    return QString::fromLatin1(kSwellixNoDataText) + sinceText + QStringLiteral(".");
}

bool AnyMarket(const SwellixMarkets& m)
{
    for (bool b : m)
        if (b) return true;
    return false;
}

QString SwellixFindText(const SwellixMarkets& m)
{
    QString s;
    // Example: NYSE and ASX ticked give "0100010000".
    for (SwellixMarket k : kFindOrder) s += marketFlag(m, k) ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

SwellixMarkets SwellixMarketsFromFind(const QString& find)
{
    SwellixMarkets m{};
    // Characters past the tenth are ignored, and any character other than "1" unticks its box.
    for (int i = 0; i < kSwellixMarketCount && i < find.size(); ++i)
        marketFlag(m, kFindOrder[i]) = find.at(i) == QLatin1Char('1');
    return m;
}

// ------------------------------------------------------------------ cache

void SwellixCache::clear()
{
    closes.clear();
    groups.clear();
    byTicker.clear();
    markets = {};
    since = through = QDate();
    // complete is cleared with the rest, so a rerun never walks a cleared or half-read cache.
    complete = false;
}

std::span<const double> SwellixCache::closesOf(const QString& ticker) const
{
    const auto it = byTicker.find(foldTicker(ticker));
    // A ticker of Symbol that no row filled, or any ticker after a clear, gives an empty span,
    // which counts as no legs.
    if (it == byTicker.end()) return {};
    const Group& g = groups[it->second];
    return std::span<const double>(closes.data() + g.begin, g.end - g.begin);
}

// ------------------------------------------------------------------ leg count

double CycleRatio(double move, double start)
{
    // A zero start would divide by zero, and a zero move has no size.
    if (move == 0 || start == 0) return 0;
    const double ratio = move / start;
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, ratio, std::chars_format::general, 15);
    *r.ptr = 0;
    const char* e = std::strchr(text, 'e');
    // Without an exponent the ratio comes back unchanged; for example 0.0001234, whose exponent of
    // -4 is still written plainly.
    if (!e) return ratio;
    const bool negative = e[1] == '-';
    const int exponent = std::abs(std::atoi(e + 2));
    const double p = std::pow(10.0, exponent);
    if (!negative) return ratio / p;
    r = std::to_chars(text, text + sizeof text, ratio * p, std::chars_format::general, 15);
    // Example: -1.2345e-06 times 1e6 is written "-1.2345", 7 characters. Keeping 7 - 6 = 1 of them
    // leaves "-", which reads as 0.
    const long keep = long(r.ptr - text) - exponent;
    if (keep <= 0) return 0;
    double cut = 0;
    // The rest is read by its leading number ("9." reads 9, "-" nothing).
    const char* first = text;
    const char* last = text + keep;
    const bool minus = *first == '-';
    if (minus) ++first;
    if (std::from_chars(first, last, cut, std::chars_format::fixed).ec != std::errc()) cut = 0;
    if (minus) cut = -cut;
    return cut / p;
}

SwellixCounts CountSymbolCycles(std::span<const double> closes, const SwellixBands& bands)
{
    // Down limits are negative. With the defaults a down leg counts from -0.02 to -0.04, and an up
    // leg from 0.05 to 0.08.
    const double upLow = bands.upPercent * 0.01, upHigh = bands.maxUpPercent * 0.01;
    const double downHigh = bands.downPercent * -0.01, downLow = bands.maxDownPercent * -0.01;
    enum class Direction { None, Up, Down } direction = Direction::None;
    SwellixCounts c;
    double move = 0, start = 0;
    const size_t n = closes.size();
    for (size_t i = 0; i < n; ++i) {
        const double close = closes[i];
        // A start of 0 (before the first close, or after a leg ended on a 0 close) is replaced by
        // the current close.
        if (start == 0) start = close;
        // Past the last close, next is 0. For positive closes, an up leg in progress therefore
        // ends there (close > 0), while a down leg does not (close < 0 is false).
        const double next = i + 1 < n ? closes[i + 1] : 0.0;
        if (direction == Direction::Up && close > next) {
            const double ratio = CycleRatio(move, start);
            if (ratio >= upLow - kBandTolerance && ratio <= upHigh + kBandTolerance) ++c.up;
            move = 0;
            start = close;
        } else if (direction == Direction::Down && close < next) {
            const double ratio = CycleRatio(move, start);
            if (ratio <= downHigh + kBandTolerance && ratio >= downLow - kBandTolerance) ++c.down;
            move = 0;
            start = close;
        }
        // Example with the default bands: closes 100, 106, 103 first build move 6 (Up). At 106
        // that leg ends with ratio 0.06, inside 0.05 to 0.08, so up becomes 1. Move -3 then turns
        // the direction Down, and at the last close that down leg is not judged.
        if (next != 0) move = (next + move) - close;
        // An equal next close leaves both move and direction unchanged, so the leg goes on.
        if (move != 0) direction = move > 0 ? Direction::Up : Direction::Down;
    }
    return c;
}

QString SwellixResultLine(const QString& ticker, const SwellixCounts& c)
{
    return ticker + QStringLiteral("\tUp: ") + QString::number(c.up) + QStringLiteral("\tDown: ")
           + QString::number(c.down);
}

// ------------------------------------------------------------------ results

QStringList SwellixResultRows(const QString& resultText)
{
    QStringList rows;
    qsizetype from = 0;
    // Example: "X|Y|" and "X|Y" both give X and Y, since the loop stops once from reaches the end.
    // "X||Y" keeps an empty middle row.
    while (from < resultText.size()) {
        const qsizetype bar = resultText.indexOf(QLatin1Char('|'), from);
        if (bar < 0) {
            rows << resultText.mid(from);
            break;
        }
        rows << resultText.mid(from, bar - from);
        from = bar + 1;
    }
    return rows;
}

QString SwellixRowTicker(const QString& row)
{
    const qsizetype tab = row.indexOf(QLatin1Char('\t'));
    // A row without a TAB gives the whole row, trimmed.
    return (tab < 0 ? row : row.left(tab)).trimmed();
}

// ------------------------------------------------------------------ the run

std::string SwellixLoadStatement(const SwellixMarkets& m)
{
    // Symbol first, by its key from the resume ticker on, then each ticker's rows by
    // the (ticker, day) key: rows come in ticker and day order without a sort.
    return "SELECT Symbol.Ticker_symbol, Detail.Close FROM Symbol CROSS JOIN Detail "
           "ON Detail.Ticker_symbol = Symbol.Ticker_symbol WHERE " + marketFilter(m, true) +
           " AND Detail.Transaction_date >= ?1 AND Detail.Transaction_date < ?2"
           " AND Symbol.Ticker_symbol >= ?3"
           " ORDER BY Symbol.Ticker_symbol, Detail.Transaction_date";
}

SwellixRunResult AnalyzeMarkets(plat::Database& db, const SwellixParams& params, SwellixJob& job,
                                const SwellixCallbacks& cb, const QDate& today, int rowCap)
{
    SwellixRunResult out;
    // Refuses a second call made by an event during a yield: the phase stays Reading, Loading or
    // Walking until RunScope puts it back.
    if (job.phase != SwellixPhase::Idle) {
        out.outcome = SwellixOutcome::AlreadyRunning;
        return out;
    }
    if (!AnyMarket(params.markets)) {
        out.outcome = SwellixOutcome::NoMarket;
        return out;
    }
    // Made after both early returns, so those leave the phase and the hourglass alone.
    RunScope scope{job, cb};
    auto status = [&](const QString& s) {
        if (cb.status) cb.status(s);
    };
    auto message = [&](const QString& text) {
        out.message = text;
        if (cb.message) cb.message(text);
    };

    const QDate since = params.since;
    // A through date after today becomes today. When either date is invalid, the through date is
    // kept as asked.
    const QDate through = params.through.isValid() && today.isValid() && params.through > today ? today : params.through;
    out.range = {since, through};
    // This filter has no "+" prefix, so the symbol read leaves SQLite free to pick the market
    // index; its own ORDER BY sorts the result.
    const std::string filter = marketFilter(params.markets);
    sqlite3* h = db.raw().getHandle();
    Yielder yielder(cb);

    // The symbols of the walk, in ticker order (read before any yield).
    auto readSymbols = [&] {
        std::vector<QString> symbols;
        Statement s(h, "SELECT Ticker_symbol FROM Symbol WHERE " + filter + " ORDER BY Ticker_symbol");
        while (s.step()) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
            symbols.push_back(QString::fromUtf8(p, sqlite3_column_bytes(s.get(), 0)));
        }
        return symbols;
    };

    SwellixCache& cache = job.cache;
    // Compared with the capped through date, so when today has moved on and capped a different
    // through date, the run reads afresh.
    const bool useCache = job.rerun && cache.complete && cache.markets == params.markets && cache.since == since
                          && cache.through == through;
    std::vector<QString> symbols;

    if (!useCache) {
        job.phase = SwellixPhase::Reading;
        status(QString::fromLatin1(kSwellixStatusPreparing));
        scope.setBusy(true);
        // Cleared before the range check, so NoData leaves an empty, incomplete cache.
        cache.clear();
        status(QString::fromLatin1(kSwellixStatusReading));
        const QString sinceText =
                params.sinceText.isEmpty() ? plat::formatDate(since, QStringLiteral("dd mmm yyyy")) : params.sinceText;
        if (!since.isValid() || !through.isValid() || through < since) {
            // The hourglass goes off before the message box, so it is not shown while the box
            // waits.
            scope.setBusy(false);
            message(SwellixNoDataMessage(sinceText));
            status(QString());
            out.outcome = SwellixOutcome::NoData;
            return out;
        }
        const QByteArray from = plat::isoDate(since).toUtf8();
        const QByteArray upTo = plat::isoDate(through.addDays(1)).toUtf8();   // up to the end of the last day
        // The cache is stamped before reading, but complete stays false until the whole pass ends,
        // so a rerun never walks a cancelled or failed read.
        cache.markets = params.markets;
        cache.since = since;
        cache.through = through;
        symbols = readSymbols();

        // Count, one symbol's range of the (ticker, day) key at a time, stopping past the cap.
        qint64 count = 0;
        {
            Statement c(h, "SELECT count(*) FROM Detail WHERE Ticker_symbol = ?1 AND Transaction_date >= ?2 "
                           "AND Transaction_date < ?3");
            // The day bounds are bound once. Each ticker rebinds only ?1, and reset keeps the
            // other bindings.
            c.bind(2, from);
            c.bind(3, upTo);
            for (const QString& t : symbols) {
                c.bind(1, t.toUtf8());
                if (c.step()) count += sqlite3_column_int64(c.get(), 0);
                // Resetting ends each count before a possible yield, so no read is open while
                // events run.
                c.reset();
                // Stops once past the cap; the count is then only known to exceed it.
                if (count > rowCap) break;
                // A stop during counting returns without a message, and job.rerun keeps its value.
                if (yielder.due() && yielder.yieldAndCheck()) {
                    out.outcome = SwellixOutcome::CancelledDuringLoad;
                    return out;
                }
            }
        }
        // Example: with rowCap 499999, a count of 600000 reports 500000.
        out.rowsCounted = int(std::min<qint64>(count, qint64(rowCap) + 1));
        scope.setBusy(false);
        if (count == 0) {
            message(SwellixNoDataMessage(sinceText));
            status(QString());
            out.outcome = SwellixOutcome::NoData;
            return out;
        }
        status(QString());
        auto tooMany = [&] {
            cache.clear();
            message(QString::fromLatin1(kSwellixTooManyText));
            out.outcome = SwellixOutcome::TooMany;
            job.rerun = false;
            return out;
        };
        if (count > rowCap) return tooMany();

        // Load: ticker and close of every row in (ticker, day) order. The statement is
        // run afresh from the ticker where the last slice stopped, so a yield always
        // falls between two tickers with nothing of the read left open.
        job.phase = SwellixPhase::Loading;
        const int total = int(count);
        // Reserved to the counted rows; rows added since the count are caught below.
        cache.closes.reserve(size_t(total));
        Statement s(h, SwellixLoadStatement(params.markets));
        s.bind(1, from);
        s.bind(2, upTo);
        // Every ticker compares at least "", so the first slice starts at the first ticker.
        s.bind(3, QByteArray(""));
        sqlite3_stmt* st = s.get();
        std::string ticker;   // the ticker of the group being filled, as stored
        bool yieldAtNextTicker = false;
        unsigned sinceCheck = 0;
        uint32_t n = 0;
        while (s.step()) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            const size_t tb = size_t(sqlite3_column_bytes(st, 0));
            // A ticker that differs in any byte from the group being filled either starts a new
            // group or, when a yield is pending, ends the slice.
            if (tb != ticker.size() || std::memcmp(t, ticker.data(), tb) != 0) {
                if (yieldAtNextTicker) {
                    const QByteArray resume(t, qsizetype(tb));
                    // The statement is reset before yielding so nothing of the read stays open.
                    // ticker still holds the old value, so the repeated first row is again seen as
                    // new and opens its group then.
                    s.reset();
                    if (yielder.yieldAndCheck()) {
                        out.outcome = SwellixOutcome::CancelledDuringLoad;
                        return out;
                    }
                    s.bind(3, resume);
                    yieldAtNextTicker = false;
                    continue;   // the row comes again as the slice's first
                }
                ticker.assign(t, tb);
                // Groups are keyed by the folded ticker, and the walk finds them through closesOf
                // using the ticker as Symbol holds it.
                cache.byTicker[foldTicker(t, tb)] = uint32_t(cache.groups.size());
                cache.groups.push_back({n, n});
            }
            // Checked before storing, so at most rowCap closes are ever stored. The statement is
            // reset before tooMany clears the cache.
            if (n >= uint32_t(rowCap)) {   // rows added since the count
                s.reset();
                return tooMany();
            }
            if (n % 100 == 0) status(SwellixLoadingStatus(int(n), total));
            cache.closes.push_back(sqlite3_column_double(st, 1));   // NULL reads 0
            cache.groups.back().end = ++n;
            // With a positive interval the clock is read only every 256th row, when (++sinceCheck
            // & 255) == 0 at 256, 512 and so on. Once due, the flag holds until the next ticker,
            // where the slice ends.
            if (cb.yieldIntervalMs <= 0 || (++sinceCheck & 255) == 0) yieldAtNextTicker = yieldAtNextTicker || yielder.due();
        }
        cache.complete = true;
        status(QString());
    } else {
        out.walkedCache = true;
        // A rerun reads the symbols anew, so a symbol added to Symbol since the read has no group
        // and counts no legs.
        symbols = readSymbols();
    }

    // Walk the symbols in ticker order, each over its own closes.
    job.phase = SwellixPhase::Walking;
    for (const QString& t : symbols) {
        status(SwellixSymbolStatus(t));
        // The check comes before each symbol, so a stop keeps the result text of the symbols
        // already counted.
        if (yielder.due() && yielder.yieldAndCheck()) {
            out.outcome = SwellixOutcome::CancelledDuringWalk;
            job.rerun = false;
            return out;
        }
        const SwellixCounts c = CountSymbolCycles(cache.closesOf(t), params.bands);
        ++out.symbolsCounted;
        // cycles is a double: with 4.5, a symbol needs 5 up legs and 5 down legs.
        if (SwellixQualifies(c, params.cycles)) out.resultText += SwellixResultLine(t, c) + QLatin1Char('|');
    }
    status(QString());
    job.rerun = false;
    out.outcome = SwellixOutcome::Completed;
    return out;
}

} // namespace rk
