/*
 * Loads a downloaded quote file into the Detail table. Each line is split into nine comma fields,
 * normalised (service suffixes, "N/A" values, day-first London dates) and read into a typed row.
 * Loader writes the rows in batches of up to kBatchRows, one transaction each, sorted by ticker.
 * Each row is upserted on ticker and day, and a Symbol row is added when the foreign key refuses
 * an unknown ticker. LoadQuoteFileInto does the work through hooks for status, yielding and
 * cancelling, and LoadQuoteFile connects those hooks to the main window's status panel 2, the
 * event loop and gCancelRequested. Lines that do not read or are not stored go to a .rej file
 * beside the source, and the source is removed only when none are refused.
 */
#include "ravenmark/fncDBLoad.h"
#include "ravenmark/Global.h"
#include "ravenmark/fncUpdateGrid.h"
#include "ravenmark/frmGlimmerbay.h"
#include "platform/Database.h"
#include "platform/Events.h"
#include "platform/Forms.h"
#include "platform/Prompter.h"
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sqlite3.h>
#include <SQLiteCpp/Database.h>
#include <vector>

namespace rk {

namespace {

// Rows per transaction of the load.
constexpr int kBatchRows = 10000;
// The page cache of the load (negative: KiB), restored afterwards.
constexpr int kLoadCacheKiB = 65536;
// The new-symbol counter shown in the status bar stops here.
constexpr int kCounterMax = 32767;

QStringView unquoted(QStringView s)
{
    // The quotes are stripped only when they stand at both ends, so a lone leading quote stays.
    if (s.size() >= 2 && s.front() == u'"' && s.back() == u'"') return s.mid(1, s.size() - 2);
    return s;
}

// Three whole numbers separated by "/" (or "-"); false otherwise.
bool datePartsOf(QStringView text, int& a, int& b, int& c, int& yearDigits)
{
    // The separator is "-" only when the text has a "-" and no "/"; in "1/2-3" the "-" is then a
    // stray character and the text fails.
    const QChar sep = text.contains(u'-') && !text.contains(u'/') ? u'-' : u'/';
    int parts[3] = {0, 0, 0};
    int k = 0, digits = 0;
    for (QChar ch : text) {
        if (ch == sep) {
            // k counts the separators seen, so an empty part ("1//3") or a third separator fails.
            if (digits == 0 || ++k > 2) return false;
            digits = 0;
        } else if (ch.isDigit() && ch.unicode() < 128) {
            // Each part takes at most four ASCII digits; other Unicode digits are refused.
            if (++digits > 4) return false;
            parts[k] = parts[k] * 10 + (ch.unicode() - '0');
        } else {
            return false;
        }
    }
    // Exactly three non-empty parts are needed, so "1/2" and "1/2/" fail; yearDigits is the digit
    // count of the last part, for fullYear.
    if (k != 2 || digits == 0) return false;
    a = parts[0];
    b = parts[1];
    c = parts[2];
    yearDigits = digits;
    return true;
}

int fullYear(int year, int digits)
{
    // Years of three or four digits pass unchanged; up to two digits, 29 becomes 2029, 30 becomes
    // 1930 and 5 becomes 2005.
    if (digits > 2) return year;
    return year < 30 ? 2000 + year : 1900 + year;   // the engine's reading of two-digit years
}

// A date given day first as "mm/dd/yyyy"; empty when it does not read as a date.
QString monthFirstFromDayFirst(QStringView text)
{
    int d = 0, m = 0, y = 0, digits = 0;
    // Read day first: "31/1/24" gives d=31, m=1, y=2024 and comes out as "01/31/2024".
    if (!datePartsOf(text, d, m, y, digits)) return {};
    const QDate date(fullYear(y, digits), m, d);
    // QDate refuses impossible days such as 31 in month 2, and the caller then keeps its text as
    // it was.
    if (!date.isValid()) return {};
    return QStringLiteral("%1/%2/%3").arg(m, 2, 10, QLatin1Char('0')).arg(d, 2, 10, QLatin1Char('0')).arg(date.year(), 4, 10, QLatin1Char('0'));
}

// "m/d/yyyy" as ISO text; empty when it does not read as a date.
QByteArray isoFromMonthFirst(QStringView text)
{
    int m = 0, d = 0, y = 0, digits = 0;
    if (!datePartsOf(text, m, d, y, digits)) return {};
    const QDate date(fullYear(y, digits), m, d);
    if (!date.isValid()) return {};
    // ISO yyyy-MM-dd as bytes, ready to bind as SQLite text.
    return date.toString(Qt::ISODate).toLatin1();
}

bool numberOf(QStringView text, double& out)
{
    bool ok = false;
    out = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(out);
}

// A raw line taken apart and normalised.
struct Normalized {
    QString date, symbol, open, high, low, close, volume;
    QString market;   // for a symbol Symbol lacks
};

bool normalize(QStringView raw, bool london, Normalized& n)
{
    // Needs at least eight commas; any further commas stay in f[8], the volume, which then fails
    // numberOf and makes the line unreadable.
    QStringView f[9];
    qsizetype start = 0;
    for (int i = 0; i < 8; ++i) {
        const qsizetype comma = raw.indexOf(u',', start);
        if (comma < 0) return false;
        f[i] = raw.mid(start, comma - start);
        start = comma + 1;
    }
    f[8] = raw.mid(start);

    // Field layout: 0 symbol, 1 close, 2 date, 5 to 7 open/high/low, 8 volume; 3 and 4 are not
    // used. The market is taken from the symbol before the suffix rewriting below.
    const QStringView serviceSymbol = unquoted(f[0]);
    n.market = MarketOfQuoteSymbol(serviceSymbol.toString(), london);
    QString symbol = serviceSymbol.toString();
    QString date = unquoted(f[2]).toString();
    n.open = f[5].toString();
    n.high = f[6].toString();
    n.low = f[7].toString();
    n.close = f[1].toString();
    n.volume = f[8].toString();
    if (!london) {
        // "BHP.AX" becomes "A.BHP", and ".OB" is dropped; other suffixes stay on the symbol.
        if (symbol.endsWith(QLatin1String(".AX"), Qt::CaseInsensitive))
            symbol = QStringLiteral("A.") + symbol.left(symbol.size() - 3);
        if (symbol.endsWith(QLatin1String(".OB"), Qt::CaseInsensitive)) symbol.chop(3);
        static const QString na = QStringLiteral("N/A"), zero = QStringLiteral("0");
        // A close of "N/A" is not replaced, so it fails numberOf later and the line is refused.
        for (QString* v : {&n.open, &n.high, &n.low, &n.volume})
            if (*v == na) *v = zero;
    } else {
        // When the day-first reading fails, the text is kept and rowOf reads it month first:
        // "5/13/2024" is not a day-first date but passes month first.
        const QString monthFirst = monthFirstFromDayFirst(date);
        if (!monthFirst.isEmpty()) date = monthFirst;
    }
    date.remove(QLatin1Char('"'));
    n.date = date;
    n.symbol = symbol;
    return true;
}

// One row waiting in the batch.
struct PendingRow {
    // Lower-cased so that the batch sort groups tickers that differ only in case.
    QByteArray key;      // the ticker folded as the key compares it, for the batch order
    QByteArray symbol;   // UTF-8
    QByteArray date;     // ISO
    // In the order of the insert's parameters ?3 to ?7.
    double values[5];    // High, Low, Open, Close, Volume
    QByteArray market;
    // Index into the file's lines, used to copy the line into the .rej file.
    int line;            // index into the file's lines
};

class Loader {
public:
    // The raw handle serves the sqlite3 statements; db_ stays for begin, commit and rollback.
    explicit Loader(plat::Database& db) : h_(db.raw().getHandle()), db_(db) {}
    ~Loader()
    {
        // Finalizing a null statement does nothing, so a failed prepare is fine here; the cache is
        // put back only if prepare changed it.
        sqlite3_finalize(insert_);
        sqlite3_finalize(addSymbol_);
        if (cacheChanged_) sqlite3_exec(h_, ("PRAGMA cache_size = " + std::to_string(oldCache_)).c_str(), nullptr, nullptr, nullptr);
    }

