// The history transfers at full size: `symbols` tickers with `years` of weekday rows.
//  - Import into an empty Detail of the delimited file ("yyyymmdd") and of the
//    MetaStock file, each symbol-major and date-major, beside the sqlite3 shell's
//    .import --csv of the same rows (ISO dates, Detail's column order, the same
//    order) into an identical copy of the database, with the program's pragmas
//    (foreign keys, WAL, synchronous NORMAL), a long writer's checkpoints (its
//    commits copy the log from 32768 pages on, and its end copies the rest) and
//    the one the import sets on its connection (cache_size; checked against the
//    statements an import runs). A re-import of the same file over the full table is reported.
//  - Export of every row by markets, delimited and MetaStock, each beside a sqlite3
//    shell run of its own writing the same lines to a file: the export's own SELECT
//    (as a subquery) with each line's fields made in SQL, and the program's pragmas
//    only (the export sets none). The first round compares the two files' bytes.
//  - The import's line reader alone over the delimited file, beside the bare floor of
//    the same file read in the same chunks with its lines found by memchr (LF only).
//  - Peak memory (VmHWM) of an import and an export in a process of their own, at
//    about 1 M rows and at full size.
//  - Each import also as the plain import (rk::SetPlainImportForTesting): its rows in one
//    transaction, no turns, no free pause, no copy of the log of its own (the engine's
//    default checkpoint from kCheckpointPages on, the log emptied at its end as the
//    floor's is): ours / plain is what the batches, the turns, the free pause and the
//    log's copy cost the import.
// Times include opening the database, as the shell's do. Ratios are ours / shell's.
//   bench_impexp [symbols=2000] [years=10] [rounds=3]   (rounds 0: only the peak memory)
// With BENCH_IMPEXP_COSTS=1 in the environment, only what the log's copy and the free
// pause cost: the delimited symbol-major import as it runs, with the free pause off
// (Database::setFreeTurnForTesting), and with neither the free pause nor the
// program's own copy of the log (the engine's automatic checkpoint from 32768 pages
// on instead, as the floor's), and as the plain import (one transaction), each beside
// the floor in the same round.
#include "bench/BenchApp.h"
#include "bench/BenchStats.h"
#include "bench/eod-load/EodFixture.h"
#include "ravenmark/marketdata/fncImportExport.h"
#include "ravenmark/marketdata/fncTextLines.h"
#include "platform/Events.h"
#include "platform/Prompter.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>

namespace {

// Answers every question with its first button and names the export's file.
struct YesPrompter : plat::Prompter {
    QString exportPath;
    int msgBox(const QString&, int style, const QString&) override { return (style & 7) == plat::vbYesNo ? plat::vbYes : plat::vbOK; }
    QString inputBox(const QString&, const QString&, const QString& def) override { return def; }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return exportPath; }
};

double vmHwmMb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

struct Files { QString delim, meta, csv; };

