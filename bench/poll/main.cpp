// bench_poll: "U.S." polling passes of 2,000 watched symbols against the loopback
// fake quote service, each beside its floor measured in the same round: the bare
// engines doing the work the pass does, from the first request to the last commit.
//
// The pass asks for at most 200 symbols a request, so 2,000 symbols are ten
// requests (the indices with the last), and the service answers each with the
// lines of the symbols it names. The floor fetches the same replies from the same
// service with bare libcurl easy GETs of the same URLs (the requests the pass just
// sent, taken from the service's log: the same queries for the service to parse,
// the same bytes back), on one easy handle kept from round to round as the pass
// keeps its transfer (so both reuse their loopback connection). After each reply
// SQLite's C API (a connection and statements kept from round to round, the pragmas
// every connection of ours gets) does the writes the pass does for it, in one
// transaction, as the pass stores each answer before it asks the next: each quote
// one UPDATE of its Watch row by row id, the history rows in INSERTs of 32 rows,
// and with the last answer the three index values with their history rows. Without
// the fetches the floor would leave out the round trips that the pass cannot avoid,
// and the ratio would measure the service rather than the pass. What the floor does
// not do is our own work: reading the replies' lines, the alert tests and the
// slicing of an answer's writes into transactions of a few milliseconds.
// A third of the symbols cross their high watch price; the pass's alert texts are
// counted, not shown.
//
//   case "empty history"    the history table is emptied before each round
//   case "1M history"       1,000,000 history rows stored before the first round
//   case "read-back"        another connection writes while each request is on its
//                           way (so the pass reads the rows again after it); the
//                           same writes come while the floor's requests are on their way
//
// Then the hostile replies: a 6 MB reply of junk (".OB" two million times, and
// junk lines) and a 32 MB reply of valid lines for the requested symbols, each
// served by a child process to every request of the pass (ten of them), so that
// the figure is the pass's own: the time of the pass and its peak resident memory
// growth beside the size of one reply.
//
//   bench_poll [rounds [case]]   (default 7 rounds; case: hostile, empty, million or
//                                read-back to run that one alone)
#include "bench/BenchStats.h"
#include "platform/Database.h"
#include "platform/Runtime.h"
#include "platform/Settings.h"
#include "pollwright/Pollwright.h"
#include "tests/support/FakeQuoteServer.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>
#include <curl/curl.h>
#include <csignal>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::FakeQuoteServer;

constexpr int kSymbols = 2000;
constexpr int kRequests = (kSymbols + pollwright::kSymbolsPerRequest - 1) / pollwright::kSymbolsPerRequest;
constexpr int kBatch = 32;   // history rows per INSERT, as the pass writes them
const char* const kWhen = "2024-03-07 16:01:00";

struct Quote {
    QString symbol;
    double last, change, open, high, low, volume;
};

std::vector<Quote> makeQuotes()
{
    std::vector<Quote> q;
    for (int i = 0; i < kSymbols; ++i) {
        const double base = 10 + (i % 400) * 0.75;
        q.push_back({QStringLiteral("B%1").arg(i, 4, 10, QChar('0')), base + 0.25, (i % 7) - 3.0, base, base + 1,
                     base - 1, 100000.0 + i * 37});
    }
    return q;
}

QString quoteLine(const Quote& q)
{
    return FakeQuoteServer::quoteLine(q.symbol, QString::number(q.last), "3/7/2024", "4:01PM",
                                      QString::number(q.change), QString::number(q.open), QString::number(q.high),
                                      QString::number(q.low), QString::number(q.volume, 'f', 0));
}

struct IndexQuote { const char* symbol; double value, change, open; };
const IndexQuote kIndexes[] = {{"^DJI", 38500.25, 120.5, 38380}, {"^IXIC", 16200.5, -20.25, 16220},
                               {"^SPX", 5150.75, 10.5, 5140}};

QString indexLine(const IndexQuote& x)
{
    return FakeQuoteServer::quoteLine(x.symbol, QString::number(x.value), "3/7/2024", "4:01PM",
                                      QString::number(x.change), QString::number(x.open), "0", "0", "0");
}