    bool prepare()
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h_, "PRAGMA cache_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            oldCache_ = sqlite3_column_int64(st, 0);
            // A negative cache_size counts KiB and a positive one counts pages, taken here at 4
            // KiB a page. Raise it only when it is smaller: -2000 is raised to -65536, while 20000
            // pages is kept.
            if (oldCache_ > -kLoadCacheKiB && (oldCache_ < 0 || oldCache_ * 4 < kLoadCacheKiB)) {
                sqlite3_exec(h_, ("PRAGMA cache_size = -" + std::to_string(kLoadCacheKiB)).c_str(), nullptr, nullptr, nullptr);
                cacheChanged_ = true;
            }
        }
        // Finalized even when the read failed.
        sqlite3_finalize(st);
        const char* insertSql =
            "INSERT INTO Detail (Ticker_symbol, Transaction_date, High, Low, Open, Close, Volume) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
            "ON CONFLICT (Ticker_symbol, Transaction_date) DO UPDATE SET "
            "High = excluded.High, Low = excluded.Low, Open = excluded.Open, Close = excluded.Close, "
            "Volume = excluded.Volume";
        // The added symbol gets an empty company name and its market, or NULL (see addSymbol).
        const char* symbolSql = "INSERT INTO Symbol (Ticker_symbol, Ticker_company, Market_symbol) VALUES (?1, '', ?2)";
        // Persistent because both statements run for every row; when either fails to prepare,
        // every line of the file goes to the rejects.
        return sqlite3_prepare_v3(h_, insertSql, -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr) == SQLITE_OK
               && sqlite3_prepare_v3(h_, symbolSql, -1, SQLITE_PREPARE_PERSISTENT, &addSymbol_, nullptr) == SQLITE_OK;
    }