// The same rows in the three layouts, in one order.
qint64 writeFiles(const Files& f, int symbols, const std::vector<QDate>& days, bool dateMajor)
{
    QFile d(f.delim), m(f.meta), c(f.csv);
    d.open(QIODevice::WriteOnly);
    m.open(QIODevice::WriteOnly);
    c.open(QIODevice::WriteOnly);
    QByteArray db, mb, cb;
    qint64 rows = 0;
    std::vector<QByteArray> names;
    for (int s = 0; s < symbols; ++s) names.push_back(bench::eodSymbol(s).toLatin1());
    std::vector<QByteArray> ymd, mdy, iso;
    for (const QDate& day : days) {
        ymd.push_back(day.toString("yyyyMMdd").toLatin1());
        mdy.push_back(day.toString("MM/dd/yy").toLatin1());
        iso.push_back(day.toString(Qt::ISODate).toLatin1());
    }
    auto row = [&](int s, size_t k) {
        const double p = 10 + (s % 97) + double((k * 7 + size_t(s)) % 400) / 100;
        const QByteArray open = rk::ExportNumber(p - 0.1), high = rk::ExportNumber(p + 0.5), low = rk::ExportNumber(p - 0.5),
                         close = rk::ExportNumber(p), vol = QByteArray::number(1000 + s + qint64(k));
        db += names[size_t(s)] + ',' + ymd[k] + ',' + open + ',' + high + ',' + low + ',' + close + ',' + vol + "\r\n";
        mb += names[size_t(s)] + ",d," + mdy[k] + ',' + open + ',' + high + ',' + low + ',' + close + ',' + vol + ",0\r\n";
        cb += names[size_t(s)] + ',' + iso[k] + ',' + high + ',' + low + ',' + open + ',' + close + ',' + vol + '\n';
        ++rows;
        if (db.size() > (4 << 20)) {
            d.write(db), m.write(mb), c.write(cb);
            db.clear(), mb.clear(), cb.clear();
        }
    };
    if (dateMajor) {
        for (size_t k = 0; k < days.size(); ++k)
            for (int s = 0; s < symbols; ++s) row(s, k);
    } else {
        for (int s = 0; s < symbols; ++s)
            for (size_t k = 0; k < days.size(); ++k) row(s, k);
    }
    d.write(db), m.write(mb), c.write(cb);
    return rows;
}

// The pragmas the import sets on its connection while it runs, as it runs them.
QStringList importPragmas()
{
    return {QString("PRAGMA cache_size = -%1").arg(rk::kImportCacheKiB)};
}

// The shell's pragmas for the import's floor: a long writer's (its checkpoints) and
// the import's own. The floor's run ends with bench::kLongWriteEnd, as the import's.
QStringList importShellPragmas()
{
    QStringList args = bench::longWriterShellPragmas();
    for (const QString& pragma : importPragmas()) args << "-cmd" << pragma;
    return args;
}

// The lines of an export made by the engine: the export's SELECT (whose columns are
// symbol, ISO day, high, low, open, close, volume) as a subquery, each line's fields
// in the layout's order, the day as mm/dd/yy, a number in its shortest form of up to
// 15 digits as the export writes it (the benchmark's rows hold no empty value).
QString exportFloorSql(const QString& exportSql, bool meta)
{
    const QString day = "substr(Transaction_date, 6, 2) || '/' || substr(Transaction_date, 9, 2) || '/' || "
                        "substr(Transaction_date, 3, 2)";
    auto number = [](const char* column) { return QString("printf('%.15g', %1)").arg(column); };
    const QString values = number("Open") + ", " + number("High") + ", " + number("Low") + ", " + number("Close") + ", "
                           + number("Volume");
    const QString fields = meta ? "Ticker_symbol, 'd', " + day + ", " + values + ", 0" : "Ticker_symbol, " + day + ", " + values;
    return "SELECT " + fields + " FROM (" + exportSql + ")";
}

double shellRun(const QStringList& args, const QString& outFile = {})
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    if (!outFile.isEmpty()) p.setStandardOutputFile(outFile);
    p.start("sqlite3", args);
    p.waitForFinished(-1);
    const double ms = t.nsecsElapsed() / 1e6;
    const QByteArray err = p.readAllStandardError();
    if (p.exitCode() != 0 || !err.isEmpty()) std::fprintf(stderr, "sqlite3: %s\n", err.left(300).constData());
    return ms;
}

rk::TransferChoices importChoices(bool meta)
{
    rk::TransferChoices c;
    c.mode = meta ? rk::TransferMode::MetaImport : rk::TransferMode::Import;
    c.order = meta ? rk::MetaStockOrder() : QStringList{"Symbol", "Date", "Open", "High", "Low", "Close", "Volume"};
    c.dateFormat = meta ? "mm/dd/yy" : "yyyymmdd";
    return c;
}

