// The charts on a large database: 5 M end-of-day rows in Detail (2,000 tickers x
// 2,520 trading days, ten years) and 5 M polls in WatchHistory (58 symbols polled
// every minute for 60 days), built once per run in a temporary folder. Every phase
// runs several rounds and prints min and median beside its floor, measured in the
// same run on the program's connection with its pragmas:
//  - read: ReadHistoricalChart for one ticker's ten years (2,520 points),
//    BuildIntradayChart for one symbol's day of one-minute polls (1,440 points) and
//    IntradayDays (the day box: one look-up per day), each beside the bare read of
//    the same statements through the C API, stepped to the end, the values kept in
//    flat arrays. Target: ours within 1.5x the bare read.
//  - paint: the floor of the drawing, a bare QChartView (one QLineSeries filled
//    with replace(), a QValueAxis, a QCategoryAxis holding the labelled positions)
//    of the same points, from its making until its viewport has painted once
//    (fill and paint apart), and the same view refilled with another ticker or day
//    until it has painted again.
//  - window: rk::OpenChartWindow from the call until the first paint of the chart
//    window's QChartView viewport (the run's first, cold window apart), then
//    another symbol (typed into the symbol box, Enter) or the next day (the day
//    box) until the viewport has painted again; beside the floor of the same round:
//    the bare read of what the window reads (for an intraday chart also the day
//    box's look-ups and the watched symbols) plus the bare view's fill and paint.
//    Targets: within 2x that floor, first paint within 80 ms, a redraw within 30 ms.
//    Without a chart window in the build this phase says "window: not built".
//  - cold: the run's first chart window, each round in a fresh process (the bench
//    starts itself again): the program started as a user starts it (its main window
//    with the watch window, on this database), then the chart window opened from the
//    watch grid or the first index button, from the call until its first paint;
//    without the warm-up the main window has done at idle (as the program was) and
//    with it (as it is); warm pages, as in the other phases (the window's rows read
//    once before on the program's connection). Beside the warm window of the same run
//    (the window phase) and beside the floor in a fresh process of its own: the same
//    program start and pages, then the bare read and the bare view's fill and paint.
//    Target: first paint within 80 ms.
//   bench_chart [detail tickers=2000] [rounds=15]
// Offscreen by default. On a virtual X server:
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/chart/bench_chart
#include "ravenmark/Registry.h"
#include "ravenmark/analysis/ChartRequest.h"
#include "ravenmark/analysis/fncUpdateGraph.h"
#include "ravenmark/analysis/fncUpdateIntradayGraph.h"
#include "ravenmark/analysis/frmGraph.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/frmGlimmerbay.h"
#include "ravenmark/shell/subMain.h"
#include "platform/Database.h"
#include "platform/Forms.h"
#include "platform/Format.h"
#include "platform/Settings.h"
#include "platform/TwipsFace.h"
#include "bench/BenchApp.h"
#include "bench/BenchStats.h"
#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLineSeries>
#include <QProcess>
#include <QTemporaryDir>
#include <QValueAxis>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using bench::median;
using bench::minimum;

constexpr int kTradingDays = 2520;   // ten years of trading days
constexpr int kPollDays = 60;
constexpr int kPollsPerDay = 1440;   // one a minute, all day
constexpr int kChartWidth = 585, kChartHeight = 353;   // the chart window's chart, in pixels
const QDate kLastPollDay(2026, 5, 29);

// The statements of the chart data, as the program runs them.
const char* const kHistorySql = "SELECT Transaction_date, Close FROM Detail WHERE Ticker_symbol = ?1 "
                                "ORDER BY Transaction_date";
const char* const kDaySql = "SELECT Current_price, Date_time FROM WatchHistory "
                            "WHERE Ticker_symbol = ?1 AND Date_time >= ?2 AND Date_time < ?3 "
                            "ORDER BY Date_time, rowid";
const char* const kWatchedSql = "SELECT 1 FROM Watch WHERE Ticker_symbol = ? COLLATE BINARY";
const char* const kDayBoxSql = "SELECT Date_time FROM WatchHistory WHERE Date_time < ? ORDER BY Date_time DESC LIMIT 1";
const char* const kSymbolBoxSql = "SELECT Ticker_symbol FROM Watch";

QByteArray detailTicker(int i) { return QStringLiteral("T%1").arg(i, 4, 10, QChar('0')).toLatin1(); }
// The first polled symbol is the index the first intraday button charts in the U.S. view.
QByteArray polledSymbol(int i) { return i == 0 ? QByteArray("^DJI") : QStringLiteral("P%1").arg(i, 2, 10, QChar('0')).toLatin1(); }
QByteArray isoDay(const QDate& d) { return plat::isoDate(d).toLatin1(); }

// A small fast generator: the data is the same in every run.
struct Rng {
    quint64 s = 0x9e3779b97f4a7c15ull;
    double unit()   // [0, 1)
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return double(s >> 11) / double(1ull << 53);
    }
    double step(double size) { return 1 + size * (2 * unit() - 1); }
};

