#include "ravenmark/marketdata/fncDBLoad.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/watch/fncUpdateGrid.h"
#include "ravenmark/watch/frmRK.h"
#include "ravenmark/shell/frmGlimmerbay.h"
#include "ravenmark/shell/fncJobs.h"
#include "platform/Database.h"
#include "platform/Events.h"
#include "platform/Forms.h"
#include "platform/Format.h"
#include "platform/Prompter.h"
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sqlite3.h>
#include <SQLiteCpp/Database.h>
#include <vector>

namespace rk {

namespace {

// Rows per transaction of the load.
constexpr int kBatchRows = 50000;
// The new-symbol counter shown in the status bar stops here.
constexpr int kCounterMax = 32767;

QByteArrayView unquoted(QByteArrayView s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.sliced(1, s.size() - 2);
    return s;
}

bool endsWithNoCase(QByteArrayView s, const char* suffix)
{
    const qsizetype n = qsizetype(strlen(suffix));
    return s.size() >= n && qstrnicmp(s.data() + s.size() - n, n, suffix, n) == 0;
}

// Three whole numbers separated by "/" (or "-"); false otherwise.
bool datePartsOf(QByteArrayView text, int& a, int& b, int& c, int& yearDigits)
{
    const char sep = text.contains('-') && !text.contains('/') ? '-' : '/';
    int parts[3] = {0, 0, 0};
    int k = 0, digits = 0;
    for (char ch : text) {
        if (ch == sep) {
            if (digits == 0 || ++k > 2) return false;
            digits = 0;
        } else if (ch >= '0' && ch <= '9') {
            if (++digits > 4) return false;
            parts[k] = parts[k] * 10 + (ch - '0');
        } else {
            return false;
        }
    }
    if (k != 2 || digits == 0) return false;
    a = parts[0];
    b = parts[1];
    c = parts[2];
    yearDigits = digits;
    return true;
}

void putDigits(char* out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = char('0' + value % 10);
}

// A date given day first as "mm/dd/yyyy"; empty when it does not read as a date.
QByteArray monthFirstFromDayFirst(QByteArrayView text)
{
    int d = 0, m = 0, y = 0, digits = 0;
    if (!datePartsOf(text, d, m, y, digits)) return {};
    y = plat::fullYear(y, digits);
    if (!QDate::isValid(y, m, d)) return {};
    QByteArray out(10, '/');
    putDigits(out.data(), m, 2);
    putDigits(out.data() + 3, d, 2);
    putDigits(out.data() + 6, y, 4);
    return out;
}

// "m/d/yyyy" as ISO text in out[10]; false when it does not read as a date.
bool isoFromMonthFirst(QByteArrayView text, char* out)
{
    int m = 0, d = 0, y = 0, digits = 0;
    if (!datePartsOf(text, m, d, y, digits)) return false;
    y = plat::fullYear(y, digits);
    if (y < 1 || y > 9999 || !QDate::isValid(y, m, d)) return false;
    putDigits(out, y, 4);
    out[4] = '-';
    putDigits(out + 5, m, 2);
    out[7] = '-';
    putDigits(out + 8, d, 2);
    return true;
}

// A number as the whole field (blanks around and a leading "+" allowed).
bool numberOf(QByteArrayView text, double& out)
{
    text = text.trimmed();
    if (!text.isEmpty() && text.front() == '+') text = text.sliced(1);
    if (text.isEmpty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

// A raw line taken apart and normalised; the views point into the raw line.
struct Normalized {
    QByteArray date, symbol;
    QByteArrayView open, high, low, close, volume;
    QByteArrayView serviceSymbol;   // as sent: tells the market of a symbol Symbol lacks
};

bool normalize(QByteArrayView raw, bool london, Normalized& n)
{
    QByteArrayView f[9];
    qsizetype start = 0;
    for (int i = 0; i < 8; ++i) {
        const qsizetype comma = raw.indexOf(',', start);
        if (comma < 0) return false;
        f[i] = raw.sliced(start, comma - start);
        start = comma + 1;
    }
    f[8] = raw.sliced(start);

    n.serviceSymbol = unquoted(f[0]);
    QByteArrayView symbol = n.serviceSymbol;
    const QByteArrayView date = unquoted(f[2]);
    n.open = f[5];
    n.high = f[6];
    n.low = f[7];
    n.close = f[1];
    n.volume = f[8];
    n.date.clear();
    if (!london) {
        if (endsWithNoCase(symbol, ".AX")) {
            n.symbol = "A." + symbol.chopped(3).toByteArray();
        } else {
            if (endsWithNoCase(symbol, ".OB")) symbol.chop(3);
            n.symbol = symbol.toByteArray();
        }
        for (QByteArrayView* v : {&n.open, &n.high, &n.low, &n.volume})
            if (*v == "N/A") *v = "0";
    } else {
        n.symbol = symbol.toByteArray();
        n.date = monthFirstFromDayFirst(date);
    }
    if (n.date.isEmpty()) n.date = date.toByteArray();
    n.date.replace('"', "");
    return true;
}

// One row waiting in the batch.
struct PendingRow {
    QByteArray symbol;             // UTF-8
    char date[10];                 // ISO
    double values[5];              // High, Low, Open, Close, Volume
    QByteArrayView serviceSymbol;  // into the file's text
    int line;                      // index into the file's lines
};

class Loader {
public:
    Loader(plat::Database& db, bool london) : h_(db.raw().getHandle()), db_(db), london_(london) {}
    ~Loader()
    {
        sqlite3_finalize(insert_);
        sqlite3_finalize(addSymbol_);
    }

    bool prepare()
    {
        const char* insertSql =
            "INSERT INTO Detail (Ticker_symbol, Transaction_date, High, Low, Open, Close, Volume) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
            "ON CONFLICT (Ticker_symbol, Transaction_date) DO UPDATE SET "
            "High = excluded.High, Low = excluded.Low, Open = excluded.Open, Close = excluded.Close, "
            "Volume = excluded.Volume";
        const char* symbolSql = "INSERT INTO Symbol (Ticker_symbol, Ticker_company, Market_symbol) VALUES (?1, '', ?2)";
        return sqlite3_prepare_v3(h_, insertSql, -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr) == SQLITE_OK
               && sqlite3_prepare_v3(h_, symbolSql, -1, SQLITE_PREPARE_PERSISTENT, &addSymbol_, nullptr) == SQLITE_OK;
    }

    void add(PendingRow&& r)
    {
        batch_.push_back(std::move(r));
        if (int(batch_.size()) >= kBatchRows) flush();
    }

    // Writes the waiting rows in one transaction, in ticker order (a later line of
    // the same ticker and day stays after the earlier one, so its values win).
    void flush()
    {
        if (batch_.empty()) return;
        std::stable_sort(batch_.begin(), batch_.end(), [](const PendingRow& a, const PendingRow& b) {
            // The ticker as the key compares it (ASCII without case), then the day.
            if (const int c = qstrnicmp(a.symbol.constData(), a.symbol.size(), b.symbol.constData(), b.symbol.size()))
                return c < 0;
            return memcmp(a.date, b.date, sizeof a.date) < 0;
        });
        int stored = 0, added = 0;
        std::vector<int> refused;
        bool ok = true;
        try {
            db_.begin();
        } catch (const plat::DbError&) {
            ok = false;
        }
        if (ok) {
            for (const PendingRow& r : batch_) {
                int rc = insertRow(r);
                if ((rc & 0xFF) == SQLITE_CONSTRAINT && sqlite3_extended_errcode(h_) == SQLITE_CONSTRAINT_FOREIGNKEY
                    && addSymbol(r)) {
                    ++added;
                    rc = insertRow(r);
                }
                if (rc == SQLITE_DONE) ++stored;
                else refused.push_back(r.line);
                db_.yieldToWriters();
            }
            try {
                db_.commit();
            } catch (const plat::DbError&) {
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
        batch_.clear();
    }

    int stored() const { return stored_; }
    int added() const { return added_; }
    std::vector<int>& refused() { return refused_; }

private:
    int insertRow(const PendingRow& r)
    {
        sqlite3_bind_text(insert_, 1, r.symbol.constData(), int(r.symbol.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert_, 2, r.date, int(sizeof r.date), SQLITE_STATIC);
        for (int i = 0; i < 5; ++i) sqlite3_bind_double(insert_, 3 + i, r.values[i]);
        const int rc = sqlite3_step(insert_);
        sqlite3_reset(insert_);
        return rc;
    }
    bool addSymbol(const PendingRow& r)
    {
        const QByteArray market = MarketOfQuoteSymbol(QString::fromLatin1(r.serviceSymbol), london_).toUtf8();
        sqlite3_bind_text(addSymbol_, 1, r.symbol.constData(), int(r.symbol.size()), SQLITE_STATIC);
        if (market.isEmpty()) sqlite3_bind_null(addSymbol_, 2);
        else sqlite3_bind_text(addSymbol_, 2, market.constData(), int(market.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(addSymbol_);
        sqlite3_reset(addSymbol_);
        return rc == SQLITE_DONE;
    }

    sqlite3* h_;
    plat::Database& db_;
    bool london_;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* addSymbol_ = nullptr;
    std::vector<PendingRow> batch_;
    int stored_ = 0, added_ = 0;
    std::vector<int> refused_;
};

// Whether the symbol holds a control character (NUL, tab, CR ... DEL, and the
// second set of controls that the 8-bit text reads as): such a ticker could not be
// shown, typed or asked for, so its line is refused.
bool holdsControl(QByteArrayView symbol)
{
    for (char ch : symbol) {
        const uchar c = uchar(ch);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    }
    return false;
}

// The row of a normalised line; false when a field does not read.
bool rowOf(Normalized& n, int line, PendingRow& r)
{
    if (n.symbol.isEmpty() || holdsControl(n.symbol) || !isoFromMonthFirst(n.date, r.date)) return false;
    const QByteArrayView texts[5] = {n.high, n.low, n.open, n.close, n.volume};
    for (int i = 0; i < 5; ++i)
        if (!numberOf(texts[i], r.values[i])) return false;
    // The file's 8-bit text as UTF-8.
    bool ascii = true;
    for (char c : n.symbol) ascii = ascii && uchar(c) < 0x80;
    r.symbol = ascii ? std::move(n.symbol) : QString::fromLatin1(n.symbol).toUtf8();
    r.serviceSymbol = n.serviceSymbol;
    r.line = line;
    return true;
}

void setMainStatus(int panel, const QString& text)
{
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

QString NormalizeQuoteLine(const QString& raw, bool london)
{
    Normalized n;
    const QByteArray bytes = raw.toLatin1();
    if (!normalize(bytes, london, n)) return {};
    return QString::fromLatin1(n.date + ',' + n.symbol + ',' + n.open.toByteArray() + ',' + n.high.toByteArray() + ','
                               + n.low.toByteArray() + ',' + n.close.toByteArray() + ',' + n.volume.toByteArray());
}

QString MarketOfQuoteSymbol(const QString& serviceSymbol, bool london)
{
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
    if (!file.open(QIODevice::ReadOnly)) {
        status(QString());
        return result;
    }
    const QByteArray content = file.readAll();
    file.close();
    result.found = true;

    // Lines as read, without their CR.
    std::vector<QByteArrayView> lines;
    for (qsizetype start = 0; start < content.size();) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0) end = content.size();
        qsizetype stop = end;
        while (stop > start && content[stop - 1] == '\r') --stop;
        lines.push_back(QByteArrayView(content.constData() + start, stop - start));
        start = end + 1;
    }

    Loader loader(db, london);
    const bool prepared = loader.prepare();
    std::vector<int> unreadable;
    QByteArray previous;
    int counter = 0;       // shown; stops at kCounterMax
    qint64 newSymbols = 0; // every new symbol: window events run at the first and every 100th
    Normalized n;
    for (int i = 0; i < int(lines.size()); ++i) {
        const QByteArrayView raw = lines[i];
        if (raw.trimmed().isEmpty()) continue;
        ++result.lines;
        const bool parsed = normalize(raw, london, n);
        if (parsed && n.symbol != previous) {
            if (counter < kCounterMax) {
                ++counter;
                if (counter % 100 == 0) status(QStringLiteral("Loaded %1 quotes").arg(counter));
            }
            previous = n.symbol;
            ++newSymbols;
            if ((newSymbols == 1 || newSymbols % 100 == 0) && hooks.yield) hooks.yield();
            if (hooks.cancelRequested && hooks.cancelRequested()) {
                loader.flush();   // what is loaded stays loaded, whatever the answer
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

    std::vector<int> refused = loader.refused();
    refused.insert(refused.end(), unreadable.begin(), unreadable.end());
    std::sort(refused.begin(), refused.end());
    result.refused = int(refused.size());
    if (refused.empty()) {
        result.deleted = QFile::remove(path);
        return result;
    }
    const QFileInfo info(path);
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
    gCancelRequested = 0;
    gQuoteFileName = gQuoteFileStem + (london ? QStringLiteral(".LON") : QStringLiteral(".TXT"));
    const QString shownPath = gDataPath + gQuoteFileName;
    setMainStatus(2, QStringLiteral("Preparing for database load"));
    const QString path = FindQuoteFile(gDataPath, gQuoteFileStem, london);
    downloadWindowArrow();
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
    hooks.cancelRequested = [] { return gCancelRequested == -1 || ProgramEnding(); };
    hooks.confirmCancel = [] {
        // The program is ending: the load stops without a question.
        if (ProgramEnding()) return true;
        const int answer = plat::msgBox(QStringLiteral("Are you sure you want to cancel the database load?"),
                                        plat::vbYesNo | plat::vbQuestion, QStringLiteral("Download"));
        gCancelRequested = 0;
        return answer == plat::vbYes || ProgramEnding();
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
    if (r.cancelled) return false;
    if (r.refused > 0) {
        plat::msgBox(QStringLiteral("%1 of %2 quote lines could not be stored.  They are kept in %3.")
                         .arg(r.refused).arg(r.lines).arg(r.rejectPath),
                     plat::vbExclamation, QStringLiteral("Download"));
    }
    // The grid shows the new closes when the watch window is open; an unattended
    // run (no windows) opens none for it.
    if (frmRK::instance()) UpdateGrid();
    return r.refused == 0;
}

} // namespace rk