    void add(PendingRow&& r)
    {
        batch_.push_back(std::move(r));
        // Flushes at every kBatchRows rows; the rest are written by the caller's final flush.
        if (int(batch_.size()) >= kBatchRows) flush();
    }

    // Writes the waiting rows in one transaction, in ticker order (a later line of
    // the same ticker and day stays after the earlier one, so its values win).
    void flush()
    {
        if (batch_.empty()) return;
        // Stable, so rows with the same key and date keep file order and the later line's upsert
        // runs last; keys compare bytewise.
        std::stable_sort(batch_.begin(), batch_.end(), [](const PendingRow& a, const PendingRow& b) {
            if (const int c = a.key.compare(b.key)) return c < 0;
            return a.date < b.date;
        });
        int stored = 0, added = 0;
        std::vector<int> refused;
        bool ok = true;
        try {
            // When the transaction cannot begin, the whole batch is counted refused below.
            db_.begin();
        } catch (const plat::DbError&) {
            ok = false;
        }
        if (ok) {
            for (const PendingRow& r : batch_) {
                int rc = insertRow(r);
                // On a foreign-key refusal the symbol is added and the row tried once more; when
                // the add fails, rc stays the constraint error and the row is refused.
                if ((rc & 0xFF) == SQLITE_CONSTRAINT && sqlite3_extended_errcode(h_) == SQLITE_CONSTRAINT_FOREIGNKEY
                    && addSymbol(r)) {
                    ++added;
                    rc = insertRow(r);
                }
                // Only SQLITE_DONE counts as stored.
                if (rc == SQLITE_DONE) ++stored;
                else refused.push_back(r.line);
            }
            try {
                db_.commit();
            } catch (const plat::DbError&) {
                // A failed commit rolls back, so this batch's counts are dropped and every row in
                // it is refused, including those that stepped.
                try { db_.rollback(); } catch (const plat::DbError&) {}
                ok = false;
            }
        }
        if (ok) {
            stored_ += stored;
            added_ += added;
            refused_.insert(refused_.end(), refused.begin(), refused.end());
        } else {
            for (const PendingRow& r : batch_) refused_.push_back(r.line);
        }
        // Cleared on both paths, so a failed batch is not tried again.
        batch_.clear();
    }