rk::TransferChoices exportChoices(bool meta)
{
    rk::TransferChoices c;
    c.mode = meta ? rk::TransferMode::MetaExport : rk::TransferMode::Export;
    c.order = meta ? QStringList{} : QStringList{"Symbol", "Date", "Open", "High", "Low", "Close", "Volume"};
    for (int m : {rk::mkNYSE, rk::mkNASDAQ, rk::mkAMEX, rk::mkOTC}) c.markets[size_t(m)] = true;
    return c;
}

rk::TransferHooks hooks()
{
    rk::TransferHooks h;
    h.yield = [] { plat::doEvents(); };
    return h;
}

// Our import of `file` into the database at `path`: ms, rows written. With
// `engineCopy`, the engine's own automatic checkpoint replaces the program's copy of
// the log (and with it the free pause, which counts from the copy's commits). With
// `plain`, the plain import: one transaction, the engine's default checkpoint, the
// log emptied at its end.
double ourImport(const QString& path, const QString& file, bool meta, qint64& written, bool engineCopy = false,
                 bool plain = false)
{
    QElapsedTimer t;
    t.start();
    auto db = plat::Database::open(path);
    if (engineCopy) sqlite3_wal_autocheckpoint(db->raw().getHandle(), plat::Database::kLongWriterCheckpointPages);
    if (plain) sqlite3_wal_autocheckpoint(db->raw().getHandle(), plat::Database::kCheckpointPages);
    rk::SetPlainImportForTesting(plain);
    written = rk::ImportEndOfDay(*db, file, importChoices(meta), hooks()).written;
    rk::SetPlainImportForTesting(false);
    if (plain) db->execute("PRAGMA wal_checkpoint(TRUNCATE)");
    db.reset();
    return t.nsecsElapsed() / 1e6;
}

double ourExport(YesPrompter& p, const QString& path, const QString& out, bool meta, qint64& written)
{
    p.exportPath = out;
    QElapsedTimer t;
    t.start();
    auto db = plat::Database::open(path);
    written = rk::ExportEndOfDay(*db, exportChoices(meta), hooks()).written;
    db.reset();
    return t.nsecsElapsed() / 1e6;
}

// Whether file `a` holds the bytes of file `b` after its first line; else the first
// line of each where they part, in `where`.
bool sameBytes(const QString& a, const QString& b, QString& where)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly)) {
        where = "cannot read the files";
        return false;
    }
    fb.readLine();
    for (qint64 line = 1;; ++line) {
        const QByteArray la = fa.readLine(), lb = fb.readLine();
        if (la != lb) {
            where = QString("line %1: \"%2\" / \"%3\"").arg(line).arg(QString::fromLatin1(la.trimmed()),
                                                                   QString::fromLatin1(lb.trimmed()));
            return false;
        }
        if (la.isEmpty()) return true;
    }
}

qint64 linesOf(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    qint64 n = 0;
    QByteArray buf(1 << 20, 0);
    for (qint64 got; (got = f.read(buf.data(), buf.size())) > 0;) n += std::count(buf.constData(), buf.constData() + got, '\n');
    return n;
}

// The import's line reader over `file`: ms; the lines and their bytes.
double readerRun(const QString& file, qint64& lines, qint64& bytes)
{
    QElapsedTimer t;
    t.start();
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    rk::TextLineReader reader(f);
    QByteArrayView line;
    lines = bytes = 0;
    for (;;) {
        const rk::TextLineReader::Status s = reader.next(line);
        if (s == rk::TextLineReader::Status::End || s == rk::TextLineReader::Status::Failed) break;
        if (s == rk::TextLineReader::Status::Line) ++lines, bytes += line.size();
    }
    return t.nsecsElapsed() / 1e6;
}

