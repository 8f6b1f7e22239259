// bench_poll: the time of one "U.S." pass of 2,000 watched symbols against the
// loopback fake quote service, and in the same run the floor: a bare loop of
// prepared UPDATE Watch + INSERT WatchHistory for the same 2,000 quotes in one
// transaction. Prints both and their ratio (the pass should stay below 1.5x).
//
//   bench_poll [rounds]      (default 5; the best round of each is reported)
#include "platform/Database.h"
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
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kSymbols = 2000;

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

// A fresh installation folder with the watched symbols (no alert can hold).
QString makeInstall(const QTemporaryDir& root, const QString& name, const std::vector<Quote>& quotes,
                    const QString& serviceUrl)
{
    const QString folder = root.path() + "/" + name + "/";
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
                                     "Date_time, Email, Watch_volume) VALUES (?, 0, 0, 999999, '2024-01-02', 0, 1e12)");
    for (const Quote& q : quotes) {
        ins.bind(1, q.symbol.toStdString());
        ins.exec();
        ins.reset();
    }
    tx.commit();
    return folder;
}

double floorMs(const QString& dbPath, const std::vector<Quote>& quotes)
{
    auto db = plat::Database::open(dbPath);
    QElapsedTimer t;
    t.start();
    SQLite::Statement upd(db->raw(),
                          "UPDATE Watch SET Current_price = ?, Date_time = ?, Price_change = ?, Day_open = ?, "
                          "Day_high = ?, Day_low = ?, Day_volume = ?, Bid_price = 0, Ask_price = 0, "
                          "Tick_indicator = ' ', Change_percent = '0' WHERE Ticker_symbol = ?");
    SQLite::Statement ins(db->raw(),
                          "INSERT INTO WatchHistory (Ticker_symbol, Current_price, Date_time, Price_change, Day_open, "
                          "Day_high, Day_low, Day_volume, Bid_price, Ask_price, Tick_indicator, Change_percent) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ' ', '0')");
    const std::string when = "2024-03-07 16:01:00";
    SQLite::Transaction tx(db->raw());
    for (const Quote& q : quotes) {
        const std::string s = q.symbol.toStdString();
        upd.bind(1, q.last);
        upd.bind(2, when);
        upd.bind(3, q.change);
        upd.bind(4, q.open);
        upd.bind(5, q.high);
        upd.bind(6, q.low);
        upd.bind(7, q.volume);
        upd.bind(8, s);
        upd.exec();
        upd.reset();
        ins.bind(1, s);
        ins.bind(2, q.last);
        ins.bind(3, when);
        ins.bind(4, q.change);
        ins.bind(5, q.open);
        ins.bind(6, q.high);
        ins.bind(7, q.low);
        ins.bind(8, q.volume);
        ins.exec();
        ins.reset();
    }
    tx.commit();
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir root;
    setenv("XDG_CONFIG_HOME", (root.path() + "/config").toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    const auto quotes = makeQuotes();
    testsupport::FakeQuoteServer srv;
    for (const Quote& q : quotes)
        srv.setLine(q.symbol, testsupport::FakeQuoteServer::quoteLine(
                                  q.symbol, QString::number(q.last), "3/7/2024", "4:01PM", QString::number(q.change),
                                  QString::number(q.open), QString::number(q.high), QString::number(q.low),
                                  QString::number(q.volume, 'f', 0)));
    srv.setLine("^DJI", testsupport::FakeQuoteServer::quoteLine("^DJI", "38500.25", "3/7/2024", "4:01PM", "+120.5",
                                                                "38380", "38600", "38300", "0"));
    srv.setLine("^IXIC", testsupport::FakeQuoteServer::quoteLine("^IXIC", "16200.5", "3/7/2024", "4:01PM", "-20.25",
                                                                 "16220", "16300", "16100", "0"));
    srv.setLine("^SPX", testsupport::FakeQuoteServer::quoteLine("^SPX", "5150.75", "3/7/2024", "4:01PM", "+10.5",
                                                                "5140", "5160", "5130", "0"));

    std::vector<double> pass, floor;
    for (int r = 0; r < rounds; ++r) {
        const QString passFolder = makeInstall(root, QStringLiteral("pass%1").arg(r), quotes, srv.url());
        const QString floorFolder = makeInstall(root, QStringLiteral("floor%1").arg(r), quotes, srv.url());
        plat::Settings::write("Ravenmark", "General", "AppPath", passFolder);

        // The main program keeps its own connection open all the time, so the pass's
        // connection is never the last one and its close does not checkpoint.
        auto mainProgram = plat::Database::open(passFolder + "data/Glimmerbay.db");
        pollwright::Pwright pw;
        QElapsedTimer t;
        t.start();
        const int result = pw.Pollwright("U.S.");
        pass.push_back(double(t.nsecsElapsed()) / 1e6);
        floor.push_back(floorMs(floorFolder + "data/Glimmerbay.db", quotes));

        const int stored = mainProgram->scalar("SELECT count(*) FROM WatchHistory").toInt();
        if (result != 1 || stored != kSymbols + 3) {
            std::fprintf(stderr, "round %d: the pass returned %d and stored %d history rows (expected %d)\n", r,
                         result, stored, kSymbols + 3);
            return 1;
        }
    }
    const double bestPass = *std::min_element(pass.begin(), pass.end());
    const double bestFloor = *std::min_element(floor.begin(), floor.end());
    std::printf("poll pass, %d U.S. symbols, %d rounds\n", kSymbols, rounds);
    std::printf("  pass  (HTTP fetch, parse, store in short transactions): best %8.2f ms, median %8.2f ms\n", bestPass,
                median(pass));
    std::printf("  floor (prepared UPDATE + INSERT, one transaction):       best %8.2f ms, median %8.2f ms\n", bestFloor,
                median(floor));
    std::printf("  ratio pass/floor (best): %.2f   (median: %.2f)   target < 1.5\n", bestPass / bestFloor,
                median(pass) / median(floor));
    return 0;
}
