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

// Leading and trailing spaces removed (spaces only).
QByteArrayView trimSpaces(QByteArrayView v)
{
    while (!v.isEmpty() && v.front() == ' ') v = v.sliced(1);
    while (!v.isEmpty() && v.back() == ' ') v.chop(1);
    return v;
}

// True when a character of the symbol is a control character (C0, DEL or C1).
bool symbolHoldsControl(const QString& symbol)
{
    return std::any_of(symbol.cbegin(), symbol.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Where the character of column `col` (from 0) begins in the line, in bytes: the
// line's size when it has just `col` characters, -1 when it has fewer. A column of
// Windows-1252 text is a byte; of UTF-8 text, a character (its lead byte).
qsizetype byteOfColumn(QByteArrayView line, qsizetype col, FileText text)
{
    if (text == FileText::Windows1252) return col <= line.size() ? col : -1;
    qsizetype chars = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if ((uchar(line[i]) & 0xC0) == 0x80) continue;
        if (chars == col) return i;
        ++chars;
    }
    return chars == col ? line.size() : -1;
}

ParsedSymbolLine fits(const QString& symbol, QByteArrayView name, FileText text)
{
    ParsedSymbolLine p;
    // A symbol with a control character (NUL, tab, ESC, DEL ...) could not be shown,
    // typed or asked for, and the engine's text of it would end at a NUL.
    if (symbolHoldsControl(symbol)) {
        p.fit = ParsedSymbolLine::Fit::ControlInSymbol;
        return p;
    }
    p.fit = ParsedSymbolLine::Fit::Fits;
    p.symbol = symbol;
    p.name = DecodeFileText(name, text).left(kSymbolNameMax);
    return p;
}

ParsedSymbolLine with(ParsedSymbolLine::Fit fit)
{
    ParsedSymbolLine p;
    p.fit = fit;
    return p;
}

// Exchange layout's marker: the last character names the market's suffix.
QString withMarker(QByteArrayView symbol, FileText text)
{
    const char* suffix = nullptr;
    switch (symbol.back()) {
    case '%': suffix = ".TO"; break;
    case '@': suffix = ".M"; break;
    case '!': suffix = ".L"; break;
    case '&': suffix = ".V"; break;
    default: return DecodeFileText(symbol, text);
    }
    return DecodeFileText(symbol.first(symbol.size() - 1), text) + QLatin1String(suffix);
}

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

const std::vector<SymbolListInfo>& SymbolLists()
{
    static const std::vector<SymbolListInfo> lists = {
        {"NYSE", "nyse.lst", ListLayout::Exchange, "NYSE"},
        {"NASDAQ", "nasdaq.lst", ListLayout::Exchange, "NASDAQ"},
        {"AMEX", "amex.lst", ListLayout::Exchange, "AMEX"},
        {"OTC", "otc.lst", ListLayout::Comma, "OTC"},
        {"ASX", "asx.lst", ListLayout::TableRow, "ASX"},
        {"NZ", "nz.lst", ListLayout::FirstWord, "NEWZEALAND"},
        {"TORONTO", "toronto.lst", ListLayout::Exchange, "TORONTO"},
        {"CDNX", "cdnx.lst", ListLayout::Exchange, nullptr},
        {"LONDON", "london.lst", ListLayout::Exchange, "LONDON"},
        {"SP500", "sp500.lst", ListLayout::SP, nullptr},
    };
    return lists;
}

const SymbolListInfo* SymbolListOf(const QString& tag)
{
    for (const SymbolListInfo& l : SymbolLists())
        if (tag == QLatin1String(l.tag)) return &l;
    return nullptr;
}

ParsedSymbolLine ParseSymbolLine(ListLayout layout, QByteArrayView raw, FileText text)
{
    using Fit = ParsedSymbolLine::Fit;
    const QByteArrayView line = FirstLineOf(raw);
    // A symbol or name read from a malformed line would be stored mangled.
    if (text == FileText::Utf8 && !IsUtf8Text(line)) return with(Fit::NotUtf8);
    auto fitsAs = [text](const QString& symbol, QByteArrayView name) { return fits(symbol, name, text); };
    auto textOf = [text](QByteArrayView bytes) { return DecodeFileText(bytes, text); };
    switch (layout) {
    case ListLayout::Exchange: {
        const qsizetype at = byteOfColumn(line, 41, text);
        if (at < 0 || at >= line.size()) return with(Fit::NoFit);
        const qsizetype space = line.indexOf(' ', at);
        if (space < 0) return with(Fit::NoFit);
        const QByteArrayView symbol = line.sliced(at, space - at);
        // A lone marker gives no symbol either.
        if (symbol.isEmpty() || (symbol.size() == 1 && QByteArrayView("%@!&").contains(symbol.front())))
            return with(Fit::EmptySymbol);
        return fitsAs(withMarker(symbol, text), trimSpaces(line.first(at)));
    }
    case ListLayout::SP: {
        const qsizetype at = byteOfColumn(line, 26, text);
        const qsizetype space = at >= 0 && at < line.size() ? line.indexOf(' ', at) : -1;
        if (space < 0) return with(Fit::NoFit);
        if (space == at) return with(Fit::EmptySymbol);
        return fitsAs(textOf(line.sliced(at, space - at)), {});
    }
    case ListLayout::Comma: {
        const qsizetype comma = line.indexOf(',');
        if (comma < 0) return with(Fit::NoFit);
        if (comma == 0) return with(Fit::EmptySymbol);
        return fitsAs(textOf(line.first(comma)), line.sliced(comma + 1));
    }
    case ListLayout::TableRow: {
        const qsizetype open1 = line.indexOf("d>");
        if (open1 < 0) return with(Fit::NoFit);
        const qsizetype close1 = line.indexOf("</", open1 + 2);
        if (close1 < 0) return with(Fit::NoFit);
        const QByteArrayView name = line.sliced(open1 + 2, close1 - open1 - 2);
        const QByteArrayView rest = line.sliced(std::min(line.size(), close1 + 5));
        const qsizetype open2 = rest.indexOf("d>");
        if (open2 < 0) return with(Fit::NoFit);
        const qsizetype close2 = rest.indexOf("</", open2 + 2);
        if (close2 < 0) return with(Fit::NoFit);
        const QByteArrayView code = rest.sliced(open2 + 2, close2 - open2 - 2);
        if (code.isEmpty()) return with(Fit::EmptySymbol);
        return fitsAs(QLatin1String("A.") + textOf(code), name);
    }
    case ListLayout::FirstWord: {
        const qsizetype space = line.indexOf(' ');
        if (space < 0) return with(Fit::NoFit);
        if (space == 0) return with(Fit::EmptySymbol);
        return fitsAs(textOf(line.first(space)) + QLatin1String(".NZ"), line.sliced(space + 1));
    }
    }
    return with(Fit::NoFit);
}

QString NewRowMarket(const SymbolListInfo& list, const QString& symbol)
{
    if (list.market) return QString::fromLatin1(list.market);
    if (QByteArrayView(list.tag) == "CDNX") {
        if (symbol.endsWith(QLatin1String(".M"))) return QStringLiteral("MONTREAL");
        if (symbol.endsWith(QLatin1String(".V"))) return QStringLiteral("VANCOUVER");
    }
    return QStringLiteral("NONE");
}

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
    // A long write: its log is copied into the file by its own commits and its end.
    plat::LongWrite longWrite(db);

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
        const int lineNo = int(lines.lineNumber());
        r.linesRead = lineNo;
        if (hooks.cancelRequested && hooks.cancelRequested()) {
            r.cancelled = true;
            break;
        }
        if (pacer.due()) {
            // Nothing stays open while the window system runs; the rows so far are
            // committed and the writers that wait for the file have their turn.
            if (inBatch) {
                if (!commitOrStop()) return r;
                db.yieldToWriters();
            }
            if (hooks.progress && !unshown.isEmpty()) hooks.progress(r.tag + QLatin1String(": ") + unshown);
            unshown.clear();
            if (hooks.yield) hooks.yield();
            if (hooks.cancelRequested && hooks.cancelRequested()) {
                r.cancelled = true;
                break;
            }
        }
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
        if (!r.controlLines.isEmpty())
            what << linesSkipped(r.controlLines, QStringLiteral("with a control character in the symbol"));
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