// The floor of the reader: the same chunks read, each LF found with memchr, the CR
// before it dropped.
double memchrRun(const QString& file, qint64& lines, qint64& bytes)
{
    QElapsedTimer t;
    t.start();
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    QByteArray buf(rk::TextLineReader::kMaxLine + rk::TextLineReader::kChunk, Qt::Uninitialized);
    qsizetype kept = 0;
    lines = bytes = 0;
    for (qint64 got; (got = f.read(buf.data() + kept, buf.size() - kept)) > 0;) {
        const char* p = buf.constData();
        const char* end = p + kept + got;
        for (const char* lf; (lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))) != nullptr; p = lf + 1) {
            ++lines;
            bytes += lf - p - (lf > p && lf[-1] == '\r' ? 1 : 0);
        }
        kept = end - p;
        std::memmove(buf.data(), p, size_t(kept));
    }
    return t.nsecsElapsed() / 1e6;
}

// The child: one import or export, its VmHWM before and after.
int memoryChild(const QString& kind, const QString& dbPath, const QString& file)
{
    YesPrompter p;
    plat::setPrompter(&p);
    {
        auto warm = plat::Database::open(dbPath);
        warm->scalar("SELECT count(*) FROM Symbol");
    }
    const double before = vmHwmMb();
    qint64 n = 0;
    if (kind == "import") ourImport(dbPath, file, false, n);
    else ourExport(p, dbPath, file, false, n);
    const double after = vmHwmMb();
    // Only the import sets a page cache of its own; the export reads with the program's.
    const QString cache = kind == "import" ? QString(" (page cache set %1 MB)").arg(rk::kImportCacheKiB / 1024) : QString();
    std::printf("%s of %lld rows: VmHWM %.1f MB before, %.1f MB after, grew %.1f MB%s\n", qPrintable(kind), (long long)n,
                before, after, after - before, qPrintable(cache));
    plat::setPrompter(nullptr);
    return 0;
}

void memoryRun(const QString& self, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(self, args);
    p.waitForFinished(-1);
}

