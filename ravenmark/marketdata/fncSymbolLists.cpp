#include "ravenmark/marketdata/fncSymbolLists.h"
#include "ravenmark/marketdata/fncTextLines.h"
#include "platform/Codepage.h"
#include "platform/Database.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <algorithm>
#include <optional>

namespace rk {

namespace {

constexpr QByteArrayView kItemName("Item Name");

// The list's UPSERT. The market and index codes are fixed clauses; the symbol, the
// name and the market of a new row are bound (?1, ?2, ?3).
QByteArray upsertSql(const SymbolListInfo& list)
{
    const QByteArray insert =
        "INSERT INTO Symbol (Ticker_symbol, Ticker_company, Market_symbol, Index_symbol) VALUES (?1, ?2, ?3, ";
    // A stored name is filled only when it is an empty text (NULL = '' is not true).
    const QByteArray nameRule =
        "Ticker_company = CASE WHEN Ticker_company = '' AND excluded.Ticker_company <> '' "
        "THEN excluded.Ticker_company ELSE Ticker_company END";
    const QByteArray tag = list.tag;
    if (tag == "SP500") return insert + "'SP500') ON CONFLICT (Ticker_symbol) DO UPDATE SET Index_symbol = 'SP500'";
    if (tag == "CDNX")
        return insert + "'NONE') ON CONFLICT (Ticker_symbol) DO UPDATE SET Market_symbol = "
                        "CASE substr(Ticker_symbol, -2) COLLATE BINARY WHEN '.M' THEN 'MONTREAL' "
                        "WHEN '.V' THEN 'VANCOUVER' ELSE Market_symbol END, " + nameRule;
    return insert + "'NONE') ON CONFLICT (Ticker_symbol) DO UPDATE SET Market_symbol = '" + QByteArray(list.market)
           + "', " + nameRule;
}

bool everyLineStarts(const SymbolListInfo& list)
{
    const QByteArray tag = list.tag;
    return tag == "SP500" || tag == "ASX" || tag == "NZ" || tag == "OTC";
}

} // namespace

QString FindSymbolListFile(const QString& folder, const QString& fileName)
{
    const QDir dir(folder);
    if (QFileInfo(dir.filePath(fileName)).isFile()) return dir.filePath(fileName);
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString& f : files)
        if (f.compare(fileName, Qt::CaseInsensitive) == 0) return dir.filePath(f);
    return {};
}

SymbolListResult LoadSymbolListFile(plat::Database& db, const SymbolListInfo& list, const QString& path,
                                    const SymbolLoadHooks& hooks)
{
    QFile file(path);   // closed however the load ends
    if (!file.open(QIODevice::ReadOnly)) {
        SymbolListResult r;
        r.tag = QString::fromLatin1(list.tag);
        r.failure = QStringLiteral("The symbol list %1 could not be read: %2").arg(path, file.errorString());
        return r;
    }
    return LoadSymbolList(db, list, file, path, hooks);
}