double cents(double v) { return std::round(v * 100) / 100; }

bool check(sqlite3* c, int rc, int want)
{
    if (rc == want) return true;
    std::fprintf(stderr, "build: %s\n", sqlite3_errmsg(c));
    return false;
}

struct BuiltData {
    int tickers = 0, polled = 0;
    qint64 detailRows = 0, pollRows = 0;
};

// The database: the pristine one with `tickers` tickers of ten years' daily rows
// (written day by day, as the daily loads leave them), `polled` symbols polled every
// minute for 60 days (written poll by poll), and the watch list (the first 40
// tickers and the polled symbols but the index).
bool buildDatabase(const QString& path, int tickers, int polled, BuiltData& out)
{
    if (!QFile::copy(GLB_PRISTINE_DB, path)) {
        std::fprintf(stderr, "cannot copy %s\n", GLB_PRISTINE_DB);
        return false;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QElapsedTimer timer;
    timer.start();
    auto db = plat::Database::open(path);
    sqlite3* c = db->raw().getHandle();
    sqlite3_exec(c, "PRAGMA cache_size = -524288", nullptr, nullptr, nullptr);
    plat::Transaction t(*db);
    auto prepare = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(c, sql, -1, &st, nullptr) != SQLITE_OK) std::fprintf(stderr, "build: %s\n", sqlite3_errmsg(c));
        return st;
    };
    sqlite3_stmt* sym = prepare("INSERT INTO Symbol VALUES (?1, 'Bench company', 'NYSE', 'NONE')");
    sqlite3_stmt* watch = prepare("INSERT INTO Watch (Ticker_symbol, Watch_low, Current_price, Watch_disabled, Watch_high, "
                                  "Email, Watch_volume) VALUES (?1, 0, 0, 0, 9999, 0, 999999999)");
    sqlite3_stmt* detail = prepare("INSERT INTO Detail VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    sqlite3_stmt* poll = prepare("INSERT INTO WatchHistory VALUES (?1, 0, ?2, 0, 9999, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                                 "?12, 0, 999999999)");
    if (!sym || !watch || !detail || !poll) return false;
    std::vector<QByteArray> names, polledNames;
    for (int s = 0; s < tickers; ++s) names.push_back(detailTicker(s));
    for (int s = 0; s < polled; ++s) polledNames.push_back(polledSymbol(s));
    bool ok = true;
    for (const QByteArray& n : names) {
        sqlite3_bind_text(sym, 1, n.constData(), -1, SQLITE_STATIC);
        ok = ok && check(c, sqlite3_step(sym), SQLITE_DONE);
        sqlite3_reset(sym);
    }
    std::vector<QByteArray> watched(names.begin(), names.begin() + std::min(tickers, 40));
    watched.insert(watched.end(), polledNames.begin() + 1, polledNames.end());
    for (const QByteArray& n : watched) {
        sqlite3_bind_text(watch, 1, n.constData(), -1, SQLITE_STATIC);
        ok = ok && check(c, sqlite3_step(watch), SQLITE_DONE);
        sqlite3_reset(watch);
    }

    // Ten years of trading days up to the last weekday before the polls.
    std::vector<QDate> days;
    for (QDate d = kLastPollDay.addDays(-kPollDays); int(days.size()) < kTradingDays; d = d.addDays(-1))
        if (d.dayOfWeek() <= 5) days.push_back(d);
    std::reverse(days.begin(), days.end());
    Rng rng;
    std::vector<double> close(static_cast<size_t>(tickers));
    for (int s = 0; s < tickers; ++s) close[size_t(s)] = 5 + 200 * rng.unit();
    for (const QDate& d : days) {
        const QByteArray day = isoDay(d);
        for (int s = 0; s < tickers && ok; ++s) {
            const double open = cents(close[size_t(s)] * rng.step(0.005));
            const double c1 = std::max(0.01, cents(open * rng.step(0.02)));
            const double high = cents(std::max(open, c1) * rng.step(0.005) + 0.01);
            const double low = std::max(0.01, cents(std::min(open, c1) * (1 - 0.01 * rng.unit())));
            close[size_t(s)] = c1;
            sqlite3_bind_text(detail, 1, names[size_t(s)].constData(), -1, SQLITE_STATIC);
            sqlite3_bind_text(detail, 2, day.constData(), -1, SQLITE_STATIC);
            sqlite3_bind_double(detail, 3, high);
            sqlite3_bind_double(detail, 4, low);
            sqlite3_bind_double(detail, 5, open);
            sqlite3_bind_double(detail, 6, c1);
            sqlite3_bind_double(detail, 7, std::floor(100000 + 900000 * rng.unit()));
            ok = check(c, sqlite3_step(detail), SQLITE_DONE);
            sqlite3_reset(detail);
            ++out.detailRows;
        }
    }

    // The polls: every symbol once a minute, in time order.
    const size_t np = static_cast<size_t>(polled);
    std::vector<double> price(np), open(np), high(np), low(np);
    for (int s = 0; s < polled; ++s) price[size_t(s)] = s == 0 ? 30000 : 5 + 200 * rng.unit();
    for (QDate d = kLastPollDay.addDays(1 - kPollDays); d <= kLastPollDay && ok; d = d.addDays(1)) {
        const QByteArray day = isoDay(d);
        for (int s = 0; s < polled; ++s) open[size_t(s)] = high[size_t(s)] = low[size_t(s)] = price[size_t(s)];
        for (int m = 0; m < kPollsPerDay && ok; ++m) {
            char when[32];
            std::snprintf(when, sizeof when, "%s %02d:%02d:00", day.constData(), m / 60, m % 60);
            for (int s = 0; s < polled && ok; ++s) {
                const size_t i = size_t(s);
                const double before = price[i];
                price[i] = std::max(0.01, cents(before * rng.step(0.002)));
                high[i] = std::max(high[i], price[i]);
                low[i] = std::min(low[i], price[i]);
                const double change = price[i] - open[i];
                char pct[32];
                std::snprintf(pct, sizeof pct, "%+.2f%%", 100 * change / open[i]);
                sqlite3_bind_text(poll, 1, polledNames[i].constData(), -1, SQLITE_STATIC);
                sqlite3_bind_double(poll, 2, price[i]);
                sqlite3_bind_text(poll, 3, when, -1, SQLITE_STATIC);
                sqlite3_bind_double(poll, 4, cents(change));
                sqlite3_bind_double(poll, 5, open[i]);
                sqlite3_bind_double(poll, 6, high[i]);
                sqlite3_bind_double(poll, 7, low[i]);
                sqlite3_bind_double(poll, 8, s == 0 ? 0.0 : double(1000 * (m + 1)));
                sqlite3_bind_double(poll, 9, cents(price[i] - 0.01));
                sqlite3_bind_double(poll, 10, cents(price[i] + 0.01));
                sqlite3_bind_text(poll, 11, price[i] >= before ? "+" : "-", -1, SQLITE_STATIC);
                sqlite3_bind_text(poll, 12, pct, -1, SQLITE_TRANSIENT);
                ok = check(c, sqlite3_step(poll), SQLITE_DONE);
                sqlite3_reset(poll);
                ++out.pollRows;
            }
        }
    }
    for (sqlite3_stmt* st : {sym, watch, detail, poll}) sqlite3_finalize(st);
    if (!ok) return false;
    t.commit();
    db->execute("PRAGMA wal_checkpoint(TRUNCATE)");
    db->close();
    out.tickers = tickers;
    out.polled = polled;
    std::printf("database: %lld Detail rows (%d tickers x %d days), %lld WatchHistory rows (%d symbols x %d polls x %d "
                "days), %.0f MB, built in %.1f s\n",
                (long long)out.detailRows, tickers, kTradingDays, (long long)out.pollRows, polled, kPollsPerDay,
                kPollDays, QFileInfo(path).size() / 1e6, timer.nsecsElapsed() / 1e9);
    return true;
}