void report(const char* what, const std::vector<double>& ours, const std::vector<double>& floor, qint64 rows)
{
    std::vector<double> ratio;
    for (size_t i = 0; i < ours.size(); ++i) ratio.push_back(ours[i] / floor[i]);
    std::printf("%-34s ours min %8.0f med %8.0f ms (%7.0f rows/s)  shell min %8.0f med %8.0f ms  ours/shell min %.2f median %.2f\n",
                what, bench::minimum(ours), bench::median(ours), rows / bench::median(ours) * 1000, bench::minimum(floor),
                bench::median(floor), bench::minimum(ratio), bench::median(ratio));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && QString(argv[1]) == "--memory") return memoryChild(argv[2], argv[3], argv[4]);
    const int symbols = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int years = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    const int rounds = argc > 3 ? std::max(0, atoi(argv[3])) : 3;   // 0: peak memory only
    QTemporaryDir dir;
    YesPrompter prompter;
    plat::setPrompter(&prompter);

    std::vector<QDate> days;
    for (QDate d = bench::nextWeekday(QDate(2009, 12, 31)); d < QDate(2010, 1, 1).addYears(years); d = bench::nextWeekday(d))
        days.push_back(d);
    const QString seed = dir.filePath("seed.db");
    bench::seedSymbols(GLB_PRISTINE_DB, seed, symbols, {"NYSE", "NASDAQ", "AMEX", "OTC"});
    const Files symbolMajor{dir.filePath("sym.txt"), dir.filePath("sym.meta.txt"), dir.filePath("sym.csv")};
    const Files dateMajor{dir.filePath("date.txt"), dir.filePath("date.meta.txt"), dir.filePath("date.csv")};
    QElapsedTimer gen;
    gen.start();
    const qint64 rows = writeFiles(symbolMajor, symbols, days, false);
    writeFiles(dateMajor, symbols, days, true);
    {
        // The floor sets the pragmas the import sets: checked on the statements of a
        // one-line import.
        const QString probe = dir.filePath("probe.db"), line = dir.filePath("probe.txt");
        QFile::copy(seed, probe);
        QFile f(line);
        f.open(QIODevice::WriteOnly);
        f.write(bench::eodSymbol(0).toLatin1() + ",20100104,1,2,0.5,1.5,100\r\n");
        f.close();
        auto db = plat::Database::open(probe);
        std::set<std::string> seen;
        {
            bench::StatementLog log(db->raw().getHandle());
            rk::ImportEndOfDay(*db, line, importChoices(false), hooks());
            seen = log.statements();
        }
        for (const QString& pragma : importPragmas()) {
            if (!seen.count(pragma.toStdString())) {
                std::fprintf(stderr, "the import no longer runs \"%s\": the floor's pragmas need mending\n", qPrintable(pragma));
                return 1;
            }
        }
    }
    std::printf("%lld rows (%d symbols x %zu days) in each file, written in %.1f s; %d rounds, %u cores\n", (long long)rows,
                symbols, days.size(), gen.nsecsElapsed() / 1e9, rounds, std::thread::hardware_concurrency());

    if (qEnvironmentVariableIntValue("BENCH_IMPEXP_COSTS") == 1) {
        // What the log's copy and the free pause cost the import.
        struct Variant { const char* name; bool freePause, engineCopy, plain; std::vector<double> ours, floor; };
        Variant variants[] = {
            {"as it runs", true, false, false, {}, {}},
            {"free pause off", false, false, false, {}, {}},
            {"free pause and copy off", false, true, false, {}, {}},
            {"plain", false, false, true, {}, {}},
        };
        const QString ours = dir.filePath("ours.db"), floor = dir.filePath("floor.db");
        for (int r = 0; r < std::max(rounds, 1); ++r) {
            for (Variant& v : variants) {
                for (const QString& p : {ours, floor}) {
                    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(p + suffix);
                    QFile::copy(seed, p);
                }
                plat::Database::setFreeTurnForTesting(v.freePause ? -1 : std::numeric_limits<int>::max(), v.freePause ? -1 : 0);
                qint64 written = 0;
                double o = 0, s = 0;
                auto runOurs = [&] { o = ourImport(ours, symbolMajor.delim, false, written, v.engineCopy, v.plain); };
                auto runShell = [&] { s = shellRun(importShellPragmas() + QStringList{floor, ".import --csv " + symbolMajor.csv + " Detail", bench::kLongWriteEnd}); };
                if (r % 2) { runShell(); runOurs(); } else { runOurs(); runShell(); }
                plat::Database::setFreeTurnForTesting(-1, -1);
                if (written != rows) std::fprintf(stderr, "%s: %lld of %lld rows written\n", v.name, (long long)written, (long long)rows);
                v.ours.push_back(o);
                v.floor.push_back(s);
                std::printf("round %d import delimited, symbol-major, %-24s ours %8.0f ms  shell %8.0f ms  ratio %.2f\n", r + 1,
                            v.name, o, s, o / s);
                std::fflush(stdout);
            }
        }
        std::printf("\n");
        for (const Variant& v : variants) report((std::string("import, ") + v.name).c_str(), v.ours, v.floor, rows);
        auto cost = [](const char* what, const std::vector<double>& with, const std::vector<double>& without) {
            std::vector<double> ratio;
            for (size_t i = 0; i < with.size(); ++i) ratio.push_back(with[i] / without[i]);
            std::printf("%-34s with/without min %.3f median %.3f (medians %.0f / %.0f ms: %.3f)\n", what, bench::minimum(ratio),
                        bench::median(ratio), bench::median(with), bench::median(without),
                        bench::median(with) / bench::median(without));
        };
        cost("the free pause", variants[0].ours, variants[1].ours);
        cost("the program's copy of the log", variants[1].ours, variants[2].ours);
        cost("both", variants[0].ours, variants[2].ours);
        cost("turns, free pause and copy (plain)", variants[0].ours, variants[3].ours);
        plat::setPrompter(nullptr);
        return 0;
    }

    struct ImportCase { const char* name; const Files* files; bool meta; std::vector<double> ours, floor, plain; };
    ImportCase cases[] = {
        {"import delimited, symbol-major", &symbolMajor, false, {}, {}, {}},
        {"import delimited, date-major", &dateMajor, false, {}, {}, {}},
        {"import MetaStock, symbol-major", &symbolMajor, true, {}, {}, {}},
        {"import MetaStock, date-major", &dateMajor, true, {}, {}, {}},
    };
    const QString ours = dir.filePath("ours.db"), floor = dir.filePath("floor.db"), plainDb = dir.filePath("plain.db");
    std::vector<double> reimport;
    for (int r = 0; r < rounds; ++r) {
        for (ImportCase& c : cases) {
            for (const QString& p : {ours, floor, plainDb}) {
                for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(p + suffix);
                QFile::copy(seed, p);
            }
            qint64 written = 0, plainWritten = 0;
            double o = 0, s = 0, pl = 0;
            const QString& file = c.meta ? c.files->meta : c.files->delim;
            std::function<void()> runs[] = {
                [&] { o = ourImport(ours, file, c.meta, written); },
                [&] { s = shellRun(importShellPragmas() + QStringList{floor, ".import --csv " + c.files->csv + " Detail", bench::kLongWriteEnd}); },
                [&] { pl = ourImport(plainDb, file, c.meta, plainWritten, false, true); },
            };
            // Each of the three first in turn.
            for (int k = 0; k < 3; ++k) runs[(r + k) % 3]();
            if (written != rows) std::fprintf(stderr, "%s: %lld of %lld rows written\n", c.name, (long long)written, (long long)rows);
            if (plainWritten != rows) std::fprintf(stderr, "%s (plain): %lld of %lld rows written\n", c.name, (long long)plainWritten, (long long)rows);
            c.ours.push_back(o);
            c.floor.push_back(s);
            c.plain.push_back(pl);
            std::printf("round %d %-32s ours %8.0f ms  shell %8.0f ms  plain %8.0f ms  ours/shell %.2f  ours/plain %.2f  plain/shell %.2f\n",
                        r + 1, c.name, o, s, pl, o / s, o / pl, pl / s);
            std::fflush(stdout);
        }
        qint64 written = 0;
        reimport.push_back(ourImport(ours, dateMajor.meta, true, written));
        std::printf("round %d re-import of the same file over the full table: %8.0f ms (%lld rows edited)\n", r + 1,
                    reimport.back(), (long long)written);
    }

    if (rounds > 0) {
        // Exports from the full table.
        const QString full = dir.filePath("full.db");
        QFile::copy(ours, full);
        {
            auto db = plat::Database::open(full);
            db->execute("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        const rk::ExportSelection sel = rk::ExportSelectionOf(exportChoices(false), false);
        std::vector<double> expOurs[2], expFloor[2];
        const QString outOurs = dir.filePath("out.txt"), outShell = dir.filePath("out.csv");
        const char* const formats[2] = {"delimited", "MetaStock"};
        for (int r = 0; r < rounds; ++r) {
            for (int meta = 0; meta < 2; ++meta) {
                qint64 written = 0;
                double o = 0, s = 0;
                auto runOurs = [&] { o = ourExport(prompter, full, outOurs, meta, written); };
                auto runShell = [&] {
                    s = shellRun(bench::shellPragmas() + QStringList{"-list", "-separator", ",", "-newline", "\r\n", full,
                                                                     exportFloorSql(sel.sql, meta)},
                                 outShell);
                };
                if ((r + meta) % 2) { runShell(); runOurs(); } else { runOurs(); runShell(); }
                if (written != rows || linesOf(outOurs) != rows) std::fprintf(stderr, "export: %lld lines of %lld\n", (long long)written, (long long)rows);
                // The shell also prints the journal mode it set, as its first line.
                if (linesOf(outShell) != rows + 1) std::fprintf(stderr, "shell export: %lld lines\n", (long long)linesOf(outShell));
                if (r == 0) {
                    QString where;
                    if (sameBytes(outOurs, outShell, where))
                        std::printf("export %s: the shell's file holds the same bytes\n", formats[meta]);
                    else
                        std::printf("export %s: the shell's file differs at %s\n", formats[meta], qPrintable(where));
                }
                expOurs[meta].push_back(o);
                expFloor[meta].push_back(s);
                std::printf("round %d export %-10s ours %8.0f ms  shell %8.0f ms  ratio %.2f\n", r + 1, formats[meta], o, s, o / s);
                std::fflush(stdout);
            }
        }
        std::printf("\n%d cores; %lld rows; medians and minimums over %d rounds\n", std::thread::hardware_concurrency(), (long long)rows, rounds);
        for (const ImportCase& c : cases) {
            report(c.name, c.ours, c.floor, rows);
            std::vector<double> mechanics, plainFloor;
            for (size_t i = 0; i < c.ours.size(); ++i) {
                mechanics.push_back(c.ours[i] / c.plain[i]);
                plainFloor.push_back(c.plain[i] / c.floor[i]);
            }
            std::printf("%-34s plain min %8.0f med %8.0f ms  ours/plain min %.2f median %.2f  plain/shell min %.2f median %.2f\n", "",
                        bench::minimum(c.plain), bench::median(c.plain), bench::minimum(mechanics), bench::median(mechanics),
                        bench::minimum(plainFloor), bench::median(plainFloor));
        }
        std::printf("%-34s ours min %8.0f med %8.0f ms\n", "re-import (MetaStock, date-major)", bench::minimum(reimport), bench::median(reimport));
        report("export delimited, by markets", expOurs[0], expFloor[0], rows);
        report("export MetaStock, by markets", expOurs[1], expFloor[1], rows);
    }

    if (rounds > 0) {
        std::vector<double> reader, floorMs, ratio;
        for (int r = 0; r < std::max(rounds, 5); ++r) {
            qint64 lines = 0, bytes = 0, floorLines = 0, floorBytes = 0;
            double o = 0, f = 0;
            auto runOurs = [&] { o = readerRun(dateMajor.delim, lines, bytes); };
            auto runFloor = [&] { f = memchrRun(dateMajor.delim, floorLines, floorBytes); };
            if (r % 2) { runFloor(); runOurs(); } else { runOurs(); runFloor(); }
            if (lines != rows || floorLines != rows || bytes != floorBytes)
                std::fprintf(stderr, "line reader: %lld lines (%lld bytes), floor %lld (%lld)\n", (long long)lines, (long long)bytes,
                             (long long)floorLines, (long long)floorBytes);
            reader.push_back(o);
            floorMs.push_back(f);
            ratio.push_back(o / f);
        }
        std::printf("%-34s ours min %8.1f med %8.1f ms  memchr min %8.1f med %8.1f ms  ours/memchr min %.2f median %.2f\n",
                    "line reader, delimited file", bench::minimum(reader), bench::median(reader), bench::minimum(floorMs),
                    bench::median(floorMs), bench::minimum(ratio), bench::median(ratio));
    }

    // Peak memory in processes of their own, at about 1 M rows and at full size.
    std::printf("\npeak memory:\n");
    std::fflush(stdout);
    const int smallSymbols = std::max(1, int(1000000 / std::max<size_t>(days.size(), 1)));
    if (smallSymbols < symbols) {
        const Files small{dir.filePath("s.txt"), dir.filePath("s.meta.txt"), dir.filePath("s.csv")};
        writeFiles(small, smallSymbols, days, true);
        const QString smallDb = dir.filePath("small.db");
        QFile::copy(seed, smallDb);
        memoryRun(argv[0], {"--memory", "import", smallDb, small.delim});
        memoryRun(argv[0], {"--memory", "export", smallDb, dir.filePath("s.out")});
    }
    const QString fullMem = dir.filePath("mem.db");
    QFile::copy(seed, fullMem);
    memoryRun(argv[0], {"--memory", "import", fullMem, dateMajor.delim});
    memoryRun(argv[0], {"--memory", "export", fullMem, dir.filePath("m.out")});
    plat::setPrompter(nullptr);
    return 0;
}