    int stored() const { return stored_; }
    int added() const { return added_; }
    // Returned by reference; LoadQuoteFileInto takes a copy.
    std::vector<int>& refused() { return refused_; }

private:
    int insertRow(const PendingRow& r)
    {
        // SQLITE_STATIC needs the bytes to outlive the step; the row stays in batch_ until after
        // the reset.
        sqlite3_bind_text(insert_, 1, r.symbol.constData(), int(r.symbol.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert_, 2, r.date.constData(), int(r.date.size()), SQLITE_STATIC);
        for (int i = 0; i < 5; ++i) sqlite3_bind_double(insert_, 3 + i, r.values[i]);
        const int rc = sqlite3_step(insert_);
        sqlite3_reset(insert_);
        return rc;
    }
    bool addSymbol(const PendingRow& r)
    {
        sqlite3_bind_text(addSymbol_, 1, r.symbol.constData(), int(r.symbol.size()), SQLITE_STATIC);
        // An empty market is stored as NULL, not as empty text.
        if (r.market.isEmpty()) sqlite3_bind_null(addSymbol_, 2);
        else sqlite3_bind_text(addSymbol_, 2, r.market.constData(), int(r.market.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(addSymbol_);
        sqlite3_reset(addSymbol_);
        return rc == SQLITE_DONE;
    }

    sqlite3* h_;
    plat::Database& db_;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* addSymbol_ = nullptr;
    sqlite3_int64 oldCache_ = 0;
    bool cacheChanged_ = false;
    std::vector<PendingRow> batch_;
    int stored_ = 0, added_ = 0;
    std::vector<int> refused_;
};

// The row of a normalised line; false when a field does not read.
bool rowOf(const Normalized& n, int line, PendingRow& r)
{
    // Any empty or unreadable field rejects the whole line; r may then be partly filled.
    r.date = isoFromMonthFirst(n.date);
    if (r.date.isEmpty() || n.symbol.isEmpty()) return false;
    const QString* texts[5] = {&n.high, &n.low, &n.open, &n.close, &n.volume};
    for (int i = 0; i < 5; ++i)
        if (!numberOf(*texts[i], r.values[i])) return false;
    r.symbol = n.symbol.toUtf8();
    r.key = n.symbol.toLower().toUtf8();   // ASCII folding, as the key's collation
    r.market = n.market.toUtf8();
    r.line = line;
    return true;
}

void setMainStatus(int panel, const QString& text)
{
    // Does nothing without a main window; it repaints at once because the load loop runs the event
    // loop only at its yields.
    if (auto* w = frmGlimmerbay::instance()) {
        w->setPanelText(panel, text);
        if (w->StatusBar1) w->StatusBar1->repaint();
    }
}

// The download window's mouse pointer back to the default arrow.
void downloadWindowArrow()
{
    if (plat::Form* f = plat::Forms::find(QStringLiteral("frmDownload"))) f->unsetCursor();
}

} // namespace

// Output field order: date, symbol, open, high, low, close, volume; empty when the line has fewer
// than nine fields.
QString NormalizeQuoteLine(const QString& raw, bool london)
{
    Normalized n;
    if (!normalize(raw, london, n)) return {};
    return QStringList{n.date, n.symbol, n.open, n.high, n.low, n.close, n.volume}.join(QLatin1Char(','));
}

QString MarketOfQuoteSymbol(const QString& serviceSymbol, bool london)
{
    // London loads always get "LONDON". Otherwise the symbol must be longer than the suffix, so
    // ".L" alone has no market: "RY.TO" gives "TORONTO".
    if (london) return QStringLiteral("LONDON");
    static const struct { const char* suffix; const char* market; } kSuffixes[] = {
        {".AX", "ASX"}, {".OB", "OTC"}, {".TO", "TORONTO"}, {".M", "MONTREAL"},
        {".V", "VANCOUVER"}, {".NZ", "NEWZEALAND"}, {".L", "LONDON"},
    };
    for (const auto& s : kSuffixes)
        if (serviceSymbol.size() > int(strlen(s.suffix)) && serviceSymbol.endsWith(QLatin1String(s.suffix), Qt::CaseInsensitive))
            return QString::fromLatin1(s.market);
    return {};
}

QString FindQuoteFile(const QString& dataPath, const QString& stem, bool london)
{
    // dataPath is joined without a separator, so it must end in one. The exact name is tried
    // first, then a case-insensitive scan of the directory.
    if (stem.isEmpty()) return {};
    const QString name = stem + (london ? QStringLiteral(".lon") : QStringLiteral(".txt"));
    const QString direct = dataPath + name;
    if (QFileInfo(direct).isFile()) return direct;
    const QDir dir(dataPath);
    for (const QString& entry : dir.entryList(QDir::Files))
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
    return {};
}

QuoteLoadResult LoadQuoteFileInto(plat::Database& db, const QString& path, bool london, const QuoteLoadHooks& hooks)
{
    QuoteLoadResult result;
    auto status = [&](const QString& t) { if (hooks.status) hooks.status(t); };
    status(QStringLiteral("Preparing for database load"));
    QFile file(path);
    // found stays false, and the caller reports the file as missing.
    if (!file.open(QIODevice::ReadOnly)) {
        status(QString());
        return result;
    }
    // Whole file in memory; the line views point into content, which outlives them for the .rej
    // copy.
    const QByteArray content = file.readAll();
    file.close();
    result.found = true;

    // Lines as read, without their CR.
    std::vector<QByteArrayView> lines;
    // Splits on LF and strips trailing CRs; a final line without LF is kept, and a trailing LF
    // adds no empty line.
    for (qsizetype start = 0; start < content.size();) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0) end = content.size();
        qsizetype stop = end;
        while (stop > start && content[stop - 1] == '\r') --stop;
        lines.push_back(QByteArrayView(content.constData() + start, stop - start));
        start = end + 1;
    }