// An installation folder with the watched symbols; every third one has a high
// watch price below its quote, so its quote raises an alert.
QString makeInstall(const QString& root, const QString& name, const std::vector<Quote>& quotes,
                    const QString& serviceUrl, int historyRows)
{
    const QString folder = root + "/" + name + "/";
    QDir().mkpath(folder + "data");
    QFile::copy(GLB_PRISTINE_DB, folder + "data/Glimmerbay.db");
    QFile::setPermissions(folder + "data/Glimmerbay.db", QFile::ReadOwner | QFile::WriteOwner);
    {
        QSettings ini(folder + "services.ini", QSettings::IniFormat);
        ini.setValue("Services/QuoteUS", serviceUrl);
    }
    auto db = plat::Database::open(folder + "data/Glimmerbay.db");
    SQLite::Transaction tx(db->raw());
    SQLite::Statement ins(db->raw(), "INSERT INTO Watch (Ticker_symbol, Watch_low, Watch_disabled, Watch_high, "
                                     "Date_time, Email, Watch_volume) VALUES (?, 0, 0, ?, '2024-01-02', 0, 1e12)");
    for (int i = 0; i < int(quotes.size()); ++i) {
        ins.bind(1, quotes[size_t(i)].symbol.toStdString());
        ins.bind(2, i % 3 == 0 ? 1.0 : 999999.0);
        ins.exec();
        ins.reset();
    }
    // An older history: a year of ten-minute quotes of the same symbols.
    SQLite::Statement hist(db->raw(), "INSERT INTO WatchHistory (Ticker_symbol, Current_price, Date_time, "
                                      "Price_change, Day_open, Day_high, Day_low, Day_volume, Bid_price, Ask_price, "
                                      "Tick_indicator, Change_percent) VALUES (?, ?, ?, 0, 1, 2, 0.5, 1000, 0, 0, ' ', '0')");
    for (int r = 0; r < historyRows; ++r) {
        const int minutes = r / kSymbols * 10;
        const QString when = QDateTime(QDate(2023, 1, 2), QTime(9, 30)).addSecs(qint64(minutes) * 60)
                                 .toString("yyyy-MM-dd HH:mm:ss");
        hist.bind(1, quotes[size_t(r % kSymbols)].symbol.toStdString());
        hist.bind(2, 10.0 + r % 97);
        hist.bind(3, when.toStdString());
        hist.exec();
        hist.reset();
    }
    tx.commit();
    return folder;
}

