// Detail's two shapes side by side: the table as the schema makes it (rows by rowid,
// the (Ticker_symbol, Transaction_date) key a second B-tree) and the same columns in
// the same order clustered on that key (WITHOUT ROWID), each with the Transaction_date
// index. Both copies start from the same history; each round, in alternating order,
// runs on both: a day's quote file load (20,000 lines in no ticker order, through
// LoadQuoteFileInto), the History tab's first window for 200 tickers (ReadHistoryDays,
// 4,096 days), a whole-market read in key order (every row of Detail by ticker and
// day), the start-up delete of the oldest month (PurgeEndOfDayHistory), and the next
// month's delete: the purge window's (DeleteSelectedRecords) where the table has
// rowids, a bare DELETE of the same rows on the clustered table, which has none to
// select by; those two are different work and print as two lines, each on its own
// shape. Prints each operation's times per shape, without a ratio: the two shapes are
// two designs measured side by side, neither the floor of the other.
//   bench_detail_shape [years=3] [history symbols=2000] [file symbols=20000] [rounds=5]
#include "bench/BenchApp.h"
#include "bench/BenchStats.h"
#include "bench/eod-load/EodFixture.h"
#include "ravenmark/marketdata/fncDBLoad.h"
#include "ravenmark/marketdata/fncPurgeHistory.h"
#include "ravenmark/shell/subMain.h"
#include "ravenmark/symbols/fncUpdateHistoryGrid.h"
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <random>
#include <thread>