// What the bare read keeps of a chart's rows: each value and its stored date or time
// text, in flat arrays.
struct BareRows {
    std::vector<double> values;
    std::vector<std::array<char, 20>> texts;
    void clear()
    {
        values.clear();
        texts.clear();
    }
};

// One statement through the C API, stepped to the end: parameters bound as text,
// column `value` and column `text` of every row kept.
int bareRead(sqlite3* h, const char* sql, std::initializer_list<const char*> params, int value, int text, BareRows& out)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK) return -1;
    int i = 0;
    for (const char* p : params) sqlite3_bind_text(st, ++i, p, -1, SQLITE_TRANSIENT);
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        out.values.push_back(sqlite3_column_double(st, value));
        std::array<char, 20> t{};
        if (const unsigned char* p = sqlite3_column_text(st, text))
            std::memcpy(t.data(), p, size_t(std::min(sqlite3_column_bytes(st, text), 19)));
        out.texts.push_back(t);
        ++rows;
    }
    sqlite3_finalize(st);
    return rows;
}

// The day box's look-ups through the C API: the newest poll before the day last
// found, one look-up per day. The days found.
int bareDayBox(sqlite3* h)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, kDayBoxSql, -1, &st, nullptr) != SQLITE_OK) return -1;
    char before[11] = "A";
    int days = 0;
    for (;;) {
        sqlite3_bind_text(st, 1, before, -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_ROW) break;
        const unsigned char* p = sqlite3_column_text(st, 0);
        if (!p || sqlite3_column_bytes(st, 0) < 10) break;
        std::memcpy(before, p, 10);
        before[10] = 0;
        ++days;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return days;
}

