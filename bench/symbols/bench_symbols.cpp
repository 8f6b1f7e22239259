// The symbol-list load as the user waits for it: Run in the symbol setup window with
// one exchange list of `lines` symbol lines ticked, into an empty Symbol (every line
// a new row), then Run again (every line an update), the progress text live in the
// window. Beside it, in the same round, the sqlite3 shell's .import of the same rows
// (symbol, name, market, index, as the load stores them) into the Symbol table of an
// identical copy of the database, with the pragmas of every program connection; the
// shell's time is its wall time less its start-up with an empty file (the same
// shell, pragmas and database, importing nothing). The order of the runs rotates.
// The reload updates every row while the shell's floor inserts them: it has no floor
// of its own and is printed without a ratio.
//   bench_symbols [lines=20000] [rounds=7]
#include "bench/BenchApp.h"
#include "bench/BenchStats.h"
#include "ravenmark/marketdata/frmSymbolSetup.h"
#include "ravenmark/shell/Global.h"
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

// The list: a preamble, the header, then a name in columns 1-41 and the symbol from
// column 42; and the same rows as CSV for the shell.
void writeList(const QString& list, const QString& csv, int lines)
{
    QByteArray l = "Demo exchange list\r\n\r\n" + QByteArray("Item Name").leftJustified(41) + "Symbol  Type\r\n";
    QByteArray c;
    for (int i = 0; i < lines; ++i) {
        QByteArray sym;
        for (int v = i + 26 * 26, k = 0; k < 3 || v > 0; ++k, v /= 26) sym.prepend(char('A' + v % 26));
        const QByteArray name = "Benchmark Company Number " + QByteArray::number(i) + " Inc";
        l += name.leftJustified(41) + sym + " Common\r\n";
        c += sym + "," + name + ",NYSE,NONE\n";
    }
    QFile f(list), g(csv);
    f.open(QIODevice::WriteOnly);
    f.write(l);
    g.open(QIODevice::WriteOnly);
    g.write(c);
}

QStringList shellPragmas()
{
    return {"-cmd", "PRAGMA journal_mode = WAL", "-cmd", "PRAGMA foreign_keys = ON", "-cmd", "PRAGMA synchronous = NORMAL",
            "-cmd", "PRAGMA busy_timeout = 5000",
            // The program keeps its connection open: no checkpoint when the shell closes.
            "-cmd", ".dbconfig no_ckpt_on_close on"};
}

double shellImport(const QString& db, const QString& csv)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start("sqlite3", shellPragmas() + QStringList{db, ".import --csv " + csv + " Symbol"});
    p.waitForFinished(-1);
    const double ms = t.nsecsElapsed() / 1e6;
    const QByteArray err = p.readAllStandardError();
    if (p.exitCode() != 0 || !err.isEmpty()) std::fprintf(stderr, "sqlite3: %s\n", err.constData());
    return ms;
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
    const QString csv = dir.filePath("rows.csv"), empty = dir.filePath("empty.csv");
    writeList(symbols + "nyse.lst", csv, lines);
    QFile e(empty);
    e.open(QIODevice::WriteOnly);
    e.close();
    rk::gAppName = "Ravenmark";
    rk::gSymbolsPath = symbols;
    std::printf("%d rounds of a %d-line exchange list, %u cores\n", rounds, lines, std::thread::hardware_concurrency());

    std::vector<double> firstMs, againMs, shellMs, startMs, ratioFirst;
    for (int r = 0; r < rounds; ++r) {
        double first = 0, again = 0, shell = 0, start = 0;
        int shown = 0, paints = 0;
        qint64 stored = 0;
        auto runOurs = [&] {
            const QString path = freshCopy(dir.path(), "ours.db");
            rk::gDB = plat::Database::open(path);
            auto* w = new rk::frmSymbolSetup();
            w->show();
            w->chkNYSE->setChecked(true);
            bench::PaintCounter counter;
            w->txtResults->installEventFilter(&counter);
            QObject::connect(w->txtResults, &QLineEdit::textChanged, [&](const QString& t) { shown += !t.isEmpty(); });
            QCoreApplication::processEvents();
            QElapsedTimer t;
            t.start();
            w->cmdOK_Click();
            first = t.nsecsElapsed() / 1e6;
            QCoreApplication::processEvents();
            t.restart();
            w->cmdOK_Click();
            again = t.nsecsElapsed() / 1e6;
            paints = counter.paints;
            w->txtResults->removeEventFilter(&counter);
            plat::Forms::unload(w);
            QCoreApplication::processEvents();
            rk::gDB.reset();
            stored = rowsOf(path);
        };
        auto runShell = [&] {
            const QString path = freshCopy(dir.path(), "shell.db");
            start = shellImport(path, empty);
            shell = shellImport(path, csv) - start;
            if (rowsOf(path) != lines) std::fprintf(stderr, "the shell stored %lld rows\n", (long long)rowsOf(path));
        };
        const std::function<void()> runs[] = {runOurs, runShell};
        for (int k = 0; k < 2; ++k) runs[(r + k) % 2]();
        if (stored != lines) std::fprintf(stderr, "round %d: the load stored %lld of %d rows\n", r, (long long)stored, lines);
        firstMs.push_back(first);
        againMs.push_back(again);
        shellMs.push_back(shell);
        startMs.push_back(start);
        ratioFirst.push_back(first / shell);
        std::printf("round %d: first load %6.1f ms  reload %6.1f ms  (progress shown %d times, %d paints)  "
                    "shell .import %6.1f ms (start-up %5.1f ms taken off)\n",
                    r + 1, first, again, shown, paints, shell, start);
    }
    std::printf("first load  min %6.1f med %6.1f ms\n", bench::minimum(firstMs), bench::median(firstMs));
    std::printf("reload      min %6.1f med %6.1f ms\n", bench::minimum(againMs), bench::median(againMs));
    std::printf("shell       min %6.1f med %6.1f ms  (start-up med %5.1f ms)\n", bench::minimum(shellMs),
                bench::median(shellMs), bench::median(startMs));
    std::printf("first load / shell's:  min %.2f median %.2f\n", bench::minimum(ratioFirst), bench::median(ratioFirst));
    std::printf("reload / shell's:      no ratio (the reload updates every row; the shell's .import inserts them)\n");
    return 0;
}