namespace {

const char* const kClustered =
    "DROP INDEX Detail_date;"
    "DROP TABLE Detail;"
    "CREATE TABLE Detail ("
    " Ticker_symbol TEXT NOT NULL COLLATE NOCASE REFERENCES Symbol (Ticker_symbol),"
    " Transaction_date TEXT NOT NULL CHECK (Transaction_date IS NULL OR Transaction_date IS date(Transaction_date, '+0 days')"
    "  OR Transaction_date IS datetime(Transaction_date, '+0 days')),"
    " High REAL, Low REAL, Open REAL, Close REAL, Volume REAL,"
    " PRIMARY KEY (Ticker_symbol, Transaction_date)) STRICT, WITHOUT ROWID;"
    "CREATE INDEX Detail_date ON Detail (Transaction_date);";

QString writeDay(const QString& dir, const QDate& day, int fileSymbols, unsigned seed)
{
    std::vector<int> order(static_cast<size_t>(fileSymbols));
    for (int i = 0; i < fileSymbols; ++i) order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    const QString path = dir + "/" + day.toString("yyyyMMdd") + ".txt";
    QFile q(path);
    q.open(QIODevice::WriteOnly);
    const QByteArray us = day.toString("M/d/yyyy").toLatin1();
    QByteArray qb;
    for (int s : order) {
        const double p = 10 + (s % 97) + (seed % 13) * 0.01;
        qb += "\"" + bench::eodSymbol(s).toLatin1() + "\"," + QByteArray::number(p) + ",\"" + us + "\",\"4:01PM\",+0.25,"
              + QByteArray::number(p - 0.1) + "," + QByteArray::number(p + 0.5) + "," + QByteArray::number(p - 0.5) + ","
              + QByteArray::number(1000 + s) + "\r\n";
    }
    q.write(qb);
    return path;
}

double timed(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int years = argc > 1 ? std::max(2, atoi(argv[1])) : 3;
    const int historySymbols = argc > 2 ? std::max(200, atoi(argv[2])) : 2000;
    const int fileSymbols = argc > 3 ? std::max(historySymbols, atoi(argv[3])) : 20000;
    const int rounds = argc > 4 ? std::clamp(atoi(argv[4]), 1, years * 5) : 5;
    QTemporaryDir dir;
    const QString clusteredPristine = dir.filePath("pristine-clustered.db");
    QFile::copy(GLB_PRISTINE_DB, clusteredPristine);
    QFile::setPermissions(clusteredPristine, QFile::ReadOwner | QFile::WriteOwner);
    {
        auto db = plat::Database::open(clusteredPristine);
        sqlite3_exec(db->raw().getHandle(), kClustered, nullptr, nullptr, nullptr);
        if (db->scalar("SELECT count(*) FROM pragma_index_list('Detail') WHERE origin = 'pk'").toInt() != 1
            || db->scalar("SELECT sql FROM sqlite_schema WHERE name = 'Detail'").toString().indexOf("WITHOUT ROWID") < 0) {
            std::fprintf(stderr, "the clustered table was not made\n");
            return 1;
        }
    }
    const QString paths[2] = {dir.filePath("rowid.db"), dir.filePath("clustered.db")};
    const char* const names[2] = {"rowid", "clustered"};
    bench::EodHistory h = bench::buildEodHistory(GLB_PRISTINE_DB, paths[0], years, historySymbols, fileSymbols);
    bench::buildEodHistory(clusteredPristine, paths[1], years, historySymbols, fileSymbols);
    std::printf("%d rounds, %u cores\n", rounds, std::thread::hardware_concurrency());

    const char* const ops[] = {"load", "history read", "ordered read", "start-up delete"};
    const char* const monthOps[2] = {"purge window", "bare DELETE"};   // the next month's delete on each shape
    std::map<std::string, std::vector<double>> ms[2];
    QDate day = h.last;
    QDate purged = h.first;
    for (int r = 0; r < rounds; ++r) {
        day = bench::nextWeekday(day);
        QString files[2];   // the load takes its file away
        for (int s = 0; s < 2; ++s) {
            QDir(dir.path()).mkpath(names[s]);
            files[s] = writeDay(dir.filePath(names[s]), day, fileSymbols, unsigned(r + 1));
        }
        const QDate startupCutoff = purged.addMonths(1), windowCutoff = purged.addMonths(2);
        purged = windowCutoff;
        qint64 counts[2][4] = {};
        for (int k = 0; k < 2; ++k) {
            const int s = (r + k) % 2;
            auto& m = ms[s];
            const QString& path = paths[s];
            m["load"].push_back(timed([&] {
                auto db = plat::Database::open(path);
                counts[s][0] = rk::LoadQuoteFileInto(*db, files[s], false).stored;
            }));
            m["history read"].push_back(timed([&] {
                auto db = plat::Database::open(path);
                for (int i = 0; i < 200; ++i)
                    counts[s][1] += qint64(rk::ReadHistoryDays(*db, bench::eodSymbol(i * (historySymbols / 200)), {}, 4096).size());
            }));
            m["ordered read"].push_back(timed([&] {
                auto db = plat::Database::open(path);
                counts[s][2] = bench::readRows(db->raw().getHandle(),
                                               "SELECT * FROM Detail ORDER BY Ticker_symbol, Transaction_date");
            }));
            m["start-up delete"].push_back(timed([&] {
                auto db = plat::Database::open(path);
                counts[s][3] = rk::PurgeEndOfDayHistory(*db, startupCutoff);
            }));
            m[monthOps[s]].push_back(timed([&] {
                auto db = plat::Database::open(path);
                if (s == 0)
                    rk::DeleteSelectedRecords(*db, "SELECT * from Detail WHERE Transaction_date < ?", {plat::isoDate(windowCutoff)});
                else
                    db->execute("DELETE FROM Detail WHERE Transaction_date < ?", {plat::isoDate(windowCutoff)});
            }));
        }
        for (int c = 0; c < 4; ++c)
            if (counts[0][c] != counts[1][c])
                std::fprintf(stderr, "round %d: %s differs: %lld %lld\n", r + 1, ops[c], (long long)counts[0][c],
                             (long long)counts[1][c]);
        std::printf("round %d:", r + 1);
        for (const char* op : ops) std::printf("  %s %.1f / %.1f ms", op, ms[0][op].back(), ms[1][op].back());
        std::printf("  %s %.1f ms (rowid) / %s %.1f ms (clustered)\n", monthOps[0], ms[0][monthOps[0]].back(), monthOps[1],
                    ms[1][monthOps[1]].back());
        for (const QString& f : files) QFile::remove(f);
    }
    auto left = [](const QString& p) { return plat::Database::open(p)->scalar("SELECT count(*) FROM Detail").toLongLong(); };
    if (left(paths[0]) != left(paths[1])) std::fprintf(stderr, "the copies hold different rows\n");
    std::printf("%-16s %12s %12s %12s %12s\n", "", "rowid min", "rowid med", "clust. min", "clust. med");
    for (const char* op : ops)
        std::printf("%-16s %9.1f ms %9.1f ms %9.1f ms %9.1f ms\n", op, bench::minimum(ms[0][op]), bench::median(ms[0][op]),
                    bench::minimum(ms[1][op]), bench::median(ms[1][op]));
    std::printf("%-16s %9.1f ms %9.1f ms %12s %12s   (the purge window's delete; the clustered table has no rowids for it)\n",
                monthOps[0], bench::minimum(ms[0][monthOps[0]]), bench::median(ms[0][monthOps[0]]), "-", "-");
    std::printf("%-16s %12s %12s %9.1f ms %9.1f ms   (a bare DELETE of the same month: not the program's work)\n",
                monthOps[1], "-", "-", bench::minimum(ms[1][monthOps[1]]), bench::median(ms[1][monthOps[1]]));
    std::printf("no ratios: the two shapes are two designs side by side, neither is the floor of the other\n");
    std::printf("(%s: rows by rowid as the schema makes them; %s: WITHOUT ROWID on (Ticker_symbol, Transaction_date))\n",
                names[0], names[1]);
    return 0;
}
