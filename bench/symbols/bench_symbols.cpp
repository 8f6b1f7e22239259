// The symbol-list load as the user waits for it: Run in the symbol setup window with
// one exchange list of `lines` symbol lines ticked, into an empty Symbol (every line
// a new row), then Run again (every line an update), the progress text live in the
// window. Beside each, in the same round, the floor on an identical copy of the
// database: the engine's C API on a connection opened with the statements and
// pragmas every program connection runs, running every statement of that Run's
// logged work in its order, each prepared once and bound with the logged values (the
// same insert-or-update of the same rows, the same transactions and commits). The
// two copies' Symbol rows are compared after each round. The program runs first in
// each round (the floor replays its log).
//   bench_symbols [lines=20000] [rounds=7]
#include "bench/BenchApp.h"
#include "bench/BenchStats.h"
#include "bench/Replay.h"
#include "ravenmark/marketdata/frmSymbolSetup.h"
#include "ravenmark/shell/Global.h"
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <SQLiteCpp/Database.h>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace {

// The list: a preamble, the header, then a name in columns 1-41 and the symbol from
// column 42.
void writeList(const QString& list, int lines)
{
    QByteArray l = "Demo exchange list\r\n\r\n" + QByteArray("Item Name").leftJustified(41) + "Symbol  Type\r\n";
    for (int i = 0; i < lines; ++i) {
        QByteArray sym;
        for (int v = i + 26 * 26, k = 0; k < 3 || v > 0; ++k, v /= 26) sym.prepend(char('A' + v % 26));
        const QByteArray name = "Benchmark Company Number " + QByteArray::number(i) + " Inc";
        l += name.leftJustified(41) + sym + " Common\r\n";
    }
    QFile f(list);
    f.open(QIODevice::WriteOnly);
    f.write(l);
}

QString freshCopy(const QString& dir, const QString& name)
{
    const QString path = dir + "/" + name;
    QFile::remove(path);
    QFile::remove(path + "-wal");
    QFile::remove(path + "-shm");
    QFile::copy(GLB_PRISTINE_DB, path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

qint64 rowsOf(const QString& path)
{
    auto db = plat::Database::open(path);
    return db->scalar("SELECT count(*) FROM Symbol WHERE Market_symbol = 'NYSE'").toLongLong();
}

// The Symbol rows one copy holds and the other does not.
qint64 differingRows(const QString& a, const QString& b)
{
    auto db = plat::Database::open(a);
    db->execute("ATTACH DATABASE ? AS other", {b});
    const qint64 n = db->scalar("SELECT (SELECT count(*) FROM (SELECT * FROM main.Symbol EXCEPT SELECT * FROM "
                                "other.Symbol)) + (SELECT count(*) FROM (SELECT * FROM other.Symbol EXCEPT SELECT * "
                                "FROM main.Symbol))")
                         .toLongLong();
    db->execute("DETACH DATABASE other");
    return n;
}

// Runs a replay on `h` and times it; negative when a statement fails.
double timedReplay(sqlite3* h, bench::Replay& replay)
{
    QElapsedTimer t;
    t.start();
    const bool ok = replay.run(h) >= 0;
    replay.finish();
    bench::endLongWrite(h);
    const double ms = t.nsecsElapsed() / 1e6;
    return ok ? ms : -ms;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settings;
    bench::useOwnSettings(settings);
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 7;
    QTemporaryDir dir;
    const QString symbols = dir.filePath("symbols/");
    QDir().mkpath(symbols);
    writeList(symbols + "nyse.lst", lines);
    rk::gAppName = "Ravenmark";
    rk::gSymbolsPath = symbols;
    std::printf("%d rounds of a %d-line exchange list, %u cores\n", rounds, lines, std::thread::hardware_concurrency());

    // One Run and then another in the window on a fresh copy at `path`: their times,
    // and either their statements with their values (`valued`) or only their order.
    struct Runs {
        double first = 0, again = 0;
        int shown = 0, paints = 0;
        std::vector<bench::LoggedStatement> logs[2];
        std::unique_ptr<bench::StatementSequence> order[2];
        bool complete = true;
    };
    auto runTwice = [&](const QString& path, bool valued) {
        Runs out;
        rk::gDB = plat::Database::open(path);
        sqlite3* h = rk::gDB->raw().getHandle();
        auto* w = new rk::frmSymbolSetup();
        w->show();
        w->chkNYSE->setChecked(true);
        bench::PaintCounter counter;
        w->txtResults->installEventFilter(&counter);
        QObject::connect(w->txtResults, &QLineEdit::textChanged, [&](const QString& t) { out.shown += !t.isEmpty(); });
        QCoreApplication::processEvents();
        for (int k = 0; k < 2; ++k) {
            std::optional<bench::OrderedStatementLog> log;
            if (valued) log.emplace(h);
            else out.order[k] = std::make_unique<bench::StatementSequence>(h);
            QElapsedTimer t;
            t.start();
            w->cmdOK_Click();
            (k ? out.again : out.first) = t.nsecsElapsed() / 1e6;
            if (log) {
                out.logs[k] = std::move(log->statements);
                out.complete &= log->complete;
            }
            if (out.order[k]) out.order[k]->stop();
            QCoreApplication::processEvents();
        }
        out.paints = counter.paints;
        w->txtResults->removeEventFilter(&counter);
        plat::Forms::unload(w);
        QCoreApplication::processEvents();
        rk::gDB.reset();
        return out;
    };

    std::vector<double> firstMs, againMs, floorFirstMs, floorAgainMs, ratioFirst, ratioAgain;
    for (int r = 0; r < rounds; ++r) {
        // The values: an untimed logged run on a copy of its own.
        const Runs logged = runTwice(freshCopy(dir.path(), "logged.db"), true);
        const QString path = freshCopy(dir.path(), "ours.db");
        const Runs ours = runTwice(path, false);
        const double first = ours.first, again = ours.again;
        const qint64 stored = rowsOf(path);
        std::vector<bench::LoggedStatement> firstLog, againLog;
        if (!logged.complete || !ours.order[0]->withValues(logged.logs[0], firstLog)
            || !ours.order[1]->withValues(logged.logs[1], againLog))
            return 1;
        bench::Replay firstReplay, againReplay;
        if (!firstReplay.load(firstLog) || !againReplay.load(againLog)) return 1;
        const QString floorPath = freshCopy(dir.path(), "floor.db");
        sqlite3* h = bench::openAsProgram(floorPath);
        if (!h) return 1;
        const double floorFirst = timedReplay(h, firstReplay);
        const double floorAgain = floorFirst < 0 ? -1 : timedReplay(h, againReplay);
        sqlite3_close(h);
        if (floorFirst < 0 || floorAgain < 0) return 1;
        if (stored != lines) std::fprintf(stderr, "round %d: the load stored %lld of %d rows\n", r, (long long)stored, lines);
        if (const qint64 d = differingRows(path, floorPath))
            std::fprintf(stderr, "round %d: %lld Symbol rows differ between the copies\n", r + 1, (long long)d);
        firstMs.push_back(first);
        againMs.push_back(again);
        floorFirstMs.push_back(floorFirst);
        floorAgainMs.push_back(floorAgain);
        ratioFirst.push_back(first / floorFirst);
        ratioAgain.push_back(again / floorAgain);
        auto shape = [](const bench::Replay& rp) {
            return QString("%1 statements, %2 COMMIT").arg(rp.steps.size()).arg(rp.count("COMMIT"));
        };
        std::printf("round %d: first load %6.1f ms, floor %6.1f ms [%s]  reload %6.1f ms, floor %6.1f ms [%s]  "
                    "(progress shown %d times, %d paints)\n",
                    r + 1, first, floorFirst, qPrintable(shape(firstReplay)), again, floorAgain,
                    qPrintable(shape(againReplay)), ours.shown, ours.paints);
    }
    std::printf("first load  min %6.1f med %6.1f ms   floor min %6.1f med %6.1f ms\n", bench::minimum(firstMs),
                bench::median(firstMs), bench::minimum(floorFirstMs), bench::median(floorFirstMs));
    std::printf("reload      min %6.1f med %6.1f ms   floor min %6.1f med %6.1f ms\n", bench::minimum(againMs),
                bench::median(againMs), bench::minimum(floorAgainMs), bench::median(floorAgainMs));
    std::printf("first load / its floor:  min %.2f median %.2f\n", bench::minimum(ratioFirst), bench::median(ratioFirst));
    std::printf("reload / its floor:      min %.2f median %.2f\n", bench::minimum(ratioAgain), bench::median(ratioAgain));
    return 0;
}