// The watched symbols, as the symbol box reads them.
int bareSymbolBox(sqlite3* h) { return bench::readRows(h, kSymbolBoxSql); }

// The bare reads of one chart: a ticker's history, or a symbol's day (the watch
// check and the day's polls).
int bareHistory(sqlite3* h, const QByteArray& ticker, BareRows& out)
{
    out.clear();
    return bareRead(h, kHistorySql, {ticker.constData()}, 1, 0, out);
}
int bareDay(sqlite3* h, const QByteArray& symbol, const QDate& day, BareRows& out)
{
    out.clear();
    bench::readRows(h, kWatchedSql, symbol.constData());
    return bareRead(h, kDaySql, {symbol.constData(), isoDay(day).constData(), isoDay(day.addDays(1)).constData()}, 0, 1,
                    out);
}

double msSince(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// The paints of every chart view's viewport, counted by viewport, application wide (a
// window may paint before its opener returns).
struct ChartPaints : QObject {
    QHash<QObject*, int> paints;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            if (auto* w = qobject_cast<QWidget*>(o))
                if (auto* v = qobject_cast<QChartView*>(w->parentWidget()); v && v->viewport() == w) ++paints[o];
        return false;
    }
    int of(QChartView* v) const { return v ? paints.value(v->viewport()) : 0; }
    int total() const
    {
        int n = 0;
        for (int p : paints) n += p;
        return n;
    }
};
ChartPaints* gPaints = nullptr;