// The floor: the pass's writes, by the bare engine.
class Floor {
public:
    explicit Floor(const QString& path) : db_(plat::Database::open(path))
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        curl_ = curl_easy_init();
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Floor::onBody);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
        h_ = db_->raw().getHandle();
        const std::string cols = "Current_price, Date_time, Price_change, Day_open, Day_high, Day_low, Day_volume, "
                                 "Bid_price, Ask_price, Tick_indicator, Change_percent";
        std::string sets;
        for (const char* c : {"Current_price", "Date_time", "Price_change", "Day_open", "Day_high", "Day_low",
                              "Day_volume", "Bid_price", "Ask_price", "Tick_indicator", "Change_percent"})
            sets += std::string(sets.empty() ? "" : ", ") + c + " = IFNULL(?, " + c + ")";
        upd_ = prepare("UPDATE Watch SET " + sets + " WHERE rowid = ?");
        std::string row = "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
        std::string rows = row;
        for (int i = 1; i < kBatch; ++i) rows += ", " + row;
        batch_ = prepare("INSERT INTO WatchHistory (Ticker_symbol, " + cols + ") VALUES " + rows);
        single_ = prepare("INSERT INTO WatchHistory (Ticker_symbol, " + cols + ") VALUES " + row);
        market_ = prepare("UPDATE Market SET Market_value = ?, Market_change = ?, Market_open = ?, Market_time = ? "
                          "WHERE rowid = ?");
        index_ = prepare("UPDATE \"Index\" SET Index_value = ?, Index_change = ?, Index_open = ?, Index_time = ? "
                         "WHERE rowid = ?");
        indexHist_ = prepare("INSERT INTO WatchHistory (Ticker_symbol, Date_time, Current_price) VALUES (?, ?, ?)");
        begin_ = prepare("BEGIN IMMEDIATE");
        commit_ = prepare("COMMIT");
        SQLite::Statement ids(db_->raw(), "SELECT rowid FROM Watch ORDER BY rowid");
        while (ids.executeStep()) rowids_.push_back(ids.getColumn(0).getInt64());
        marketRows_[0] = db_->scalar("SELECT rowid FROM Market WHERE Market_symbol = 'NYSE'").toLongLong();
        marketRows_[1] = db_->scalar("SELECT rowid FROM Market WHERE Market_symbol = 'NASDAQ'").toLongLong();
        marketRows_[2] = db_->scalar("SELECT rowid FROM \"Index\" WHERE Index_symbol = 'SP500'").toLongLong();
    }
    ~Floor()
    {
        for (sqlite3_stmt* s : {upd_, batch_, single_, market_, index_, indexHist_, begin_, commit_}) sqlite3_finalize(s);
        curl_easy_cleanup(curl_);
    }
    plat::Database& db() { return *db_; }

    // The reply to a GET of the URL (empty on failure); the body lands in one
    // string sized by the announced length, as the pass's does.
    // Out of line here and in run(), so that a profile names the floor.
    __attribute__((noinline)) const std::string& fetch(const std::string& url)
    {
        body_ = std::string();
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        long code = 0;
        if (curl_easy_perform(curl_) != CURLE_OK || curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK
            || code != 200)
            body_.clear();
        return body_;
    }

    // The writes of one answer, quotes [from, to), in one transaction; the index
    // values with the last answer.
    __attribute__((noinline)) void run(const std::vector<Quote>& quotes, size_t from, size_t to, bool indexes)
    {
        step(begin_);
        for (size_t i = from; i < to; ++i) {
            const Quote& q = quotes[i];
            const double v[] = {q.last, q.change, q.open, q.high, q.low, q.volume};
            sqlite3_bind_double(upd_, 1, v[0]);
            sqlite3_bind_text(upd_, 2, kWhen, -1, SQLITE_STATIC);
            for (int k = 1; k < 6; ++k) sqlite3_bind_double(upd_, 2 + k, v[k]);
            sqlite3_bind_double(upd_, 8, 0);
            sqlite3_bind_double(upd_, 9, 0);
            sqlite3_bind_text(upd_, 10, " ", 1, SQLITE_STATIC);
            sqlite3_bind_text(upd_, 11, "0", 1, SQLITE_STATIC);
            sqlite3_bind_int64(upd_, 12, rowids_[i]);
            step(upd_);

            const int slot = int((i - from) % kBatch);
            const bool lastFull = to - (i - slot) >= size_t(kBatch);
            sqlite3_stmt* h = lastFull ? batch_ : single_;
            const int at = lastFull ? slot * 12 : 0;
            symbols_[size_t(slot)] = q.symbol.toStdString();
            sqlite3_bind_text(h, at + 1, symbols_[size_t(slot)].c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_double(h, at + 2, v[0]);
            sqlite3_bind_text(h, at + 3, kWhen, -1, SQLITE_STATIC);
            for (int k = 1; k < 6; ++k) sqlite3_bind_double(h, at + 3 + k, v[k]);
            sqlite3_bind_double(h, at + 9, 0);
            sqlite3_bind_double(h, at + 10, 0);
            sqlite3_bind_text(h, at + 11, " ", 1, SQLITE_STATIC);
            sqlite3_bind_text(h, at + 12, "0", 1, SQLITE_STATIC);
            if (!lastFull || slot == kBatch - 1) step(h);
        }
        for (int k = 0; indexes && k < 3; ++k) {
            const IndexQuote& x = kIndexes[k];
            sqlite3_stmt* u = k == 2 ? index_ : market_;
            sqlite3_bind_double(u, 1, x.value);
            sqlite3_bind_double(u, 2, x.change);
            sqlite3_bind_double(u, 3, x.open);
            sqlite3_bind_text(u, 4, kWhen, -1, SQLITE_STATIC);
            sqlite3_bind_int64(u, 5, marketRows_[k]);
            step(u);
            sqlite3_bind_text(indexHist_, 1, x.symbol, -1, SQLITE_STATIC);
            sqlite3_bind_text(indexHist_, 2, kWhen, -1, SQLITE_STATIC);
            sqlite3_bind_double(indexHist_, 3, x.value);
            step(indexHist_);
        }
        step(commit_);
    }

private:
    static size_t onBody(char* data, size_t size, size_t n, void* self)
    {
        auto* f = static_cast<Floor*>(self);
        if (f->body_.empty()) {
            curl_off_t announced = -1;
            if (curl_easy_getinfo(f->curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0)
                f->body_.reserve(size_t(announced));
        }
        f->body_.append(data, size * n);
        return size * n;
    }
    sqlite3_stmt* prepare(const std::string& sql)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(h_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "floor: %s\n", sqlite3_errmsg(h_));
            std::exit(1);
        }
        return st;
    }
    void step(sqlite3_stmt* st)
    {
        if (sqlite3_step(st) != SQLITE_DONE) {
            std::fprintf(stderr, "floor: %s\n", sqlite3_errmsg(h_));
            std::exit(1);
        }
        sqlite3_reset(st);
    }
    std::shared_ptr<plat::Database> db_;
    CURL* curl_ = nullptr;
    std::string body_;
    sqlite3* h_ = nullptr;
    sqlite3_stmt *upd_ = nullptr, *batch_ = nullptr, *single_ = nullptr, *market_ = nullptr, *index_ = nullptr,
                 *indexHist_ = nullptr, *begin_ = nullptr, *commit_ = nullptr;
    std::vector<qint64> rowids_;
    qint64 marketRows_[3] = {};
    std::string symbols_[kBatch];
};