SymbolListResult LoadSymbolList(plat::Database& db, const SymbolListInfo& list, QIODevice& in, const QString& name,
                                const SymbolLoadHooks& hooks)
{
    SymbolListResult r;
    r.tag = QString::fromLatin1(list.tag);
    // A UTF-8 byte-order mark that an editor wrote first is passed over, so that the
    // header line matches, and makes the list UTF-8 text; one further on is text of
    // its line.
    const FileText text = SkipByteOrderMark(in);
    TextLineReader lines(in, kSymbolLineMax);

    sqlite3* h = db.raw().getHandle();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(h, upsertSql(list).constData(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        r.failure = QStringLiteral("The symbol list %1 could not be loaded: %2")
                        .arg(r.tag, QString::fromUtf8(sqlite3_errmsg(h)));
        sqlite3_finalize(st);
        return r;
    }
    struct Finalize {
        sqlite3_stmt* st;
        ~Finalize() { sqlite3_finalize(st); }
    } finalize{st};
    // A long write: its log is copied into the file by its own commits and its end,
    // however the load ends. The end's pause runs the window's events, when there is
    // a window; the rows are stored by then, so a Cancel meanwhile does not cut it.
    std::function<bool()> endEvents;
    if (hooks.yield) {
        endEvents = [&hooks] {
            hooks.yield();
            return true;
        };
    }
    return plat::withLongWrite(db, endEvents, [&](plat::LongWrite&) -> SymbolListResult {

        // The rows of the open batch are counted as added or updated only once the engine
        // has committed them: a batch that it rolls back (a full disk) stores none.
        bool inBatch = false;
        int batchAdded = 0, batchUpdated = 0;
        QString commitFailure;
        auto dropBatch = [&] {
            inBatch = false;
            batchAdded = batchUpdated = 0;
            if (db.inTransaction()) {
                try { db.rollback(); } catch (const plat::DbError&) {}
            }
        };
        auto commit = [&]() -> bool {
            if (!inBatch) return true;
            if (!db.inTransaction()) {   // the engine rolled it back already
                commitFailure = QStringLiteral("the engine rolled its rows back");
                dropBatch();
                return false;
            }
            try {
                db.commit();
            } catch (const plat::DbError& e) {
                commitFailure = e.description;
                dropBatch();
                return false;
            }
            inBatch = false;
            r.added += batchAdded;
            r.updated += batchUpdated;
            batchAdded = batchUpdated = 0;
            return true;
        };
        // Ends the load on a failure: the rows of the open batch are kept when the engine
        // still can, and the message names the rows the table holds.
        auto stop = [&](const QString& why) {
            commit();
            r.failure = why + QStringLiteral("  The symbols stored before it stay: %1 added, %2 updated.").arg(r.added).arg(r.updated);
        };
        auto commitOrStop = [&]() -> bool {
            if (commit()) return true;
            stop(QStringLiteral("The symbol list %1 could not be stored: %2.").arg(r.tag, commitFailure));
            return false;
        };
        // With a window, another program that holds the file is waited for as long as the
        // user lets it be: short tries, the window's events and Cancel between them.
        // Without one, one busy wait, then the load stops and says why.
        const bool window = bool(hooks.yield) || bool(hooks.cancelRequested);
        bool cancelledWaiting = false;
        std::function<bool()> keepWaiting;
        if (window) {
            keepWaiting = [&] {
                if (hooks.yield) hooks.yield();
                cancelledWaiting = hooks.cancelRequested && hooks.cancelRequested();
                return !cancelledWaiting;
            };
        }
        auto beginBatch = [&]() -> bool {
            try {
                db.beginWaiting(keepWaiting);
                inBatch = true;
                return true;
            } catch (const plat::DbError& e) {
                if (cancelledWaiting) {
                    r.cancelled = true;
                } else if (e.number == plat::dbErrTurnStopped) {
                    stop(QStringLiteral("The load of the symbol list %1 stopped: the database is in use by another program.")
                             .arg(r.tag));
                } else {
                    stop(QStringLiteral("The symbol list %1 could not be stored: %2.").arg(r.tag, e.description));
                }
                return false;
            }
        };

        const bool allStart = everyLineStarts(list);
        const QByteArray listMarket = list.market ? QByteArray(list.market) : QByteArray();
        bool started = false;
        QString unshown;   // the last row stored, not yet shown as progress
        // At a pace of 0 (tests) every line is a look-up.
        LinePacer pacer(hooks.yieldMs, hooks.yieldMs > 0 ? 64 : 1);
        for (;;) {
            QByteArrayView line;
            const TextLineReader::Status got = lines.next(line);
            if (got == TextLineReader::Status::End) break;
            if (got == TextLineReader::Status::Failed) {
                if (!commitOrStop()) return r;
                r.failure = QStringLiteral("The symbol list %1 could not be read to its end: the read failed in line %2 (%3).  "
                                           "The symbols of the lines before it were stored: %4 added, %5 updated.")
                                .arg(name)
                                .arg(lines.lineNumber() + 1)
                                .arg(lines.errorString())
                                .arg(r.added)
                                .arg(r.updated);
                return r;
            }
            // A piece of a line too long counts for the pace as a line does.
            const bool piece = got == TextLineReader::Status::Piece;
            const int lineNo = int(lines.lineNumber());
            r.linesRead = piece ? lineNo + 1 : lineNo;
            if (hooks.cancelRequested && hooks.cancelRequested()) {
                r.cancelled = true;
                break;
            }
            if (piece ? pacer.duePiece() : pacer.due()) {
                // Nothing stays open while the window system runs; the rows so far are
                // committed and the writers that wait for the file have their turn.
                if (inBatch) {
                    if (!commitOrStop()) return r;
                    // Outside a batch: the turn given, and the file left free a while when
                    // the load has held it long, the window's events running meanwhile.
                    std::function<bool()> events;
                    if (window) {
                        events = [&] {
                            if (hooks.yield) hooks.yield();
                            return !(hooks.cancelRequested && hooks.cancelRequested());
                        };
                    }
                    db.yieldToWriters(events);
                }
                if (hooks.progress && !unshown.isEmpty()) hooks.progress(r.tag + QLatin1String(": ") + unshown);
                unshown.clear();
                if (hooks.yield) hooks.yield();
                if (hooks.cancelRequested && hooks.cancelRequested()) {
                    r.cancelled = true;
                    break;
                }
            }
            if (piece) continue;
            if (got == TextLineReader::Status::TooLong) {
                r.longLines.append(lineNo);
                continue;
            }
            if (line.startsWith(kItemName)) {
                started = true;
                r.headerSeen = true;
                continue;
            }
            if (allStart) started = true;
            if (!started || line.isEmpty()) continue;

            const ParsedSymbolLine p = ParseSymbolLine(list.layout, line, text);
            if (p.fit == ParsedSymbolLine::Fit::NoFit) {
                r.stopLine = lineNo;
                break;
            }
            if (p.fit == ParsedSymbolLine::Fit::EmptySymbol) {
                r.skippedLines.append(lineNo);
                continue;
            }
            if (p.fit == ParsedSymbolLine::Fit::ControlInSymbol) {
                r.controlLines.append(lineNo);
                continue;
            }
            if (p.fit == ParsedSymbolLine::Fit::FormatInSymbol) {
                r.formatLines.append(lineNo);
                continue;
            }
            if (p.fit == ParsedSymbolLine::Fit::NotUtf8) {
                r.notUtf8Lines.append(lineNo);
                continue;
            }

            if (!inBatch && !beginBatch()) return r;
            const QByteArray symbol = p.symbol.toUtf8(), name = p.name.toUtf8(),
                             market = list.market ? listMarket : NewRowMarket(list, p.symbol).toUtf8();
            sqlite3_bind_text(st, 1, symbol.constData(), int(symbol.size()), SQLITE_STATIC);
            sqlite3_bind_text(st, 2, name.constData(), int(name.size()), SQLITE_STATIC);
            sqlite3_bind_text(st, 3, market.constData(), int(market.size()), SQLITE_STATIC);
            // A new row sets the connection's last rowid (never 0 in Symbol); an update does not.
            sqlite3_set_last_insert_rowid(h, 0);
            const int rc = sqlite3_step(st);
            sqlite3_reset(st);
            if (rc != SQLITE_DONE) {
                // The rows of the batch before it stay, unless the engine rolled the
                // batch back with the row (a full disk does).
                stop(QStringLiteral("The symbol %1 of the list %2 (line %3) could not be stored: %4.")
                         .arg(p.symbol, r.tag)
                         .arg(lineNo)
                         .arg(QString::fromUtf8(sqlite3_errmsg(h))));
                return r;
            }
            if (sqlite3_last_insert_rowid(h) != 0) ++batchAdded;
            else ++batchUpdated;
            unshown = p.symbol;
        }
        commitOrStop();
        return r;
    });
}

namespace {

// "12 lines <what> skipped (lines 2, 4, ... and 2 more)": a piece of the report.
QString linesSkipped(const QList<int>& lines, const QString& what)
{
    constexpr int kShown = 10;
    QStringList numbers;
    for (int i = 0; i < lines.size() && i < kShown; ++i) numbers << QString::number(lines[i]);
    return QStringLiteral("%1 %2 skipped (%3 %4)")
        .arg(CountOf(lines.size(), "line", "lines"), what, lines.size() == 1 ? "line" : "lines",
             NamedAndMore(numbers, lines.size()));
}

// Lines skipped for a flaw of their symbol: "with a control character in the symbol".
QString flawInSymbol(SymbolFlaw flaw)
{
    return QStringLiteral("with %1 in the symbol").arg(QLatin1String(SymbolFlawText(flaw)));
}

// Why a list gave no symbol line.
QString nothingReadText(const SymbolListResult& r)
{
    const SymbolListInfo* list = SymbolListOf(r.tag);
    QString why;
    if (r.linesRead == 0) why = QStringLiteral("the file is empty");
    else if (!r.headerSeen && list && !everyLineStarts(*list))
        why = QStringLiteral("no line begins with \"Item Name\"");
    return why.isEmpty() ? QStringLiteral("no symbol line could be read")
                         : QStringLiteral("no symbol line could be read (%1)").arg(why);
}

} // namespace

QString SymbolLoadReport(const QList<SymbolListResult>& results)
{
    QStringList parts;
    for (const SymbolListResult& r : results) {
        if (!r.troubled()) continue;
        QStringList what;
        if (r.nothingRead()) what << nothingReadText(r);
        if (!r.skippedLines.isEmpty()) what << linesSkipped(r.skippedLines, QStringLiteral("without a symbol"));
        if (!r.controlLines.isEmpty()) what << linesSkipped(r.controlLines, flawInSymbol(SymbolFlaw::Control));
        if (!r.formatLines.isEmpty()) what << linesSkipped(r.formatLines, flawInSymbol(SymbolFlaw::Format));
        if (!r.notUtf8Lines.isEmpty())
            what << linesSkipped(r.notUtf8Lines, QStringLiteral("with text that is not UTF-8"));
        if (!r.longLines.isEmpty())
            what << linesSkipped(r.longLines, QStringLiteral("longer than %1 KB").arg(kSymbolLineMax / 1024));
        if (r.stopLine > 0)
            what << QStringLiteral("line %1 does not fit the list's layout, so the lines after it were not loaded")
                        .arg(r.stopLine);
        parts << QStringLiteral("%1: %2; %3 added, %4 updated.")
                     .arg(r.tag, what.join(QLatin1String("; ")), CountOf(r.added, "row", "rows"))
                     .arg(r.updated);
    }
    if (parts.isEmpty()) return {};
    return QStringLiteral("Some symbol lists were not loaded completely:\r\n\r\n") + parts.join(QLatin1String("\r\n"));
}

} // namespace rk