// Runs events until `done`, at most `limitMs` (10 s).
template <class F> bool runUntil(F done, int limitMs = 10000)
{
    QElapsedTimer deadline;
    deadline.start();
    while (!done() && deadline.elapsed() < limitMs) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// The floor's chart view.
struct BareChart {
    std::unique_ptr<QChartView> view;
    QLineSeries* series = nullptr;
    QValueAxis* y = nullptr;
    QCategoryAxis* x = nullptr;

    BareChart()
    {
        auto* chart = new QChart;
        chart->legend()->hide();
        series = new QLineSeries;
        chart->addSeries(series);
        x = new QCategoryAxis;
        x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        y = new QValueAxis;
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(x);
        series->attachAxis(y);
        view = std::make_unique<QChartView>(chart);
        view->resize(kChartWidth, kChartHeight);
    }
    // The points, the labels of every (n / 10)-th row and the value range.
    void fill(const BareRows& rows, const QString& title, int textFrom, int textLength)
    {
        const int n = int(rows.values.size());
        QList<QPointF> points;
        points.reserve(n);
        double lo = n ? rows.values[0] : 0, hi = lo;
        for (int i = 0; i < n; ++i) {
            const double v = rows.values[size_t(i)];
            points.append(QPointF(i, v));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        series->replace(points);
        for (const QString& label : x->categoriesLabels()) x->remove(label);
        const int step = n < 10 ? 1 : n / 10;
        for (int i = 0; i < n; i += step)
            x->append(QString::fromLatin1(rows.texts[size_t(i)].data() + textFrom, textLength), i);
        x->setRange(0, std::max(1, n - 1));
        y->setRange(lo, hi);
        view->chart()->setTitle(title);
    }
};

struct Figures {
    std::vector<double> ours, floor, ratio;
    void add(double o, double f)
    {
        ours.push_back(o);
        floor.push_back(f);
        ratio.push_back(o / f);
    }
    void print(const char* what, const char* target) const
    {
        std::printf("  %-22s ours min %8.3f med %8.3f ms | floor min %8.3f med %8.3f ms | ratio min %5.2f med %5.2f  "
                    "(%s)\n",
                    what, minimum(ours), median(ours), minimum(floor), median(floor), minimum(ratio), median(ratio),
                    target);
    }
};

void printTimes(const char* what, const std::vector<double>& v, const char* note = "")
{
    std::printf("  %-22s min %8.3f med %8.3f ms %s\n", what, minimum(v), median(v), note);
}

struct Bench {
    sqlite3* h = nullptr;
    BuiltData data;
    int rounds = 15;

    QByteArray ticker(int round) const { return detailTicker((7 + 97 * round) % data.tickers); }
    QByteArray polled(int round) const { return polledSymbol(1 + round % (data.polled - 1)); }
    QDate pollDay(int round) const { return kLastPollDay.addDays(-(round % kPollDays)); }

    // The statements our reads run are the floor's.
    bool sameStatements()
    {
        std::set<std::string> ours;
        {
            bench::StatementLog log(h);
            rk::ReadHistoricalChart(*rk::gDB, ticker(0), std::nullopt, false, false);
            rk::BuildIntradayChart(*rk::gDB, polled(0), pollDay(0));
            rk::IntradayDays(*rk::gDB);
            ours = log.statements();
        }
        const std::set<std::string> floor{kHistorySql, kDaySql, kWatchedSql, kDayBoxSql};
        if (ours == floor) return true;
        std::fprintf(stderr, "our reads run other statements than the floor:\n");
        for (const std::string& s : ours) std::fprintf(stderr, "  ours:  %s\n", s.c_str());
        for (const std::string& s : floor) std::fprintf(stderr, "  floor: %s\n", s.c_str());
        return false;
    }

    bool readPhase()
    {
        Figures history, intraday, dayBox;
        BareRows rows;
        QElapsedTimer t;
        for (int r = 0; r < rounds; ++r) {
            const QByteArray tk = ticker(r), sym = polled(r);
            const QDate day = pollDay(r);
            // Both read warm pages: the rows once before either is timed.
            bareHistory(h, tk, rows);
            bareDay(h, sym, day, rows);
            double o[3] = {}, f[3] = {};
            size_t ourRows[3] = {}, floorRows[3] = {};
            auto runOurs = [&] {
                t.start();
                const rk::HistoricalChartData hc = rk::ReadHistoricalChart(*rk::gDB, QString::fromLatin1(tk), std::nullopt,
                                                                           false, false);
                o[0] = msSince(t);
                t.start();
                const rk::IntradayChart ic = rk::BuildIntradayChart(*rk::gDB, QString::fromLatin1(sym), day);
                o[1] = msSince(t);
                t.start();
                const std::vector<QDate> days = rk::IntradayDays(*rk::gDB);
                o[2] = msSince(t);
                ourRows[0] = hc.closes.size();
                ourRows[1] = ic.points.size();
                ourRows[2] = days.size();
            };
            auto runFloor = [&] {
                t.start();
                floorRows[0] = size_t(bareHistory(h, tk, rows));
                f[0] = msSince(t);
                t.start();
                floorRows[1] = size_t(bareDay(h, sym, day, rows));
                f[1] = msSince(t);
                t.start();
                floorRows[2] = size_t(bareDayBox(h));
                f[2] = msSince(t);
            };
            if (r % 2) {
                runFloor();
                runOurs();
            } else {
                runOurs();
                runFloor();
            }
            if (ourRows[0] != kTradingDays || ourRows[1] != kPollsPerDay || ourRows[2] != kPollDays
                || !std::equal(ourRows, ourRows + 3, floorRows)) {
                std::fprintf(stderr, "rows read: ours %zu %zu %zu, floor %zu %zu %zu\n", ourRows[0], ourRows[1],
                             ourRows[2], floorRows[0], floorRows[1], floorRows[2]);
                return false;
            }
            history.add(o[0], f[0]);
            intraday.add(o[1], f[1]);
            dayBox.add(o[2], f[2]);
        }
        std::printf("read (%d rounds, warm pages, program connection and pragmas; target ours <= 1.5x bare):\n", rounds);
        history.print("historical, 2,520 rows", "ReadHistoricalChart vs bare read");
        intraday.print("intraday, 1,440 rows", "BuildIntradayChart vs bare read");
        dayBox.print("day box, 60 days", "IntradayDays vs bare look-ups");
        return true;
    }

    // The floor of one chart: the bare read, then a new bare view filled and painted
    // once. `readMs`, `fillMs`, `paintMs` get the parts; the view is kept in `keep`.
    bool floorChart(bool intraday, int round, double& readMs, double& fillMs, double& paintMs,
                    std::unique_ptr<BareChart>& keep, bool withWindowReads)
    {
        BareRows rows;
        QElapsedTimer t;
        t.start();
        int n = 0;
        QString title;
        if (intraday) {
            if (withWindowReads) {
                bareSymbolBox(h);
                bareDayBox(h);
            }
            n = bareDay(h, "^DJI", pollDay(round), rows);
            title = "^DJI - " + plat::formatDate(pollDay(round), "mmm dd yyyy");
        } else {
            if (withWindowReads) bareSymbolBox(h);
            n = bareHistory(h, ticker(round), rows);
            title = QString::fromLatin1(ticker(round));
        }
        readMs = msSince(t);
        if (n != (intraday ? kPollsPerDay : kTradingDays)) return false;
        t.start();
        keep = std::make_unique<BareChart>();
        keep->fill(rows, title, intraday ? 11 : 0, intraday ? 8 : 10);
        fillMs = msSince(t);
        t.start();
        keep->view->show();
        if (!runUntil([&] { return gPaints->of(keep->view.get()) > 0; })) return false;
        paintMs = msSince(t);
        return true;
    }

    // The floor of a redraw: the bare read of the next ticker or day, the kept view
    // refilled and painted again.
    bool floorRedraw(bool intraday, int round, BareChart& chart, double& ms)
    {
        BareRows rows;
        QElapsedTimer t;
        const int before = gPaints->of(chart.view.get());
        t.start();
        if (intraday) {
            const QDate day = pollDay(round + 1);
            bareDay(h, "^DJI", day, rows);
            chart.fill(rows, "^DJI - " + plat::formatDate(day, "mmm dd yyyy"), 11, 8);
        } else {
            bareHistory(h, ticker(round + 1), rows);
            chart.fill(rows, QString::fromLatin1(ticker(round + 1)), 0, 10);
        }
        if (!runUntil([&] { return gPaints->of(chart.view.get()) > before; })) return false;
        ms = msSince(t);
        return true;
    }

    bool paintPhase()
    {
        std::printf("paint floor (%d rounds, a bare QChartView of %dx%d, one QLineSeries by replace(), QValueAxis, "
                    "QCategoryAxis):\n", rounds, kChartWidth, kChartHeight);
        for (bool intraday : {false, true}) {
            std::vector<double> read, fill, paint, total, redraw;
            for (int r = 0; r < rounds; ++r) {
                double rd = 0, fl = 0, pt = 0, re = 0;
                std::unique_ptr<BareChart> chart;
                if (!floorChart(intraday, r, rd, fl, pt, chart, false) || !floorRedraw(intraday, r, *chart, re)) {
                    std::fprintf(stderr, "the bare chart did not paint\n");
                    return false;
                }
                read.push_back(rd);
                fill.push_back(fl);
                paint.push_back(pt);
                total.push_back(rd + fl + pt);
                redraw.push_back(re);
            }
            std::printf(" %s:\n", intraday ? "intraday, 1,440 points" : "historical, 2,520 points");
            printTimes("bare read", read);
            printTimes("fill", fill, "(view, series, axes made and filled)");
            printTimes("paint", paint, "(shown until the viewport painted)");
            printTimes("read + fill + paint", total);
            printTimes("redraw", redraw, "(next ticker or day: bare read, refill, paint)");
        }
        return true;
    }

    rk::ChartRequest request(bool intraday, int round) const
    {
        rk::ChartRequest q;
        if (intraday) {
            q.mode = rk::ChartMode::Intraday;
            q.origin = rk::ChartOrigin::IndexButton;
            q.symbol = QStringLiteral("^DJI");
            q.indexSlot = 1;
            q.region = rk::Region::US;
            q.indexDateLabel = plat::formatDate(pollDay(round), "dd mmm yyyy") + " 16:00";
        } else {
            q.mode = rk::ChartMode::Historical;
            q.origin = rk::ChartOrigin::WatchGrid;
            q.symbol = QString::fromLatin1(ticker(round));
        }
        return q;
    }

    // Opens the chart window and waits for its chart's first paint. Null when there is
    // no chart window (or it did not paint: said).
    plat::Form* openWindow(bool intraday, int round, double& ms, QChartView*& view)
    {
        gPaints->paints.clear();
        QElapsedTimer t;
        t.start();
        plat::Form* w = rk::OpenChartWindow(request(intraday, round));
        if (!w) return nullptr;
        view = w->findChild<QChartView*>();
        if (!view) {
            std::fprintf(stderr, "the chart window holds no QChartView\n");
            return nullptr;
        }
        if (!runUntil([&] { return gPaints->of(view) > 0; })) {
            std::fprintf(stderr, "the chart window's chart did not paint\n");
            return nullptr;
        }
        ms = msSince(t);
        return w;
    }

    // Another ticker typed into the symbol box and Enter, or the next day in the day
    // box, until the chart has painted again; -1 when the window has no such box.
    double redrawWindow(plat::Form* w, QChartView* view, bool intraday, int round)
    {
        auto* box = w->findChild<QComboBox*>(intraday ? "cmbIntraday" : "cmbSymbols");
        if (!box || (!intraday && !box->lineEdit())) return -1;
        runUntil([] { return true; });
        const int before = gPaints->of(view);
        auto key = [](QWidget* to, int k) {
            QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
            QApplication::sendEvent(to, &press);
            QApplication::sendEvent(to, &release);
        };
        if (!intraday) box->lineEdit()->setText(QString::fromLatin1(ticker(round + 1)));
        QElapsedTimer t;
        t.start();
        if (intraday) key(box, Qt::Key_Down);
        else key(box->lineEdit(), Qt::Key_Return);
        if (!runUntil([&] { return gPaints->of(view) > before; })) return -1;
        return msSince(t);
    }

    void closeWindow(plat::Form* w)
    {
        plat::Forms::unload(w);
        runUntil([] { return !plat::Forms::find("frmGraph"); });
        QApplication::processEvents();
    }

    // The medians of the window phase's first paints (historical, intraday), printed
    // beside the cold windows.
    double warmOpen[2] = {0, 0};

    void windowPhase()
    {
        std::printf("window (%d rounds; floor = bare read of what the window reads + bare view filled and painted; "
                    "targets: <= 2x floor, first paint <= 80 ms, redraw <= 30 ms):\n", rounds);
        for (bool intraday : {false, true}) {
            Figures open, redraw;
            bool redrawn = true;
            for (int r = 0; r < rounds; ++r) {
                double windowMs = 0, rd = 0, fl = 0, pt = 0, floorRedrawMs = 0, windowRedrawMs = -1;
                std::unique_ptr<BareChart> chart;
                bool floorPainted = false;
                auto runFloor = [&] {
                    floorPainted = floorChart(intraday, r, rd, fl, pt, chart, true)
                                   && floorRedraw(intraday, r, *chart, floorRedrawMs);
                    chart.reset();
                    QApplication::processEvents();
                };
                auto runWindow = [&] {
                    QChartView* view = nullptr;
                    plat::Form* w = openWindow(intraday, r, windowMs, view);
                    if (!w) return;
                    windowRedrawMs = redrawWindow(w, view, intraday, r);
                    closeWindow(w);
                };
                if (r % 2) {
                    runFloor();
                    runWindow();
                } else {
                    runWindow();
                    runFloor();
                }
                if (windowMs <= 0 || !floorPainted) {
                    std::printf("  %s\n", windowMs <= 0 ? "the chart window did not open" : "the bare chart did not paint");
                    return;
                }
                open.add(windowMs, rd + fl + pt);
                if (windowRedrawMs < 0) redrawn = false;
                else redraw.add(windowRedrawMs, floorRedrawMs);
            }
            std::printf(" %s:\n", intraday ? "intraday, 1,440 points (opened by the first index button)"
                                           : "historical, 2,520 points (opened from the watch grid)");
            open.print("open to first paint", "target <= 2x, <= 80 ms");
            warmOpen[intraday ? 1 : 0] = median(open.ours);
            if (redrawn) redraw.print(intraday ? "next day redrawn" : "next ticker redrawn", "target <= 30 ms");
            else std::printf("  redraw: the window's %s could not be worked\n", intraday ? "day box" : "symbol box");
        }
    }

    // One first window in a fresh process (this program started again with
    // --first): `kind` "window" (the chart window, `warm` with the main window's
    // warm-up) or "bare" (the floor). The milliseconds to its first paint, or -1.
    double firstInFreshProcess(const QString& install, const char* kind, bool intraday, int round, bool warm)
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--first", kind, install, intraday ? "intraday" : "historical", QString::number(round),
                     QString::number(data.tickers), QString::number(data.polled), warm ? "warm" : "cold"});
        if (!child.waitForFinished(120000) || child.exitCode() != 0) return -1;
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        for (const QByteArray& l : lines)
            if (l.startsWith("first ")) return l.mid(6).toDouble();
        return -1;
    }

    void coldPhase(const QString& install)
    {
        const int n = std::max(3, rounds / 2);
        std::printf("cold (%d rounds, each window the first of a fresh process, after the program's start, warm pages; "
                    "floor = the same start, then the bare read + bare view filled and painted; target first paint "
                    "<= 80 ms):\n", n);
        for (bool intraday : {false, true}) {
            Figures before, after;
            for (int r = 0; r < n; ++r) {
                double ms[3] = {};
                const int order[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
                for (int k : order[r % 3]) {
                    ms[k] = k == 2 ? firstInFreshProcess(install, "bare", intraday, r, false)
                                   : firstInFreshProcess(install, "window", intraday, r, k == 1);
                    if (ms[k] < 0) {
                        std::printf("  the first %s did not paint in its process\n", k == 2 ? "bare view" : "window");
                        return;
                    }
                }
                before.add(ms[0], ms[2]);
                after.add(ms[1], ms[2]);
            }
            std::printf(" %s:\n", intraday ? "intraday, 1,440 points (opened by the first index button)"
                                           : "historical, 2,520 points (opened from the watch grid)");
            before.print("first, no warm-up", "as the program was");
            after.print("first, warmed at idle", "target <= 80 ms");
            std::printf("  %-22s med %8.3f ms (the window phase's, same run)\n", "warm window", warmOpen[intraday ? 1 : 0]);
        }
    }
};