using bench::median;
using bench::minimum;

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// A write by another program (a connection of its own, kept open): one Watch row's e-mail flag.
void otherProgramWrites(plat::Database& other)
{
    other.execute("UPDATE Watch SET Email = 1 - Email WHERE rowid = (SELECT min(rowid) FROM Watch)");
}

enum class Case { Empty, Million, ReadBack };

bool runCase(Case c, const QString& root, const std::vector<Quote>& quotes, FakeQuoteServer& srv, qsizetype replySize,
             int rounds)
{
    const char* name = c == Case::Empty ? "empty history" : c == Case::Million ? "1M history" : "read-back";
    const int history = c == Case::Million ? 1000000 : 0;
    QElapsedTimer setup;
    setup.start();
    const QString passFolder = makeInstall(root, QString("pass-%1").arg(int(c)), quotes, srv.url(), history);
    const QString floorFolder = root + QString("/floor-%1/").arg(int(c));
    QDir().mkpath(floorFolder + "data");
    QFile::copy(passFolder + "data/Glimmerbay.db", floorFolder + "data/Glimmerbay.db");
    const QString passDb = passFolder + "data/Glimmerbay.db", floorDb = floorFolder + "data/Glimmerbay.db";
    const double setupMs = ms(setup);

    plat::Settings::write("Ravenmark", "General", "AppPath", passFolder);
    // The main program keeps a connection of its own open all the time.
    auto mainProgram = plat::Database::open(passDb);
    pollwright::Pwright pw;
    int alerts = 0;
    pw.setAlertSink([&alerts](const QString&) { ++alerts; });
    Floor floor(floorDb);
    // Another program writes into the database of whichever is asking while its
    // request is on its way (the service's hook runs in the service's thread, while
    // the asker waits for the reply).
    auto otherOnPass = plat::Database::open(passDb), otherOnFloor = plat::Database::open(floorDb);
    std::atomic<plat::Database*> other{nullptr};
    srv.setBeforeQuoteReply(c == Case::ReadBack ? std::function<void()>([&other] {
        if (plat::Database* db = other.load()) otherProgramWrites(*db);
    })
                                                : std::function<void()>());

    std::vector<double> pass, bare, ratio;
    for (int r = 0; r < rounds; ++r) {
        if (c == Case::Empty) {
            // Emptied by another connection on both sides, so that both start with
            // the page cache that another program's write leaves them.
            otherOnPass->execute("DELETE FROM WatchHistory");
            otherOnFloor->execute("DELETE FROM WatchHistory");
        }
        const int before = mainProgram->scalar("SELECT count(*) FROM WatchHistory").toInt();
        const int floorBefore = otherOnFloor->scalar("SELECT count(*) FROM WatchHistory").toInt();
        alerts = 0;
        srv.clearLog();
        other = otherOnPass.get();
        QElapsedTimer t;
        t.start();
        const int result = pw.Pollwright("U.S.");
        const double p = ms(t);
        const QList<FakeQuoteServer::Request> asked = srv.requests();
        if (asked.size() != kRequests) {
            std::fprintf(stderr, "%s round %d: the pass sent %d requests (expected %d)\n", name, r, int(asked.size()),
                         kRequests);
            return false;
        }
        std::vector<std::string> urls;
        for (const FakeQuoteServer::Request& q : asked) urls.push_back((srv.url() + q.target).toStdString());
        other = otherOnFloor.get();
        t.start();
        size_t got = 0;
        // Each answer is written as it comes, as the pass writes it.
        for (size_t k = 0; k < urls.size(); ++k) {
            got += floor.fetch(urls[k]).size();
            const size_t from = k * size_t(pollwright::kSymbolsPerRequest);
            floor.run(quotes, from, std::min(quotes.size(), from + size_t(pollwright::kSymbolsPerRequest)),
                      k + 1 == urls.size());
        }
        const double f = ms(t);
        other = nullptr;
        const int stored = mainProgram->scalar("SELECT count(*) FROM WatchHistory").toInt() - before;
        const int floorStored = otherOnFloor->scalar("SELECT count(*) FROM WatchHistory").toInt() - floorBefore;
        if (result != 1 || stored != kSymbols + 3 || alerts != (kSymbols + 2) / 3 || got != size_t(replySize)
            || floorStored != kSymbols + 3 || srv.requestCount() != 2 * kRequests) {
            std::fprintf(stderr, "%s round %d: the pass returned %d, stored %d history rows (expected %d), %d alerts; "
                         "the floor got %zu of %lld reply bytes and stored %d rows\n",
                         name, r, result, stored, kSymbols + 3, alerts, got, (long long)replySize, floorStored);
            return false;
        }
        pass.push_back(p);
        bare.push_back(f);
        ratio.push_back(p / f);
    }
    srv.setBeforeQuoteReply({});
    std::printf("  %-14s pass min %7.2f med %7.2f ms | floor min %7.2f med %7.2f ms | ratio min %.2f med %.2f"
                "  (%d alerts/round; setup %.0f ms)\n",
                name, minimum(pass), median(pass),
                minimum(bare), median(bare),
                minimum(ratio), median(ratio), (kSymbols + 2) / 3, setupMs);
    return true;
}