    Loader loader(db);
    const bool prepared = loader.prepare();
    std::vector<int> unreadable;
    QString previous;
    int counter = 0;       // shown; stops at kCounterMax
    qint64 newSymbols = 0; // every new symbol: window events run at the first and every 100th
    for (int i = 0; i < int(lines.size()); ++i) {
        const QString raw = QString::fromLatin1(lines[i]);
        // Blank lines are neither counted nor refused.
        if (raw.trimmed().isEmpty()) continue;
        ++result.lines;
        Normalized n;
        const bool parsed = normalize(raw, london, n);
        // Counts changes of symbol between lines, so a ticker that comes back after another counts
        // again. Status shows every 100th; yield runs at the first and every 100th; the cancel
        // check runs at every change.
        if (parsed && n.symbol != previous) {
            if (counter < kCounterMax) {
                ++counter;
                if (counter % 100 == 0) status(QStringLiteral("Loaded %1 quotes").arg(counter));
            }
            previous = n.symbol;
            ++newSymbols;
            if ((newSymbols == 1 || newSymbols % 100 == 0) && hooks.yield) hooks.yield();
            if (hooks.cancelRequested && hooks.cancelRequested()) {
                // Flushed before asking, so the rows so far are committed; on a "no" the load goes
                // on.
                loader.flush();   // what is loaded stays loaded, whatever the answer
                // With no confirm hook the cancel is immediate. A cancelled load writes no .rej,
                // keeps the file and leaves refused at 0.
                if (!hooks.confirmCancel || hooks.confirmCancel()) {
                    result.cancelled = true;
                    result.stored = loader.stored();
                    result.symbolsAdded = loader.added();
                    status(QString());
                    return result;
                }
            }
        }
        PendingRow row;
        if (prepared && parsed && rowOf(n, i, row)) loader.add(std::move(row));
        else unreadable.push_back(i);
    }
    loader.flush();
    status(QString());
    result.stored = loader.stored();
    result.symbolsAdded = loader.added();