// The offscreen platform says these of every window it shows and raises.
QtMessageHandler gNextHandler = nullptr;
void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.contains(QLatin1String("does not support propagateSizeHints"))
        || text.contains(QLatin1String("does not support raise"))) return;
    if (gNextHandler) gNextHandler(type, context, text);
}

// The child of the cold phase: the program started on the installation `install`
// (its main window shown, the warm-up done or left out), then one first window or the
// floor's bare view, timed to its first paint; prints "first <ms>".
//   --first window|bare INSTALL historical|intraday ROUND TICKERS POLLED warm|cold
int firstChild(int argc, char** argv)
{
    if (argc < 9) return 2;
    const QString kind = argv[2], install = argv[3];
    const bool intraday = std::strcmp(argv[4], "intraday") == 0;
    const int round = atoi(argv[5]);
    const bool warm = std::strcmp(argv[8], "warm") == 0;
    QTemporaryDir settingsDir;
    bench::useOwnSettings(settingsDir);
    QApplication app(argc, argv);
    plat::applyTwipsFace(app);
    QApplication::setQuitOnLastWindowClosed(false);
    // An installation that has run before, on the local chart source, not polling.
    const QString app_ = "Ravenmark";
    plat::Settings::write(app_, "General", "Version", "4.41");
    plat::Settings::write(app_, "General", "Date", "6/10/2000");
    plat::Settings::write(app_, "General", "AppPath", install);
    plat::Settings::write(app_, "General", "WatchActive", "0");
    plat::Settings::write(app_, "Prompts", "P2", "1");
    plat::Settings::write(app_, "Config", "ChartSource", "LO");
    rk::RegisterWindows();
    rk::SetChartWarmUpEnabled(warm);
    ChartPaints paints;
    gPaints = &paints;
    struct MainPaints : QObject {
        int n = 0;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && o == rk::frmGlimmerbay::instance()) ++n;
            return false;
        }
    } mainPaints;
    app.installEventFilter(&paints);
    app.installEventFilter(&mainPaints);
    if (rk::Main("x", nullptr) != rk::StartOutcome::Running || !rk::gDB) return 3;
    // The user asks for the chart once the program shows (and has done its idle work).
    if (!runUntil([&] { return mainPaints.n > 0 && (!warm || rk::ChartsWarmedUp()); })) return 4;
    runUntil([] { return false; }, 200);

    Bench b;
    b.h = rk::gDB->raw().getHandle();
    b.data.tickers = atoi(argv[6]);
    b.data.polled = atoi(argv[7]);
    // Warm pages, as in every other phase: what the window reads, read once before.
    {
        BareRows rows;
        bareSymbolBox(b.h);
        if (intraday) {
            bareDayBox(b.h);
            bareDay(b.h, "^DJI", b.pollDay(round), rows);
        } else {
            bareHistory(b.h, b.ticker(round), rows);
        }
    }
    double ms = -1;
    if (kind == "window") {
        QChartView* view = nullptr;
        if (!b.openWindow(intraday, round, ms, view)) return 5;
    } else {
        double rd = 0, fl = 0, pt = 0;
        std::unique_ptr<BareChart> chart;
        if (!b.floorChart(intraday, round, rd, fl, pt, chart, true)) return 5;
        ms = rd + fl + pt;
    }
    std::printf("first %.3f\n", ms);
    std::fflush(stdout);
    rk::gDB->close();
    settingsDir.remove();
    std::_Exit(0);   // the program's shutdown is not what is measured
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--first") == 0) {
        gNextHandler = qInstallMessageHandler(quietOffscreen);
        return firstChild(argc, argv);
    }
    gNextHandler = qInstallMessageHandler(quietOffscreen);
    QTemporaryDir settingsDir;
    bench::useOwnSettings(settingsDir);
    QApplication app(argc, argv);
    rk::gAppName = "Ravenmark";
    rk::RegisterWindows();
    ChartPaints paints;
    gPaints = &paints;
    app.installEventFilter(&paints);

    const int tickers = argc > 1 ? std::max(100, atoi(argv[1])) : 2000;
    Bench b;
    b.rounds = argc > 2 ? std::max(3, atoi(argv[2])) : 15;
    // 58 symbols polled for 60 days make 5 M polls beside 2,000 tickers' 5 M days.
    const int polled = std::max(3, 58 * tickers / 2000);

    std::printf("chart benchmark, %u cores, platform %s\n", std::thread::hardware_concurrency(),
                qPrintable(QApplication::platformName()));
    // An installation folder: the database in data/, every outside service on a
    // closed loopback port (the cold phase starts the program on it).
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("data");
    const QString install = dir.path() + "/";
    const QString path = install + "data/Glimmerbay.db";
    {
        QFile ini(install + "services.ini");
        if (!ini.open(QIODevice::WriteOnly)) return 1;
        ini.write("[Services]\n");
        for (const char* key : {"QuoteUS", "QuoteCA", "QuoteUK", "QuoteAU", "Publisher", "PublisherFtp", "FreeData",
                                "QuickChart", "Options", "NewsMain", "NewsAU", "NewsUK", "Board", "Search"})
            ini.write(QByteArray(key) + "=http://127.0.0.1:9\n");
    }
    if (!buildDatabase(path, tickers, polled, b.data)) return 1;
    rk::gDB = plat::Database::open(path);
    b.h = rk::gDB->raw().getHandle();

    if (!b.sameStatements() || !b.readPhase()) {
        std::fprintf(stderr, "benchmark failed\n");
        return 1;
    }
    const bool window = plat::Forms::canCreate("frmGraph");
    if (!b.paintPhase()) {
        std::fprintf(stderr, "benchmark failed\n");
        return 1;
    }
    if (window) {
        b.windowPhase();
        b.coldPhase(install);
    } else {
        std::printf("window: not built\n");
    }
    plat::Forms::unloadAll();
    QApplication::processEvents();
    rk::gDB->close();
    rk::gDB.reset();
    return 0;
}