// ---- Hostile replies ----------------------------------------------------------------

long statusKb(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(f, line))
        if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
}

void resetPeak()
{
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

// A child process serving `reply` on loopback; its port is returned, and the child
// ends when the pipe closes.
struct ServerChild {
    pid_t pid = -1;
    int port = 0;
    int keepAlive = -1;
};

ServerChild serveInChild(const std::function<QByteArray()>& makeReply)
{
    int portPipe[2], alivePipe[2];
    if (pipe(portPipe) != 0 || pipe(alivePipe) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(portPipe[0]);
        close(alivePipe[1]);
        {
            FakeQuoteServer srv;
            srv.setRawQuoteReply(makeReply());
            const int port = srv.port();
            if (write(portPipe[1], &port, sizeof port) != sizeof port) _exit(1);
            char c;
            while (read(alivePipe[0], &c, 1) > 0) {
            }
        }
        _exit(0);
    }
    close(portPipe[1]);
    close(alivePipe[0]);
    ServerChild out;
    out.pid = pid;
    out.keepAlive = alivePipe[1];
    if (read(portPipe[0], &out.port, sizeof out.port) != sizeof out.port) std::exit(1);
    close(portPipe[0]);
    return out;
}

void endChild(ServerChild& c)
{
    // Later children hold the pipe too, so the child is told to end directly.
    close(c.keepAlive);
    kill(c.pid, SIGTERM);
    waitpid(c.pid, nullptr, 0);
}

// Runs before anything else of the process has started a thread (fork).
struct Hostile {
    const char* name;
    std::function<QByteArray()> reply;
    ServerChild child;
    qsizetype size = 0;
};

void runHostile(std::vector<Hostile>& cases, const QString& root, const std::vector<Quote>& quotes)
{
    std::printf("hostile replies (each pass alone, every one of its %d requests answered with the reply; target < 1000 ms "
                "and peak memory growth < 3x the reply)\n",
                kRequests);
    for (Hostile& h : cases) {
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(h.child.port);
        const QString folder = makeInstall(root, QString("hostile-%1").arg(h.child.port), quotes, url, 0);
        plat::Settings::write("Ravenmark", "General", "AppPath", folder);
        pollwright::Pwright pw;
        int alerts = 0;
        pw.setAlertSink([&alerts](const QString&) { ++alerts; });
        // One pass first, so that what the process sets up once (the engines, the
        // windowing) is not counted as the pass's memory.
        pw.Pollwright("U.S.");
        malloc_trim(0);
        resetPeak();
        const long rssBefore = statusKb("VmRSS:");
        QElapsedTimer t;
        t.start();
        const int result = pw.Pollwright("U.S.");
        const double p = ms(t);
        const long peak = statusKb("VmHWM:");
        auto db = plat::Database::open(folder + "data/Glimmerbay.db");
        const int stored = db->scalar("SELECT count(*) FROM WatchHistory WHERE Date_time = '2024-03-07 16:01:00'").toInt() / 2;
        const double growthMb = double(peak - rssBefore) / 1024.0;
        const double replyMb = double(h.size) / (1024.0 * 1024.0);
        std::printf("  %-34s %6.1f MB reply: pass %7.1f ms, result %d, %d history rows a pass, %d ignored lines; "
                    "peak RSS growth %6.1f MB = %.2fx the reply\n",
                    h.name, replyMb, p, result, stored, pw.lastCounts().repeated + pw.lastCounts().otherLines,
                    growthMb, growthMb / replyMb);
        endChild(h.child);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    auto wanted = [&only](const char* name) { return only.isEmpty() || only == QLatin1String(name); };
    const auto quotes = makeQuotes();

    // The hostile services first, while this process has no thread to lose in fork().
    std::vector<Hostile> hostile;
    hostile.push_back({"\".OB\" x 2,000,000", [] { return QByteArray(".OB").repeated(2000000); }});
    hostile.push_back({"junk lines", [] { return QByteArray("\"JUNK.X\",N/A,JUNK\r\n").repeated(6 * 1024 * 1024 / 20); }});
    hostile.push_back({"valid lines of the asked symbols", [&quotes] {
                           QByteArray all;
                           for (const Quote& q : quotes) all += (quoteLine(q) + "\r\n").toLatin1();
                           const qsizetype copies = (32 * 1024 * 1024 - 1024) / all.size();
                           return all.repeated(copies);
                       }});
    if (!wanted("hostile")) hostile.clear();
    for (Hostile& h : hostile) {
        h.size = h.reply().size();
        h.child = serveInChild(h.reply);
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir root;
    setenv("XDG_CONFIG_HOME", (root.path() + "/config").toLocal8Bit().constData(), 1);
    plat::useRuntimeFolder();
    QApplication app(argc, argv);

    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("poll pass, %d U.S. symbols + 3 indices in %d requests, %d rounds, %u cores\n", kSymbols, kRequests,
                rounds, std::thread::hardware_concurrency());
    if (!hostile.empty()) runHostile(hostile, root.path(), quotes);

    // The service answers each request with the lines of the symbols it names, in
    // its order; the lines are made once (their making is no part of the pass).
    FakeQuoteServer srv;
    QString reply;   // all of them: what the requests of one pass get back together
    for (const Quote& q : quotes) {
        const QString line = quoteLine(q);
        srv.setLine(q.symbol, line);
        reply += line + "\r\n";
    }
    for (const IndexQuote& x : kIndexes) {
        const QString line = indexLine(x);
        srv.setLine(QString::fromLatin1(x.symbol), line);
        reply += line + "\r\n";
    }
    const QByteArray replyBytes = reply.toLatin1();

    std::printf("pass vs floor (the same %d fetches by bare libcurl, same writes, same pragmas; target ratio <= 1.5)\n",
                kRequests);
    const std::pair<Case, const char*> cases[] = {{Case::Empty, "empty"}, {Case::Million, "million"},
                                                  {Case::ReadBack, "read-back"}};
    for (const auto& [c, name] : cases)
        if (wanted(name) && !runCase(c, root.path(), quotes, srv, replyBytes.size(), rounds)) return 1;
    return 0;
}