    // Merged and sorted so the .rej lines keep their file order.
    std::vector<int> refused = loader.refused();
    refused.insert(refused.end(), unreadable.begin(), unreadable.end());
    std::sort(refused.begin(), refused.end());
    result.refused = int(refused.size());
    if (refused.empty()) {
        // deleted records whether the remove succeeded.
        result.deleted = QFile::remove(path);
        return result;
    }
    const QFileInfo info(path);
    // "quotes.txt" gives "quotes.rej" in the same directory, overwritten; when it cannot be opened
    // the path is still returned and nothing is written.
    result.rejectPath = info.dir().filePath(info.completeBaseName() + QStringLiteral(".rej"));
    QFile rej(result.rejectPath);
    if (rej.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        for (int line : refused) {
            rej.write(lines[line].data(), lines[line].size());
            rej.write("\r\n", 2);
        }
    }
    return result;
}

bool LoadQuoteFile(bool london)
{
    // -1 is the cancel request (see cancelRequested below).
    gCancelRequested = 0;
    // The name shown uses capital extensions; the actual file is found case-insensitively.
    gQuoteFileName = gQuoteFileStem + (london ? QStringLiteral(".LON") : QStringLiteral(".TXT"));
    const QString shownPath = gDataPath + gQuoteFileName;
    setMainStatus(2, QStringLiteral("Preparing for database load"));
    const QString path = FindQuoteFile(gDataPath, gQuoteFileStem, london);
    downloadWindowArrow();
    // A missing database gets the same message as a missing file.
    if (path.isEmpty() || !gDB) {
        plat::msgBox(QStringLiteral("The file ") + shownPath + QStringLiteral(" does not exist."),
                     plat::vbInformation | plat::vbQuestion, QStringLiteral("Download"));
        setMainStatus(2, QString());
        downloadWindowArrow();
        return false;
    }

    QuoteLoadHooks hooks;
    hooks.status = [](const QString& t) { setMainStatus(2, t); };
    hooks.yield = [] { plat::doEvents(); };
    hooks.cancelRequested = [] { return gCancelRequested == -1; };
    hooks.confirmCancel = [] {
        const int answer = plat::msgBox(QStringLiteral("Are you sure you want to cancel the database load?"),
                                        plat::vbYesNo | plat::vbQuestion, QStringLiteral("Download"));
        // Reset so that a "No" is not asked again at the next symbol change.
        gCancelRequested = 0;
        return answer == plat::vbYes;
    };
    const QuoteLoadResult r = LoadQuoteFileInto(*gDB, path, london, hooks);
    setMainStatus(2, QString());
    downloadWindowArrow();
    gCancelRequested = 0;
    if (!r.found) {
        plat::msgBox(QStringLiteral("The file ") + shownPath + QStringLiteral(" does not exist."),
                     plat::vbInformation | plat::vbQuestion, QStringLiteral("Download"));
        return false;
    }
    // A cancelled load returns false with no message and leaves the grid as it was.
    if (r.cancelled) return false;
    if (r.refused > 0) {
        plat::msgBox(QStringLiteral("%1 of %2 quote lines could not be stored.  They are kept in %3.")
                         .arg(r.refused).arg(r.lines).arg(r.rejectPath),
                     plat::vbExclamation, QStringLiteral("Download"));
    }
    UpdateGrid();
    // The grid is refreshed even when some lines were refused; the result is true only when none
    // were.
    return r.refused == 0;
}

} // namespace rk
