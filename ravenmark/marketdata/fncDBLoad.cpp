#include "ravenmark/marketdata/fncDBLoad.h"
#include "ravenmark/marketdata/fncSymbolLists.h"
#include "ravenmark/marketdata/fncTextLines.h"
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
#include <QElapsedTimer>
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
// Bytes of raw lines a batch holds at most (its lines are kept for the .rej file).
constexpr qsizetype kBatchText = 16 * 1024 * 1024;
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

// One row waiting in the batch; its raw line is kept in the batch's text for the
// .rej file.
struct PendingRow {
    QByteArray symbol;             // UTF-8
    char date[10];                 // ISO
    double values[5];              // High, Low, Open, Close, Volume
    qsizetype at = 0;              // the raw line in the batch's text
    qsizetype size = 0;
    qsizetype serviceAt = 0;       // the symbol as the service sent it, in the batch's text
    qsizetype serviceSize = 0;
    qint64 line = 0;               // line number in the file (the first is 1)
};

// A line of the batch that is not stored: where its text is in the batch's text, and
// the flaw of its symbol when that is why.
struct RejectedLine {
    qint64 line;
    qsizetype at, size;
    SymbolFlaw flaw = SymbolFlaw::None;
};

class Loader {
public:
    // `keepWaiting` runs between the tries while another program holds the file
    // after a turn (false stops the load); empty: the busy time-out, then a stop.
    Loader(plat::Database& db, bool london, QString rejectPath, std::function<bool()> keepWaiting)
        : h_(db.raw().getHandle()), db_(db), london_(london), rejectPath_(std::move(rejectPath)),
          keepWaiting_(std::move(keepWaiting))
    {
    }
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

    // False when the load has stopped (stopMessage() says why).
    bool add(PendingRow&& r, QByteArrayView raw, QByteArrayView serviceSymbol)
    {
        r.at = keep(raw);
        r.size = raw.size();
        r.serviceAt = r.at + (serviceSymbol.data() - raw.data());
        r.serviceSize = serviceSymbol.size();
        batch_.push_back(std::move(r));
        return full() ? flush() : true;
    }
    // A line that cannot be stored; it goes to the .rej file in its place.
    bool addUnreadable(qint64 line, QByteArrayView raw, SymbolFlaw flaw)
    {
        unreadable_.push_back({line, keep(raw), raw.size(), flaw});
        return full() ? flush() : true;
    }

    // Writes the waiting rows in ticker order (a later line of the same ticker and
    // day stays after the earlier one, so its values win). A row counts as stored
    // once its transaction is committed: at a turn given to another program or at
    // the batch's commit. Rows whose transaction the engine rolled back, and the
    // rows it refused, go to the .rej file with the batch's unreadable lines, in
    // file order. False when the database could not be had again: the rows not
    // committed are then neither stored nor refused (the file stays for them).
    bool flush()
    {
        if (stopped_) return false;
        std::vector<RejectedLine> rejects = std::move(unreadable_);
        unreadable_.clear();
        bool ok = true;
        if (!batch_.empty()) {
            std::stable_sort(batch_.begin(), batch_.end(), [](const PendingRow& a, const PendingRow& b) {
                // The ticker as the key compares it (ASCII without case), then the day.
                if (const int c = qstrnicmp(a.symbol.constData(), a.symbol.size(), b.symbol.constData(), b.symbol.size()))
                    return c < 0;
                return memcmp(a.date, b.date, sizeof a.date) < 0;
            });
            ok = writeBatch(rejects);
        }
        std::sort(rejects.begin(), rejects.end(), [](const RejectedLine& a, const RejectedLine& b) { return a.line < b.line; });
        writeRejects(rejects);
        batch_.clear();
        text_.clear();
        return ok;
    }

    int stored() const { return stored_; }
    int added() const { return added_; }
    int rejected() const { return rejected_; }
    // Of the rejected lines, those refused for their symbol's characters.
    int controlSymbols() const { return controlSymbols_; }
    int formatSymbols() const { return formatSymbols_; }
    QString rejectPath() const { return rejectOpened_ ? rejectPath_ : QString(); }
    bool stopped() const { return stopped_; }
    QString stopMessage() const { return stopMessage_; }

private:
    bool full() const { return int(batch_.size() + unreadable_.size()) >= kBatchRows || text_.size() >= kBatchText; }
    qsizetype keep(QByteArrayView raw)
    {
        const qsizetype at = text_.size();
        text_.append(raw);
        return at;
    }

    // Rows inserted since the last commit: stored once it is committed.
    struct Uncommitted {
        std::vector<size_t> rows;
        int added = 0;
    };

    bool writeBatch(std::vector<RejectedLine>& rejects)
    {
        Uncommitted open;
        auto committed = [&] {
            stored_ += int(open.rows.size());
            added_ += open.added;
            open = {};
        };
        auto lost = [&] {
            for (size_t i : open.rows) rejects.push_back({batch_[i].line, batch_[i].at, batch_[i].size});
            open = {};
        };
        if (!beginTransaction()) return false;
        for (size_t i = 0; i < batch_.size(); ++i) {
            const PendingRow& r = batch_[i];
            int rc = insertRow(r);
            bool symbolAdded = false;
            if ((rc & 0xFF) == SQLITE_CONSTRAINT && sqlite3_extended_errcode(h_) == SQLITE_CONSTRAINT_FOREIGNKEY
                && addSymbol(r)) {
                symbolAdded = true;
                rc = insertRow(r);
            }
            if (symbolAdded) ++open.added;
            if (rc == SQLITE_DONE) open.rows.push_back(i);
            else rejects.push_back({r.line, r.at, r.size});
            if (sqlite3_get_autocommit(h_)) {
                // The engine rolled the whole transaction back with the failed row (a
                // full disk, an I/O error): the rows since the last commit are gone.
                lost();
                if (!beginTransaction()) return false;
                continue;
            }
            try {
                if (db_.yieldToWriters(keepWaiting_)) committed();
            } catch (const plat::DbError& e) {
                if (e.number == plat::dbErrTurnStopped) {
                    // The turn's commit went through; the next transaction could not
                    // begin (another program holds the file, or the begin failed).
                    committed();
                    stop(e.description);
                    return false;
                }
                // The engine rolled the turn's commit back: those rows are not stored.
                lost();
                if (!beginTransaction()) return false;
            }
        }
        try {
            db_.commit();
            committed();
        } catch (const plat::DbError&) {
            try { db_.rollback(); } catch (const plat::DbError&) {}
            lost();
        }
        return true;
    }

    // Begins the batch's transaction. While another program holds the file, tries
    // again as a turn does (between the tries `keepWaiting_`); false, with the load
    // stopped, when it cannot.
    bool beginTransaction()
    {
        try {
            db_.beginWaiting(keepWaiting_);
            return true;
        } catch (const plat::DbError& e) {
            stop(e.number == plat::dbErrTurnStopped ? QStringLiteral("The database is in use by another program.")
                                                    : e.description);
            return false;
        }
    }

    void stop(const QString& why)
    {
        stopped_ = true;
        stopMessage_ = why;
    }

    void writeRejects(const std::vector<RejectedLine>& rejects)
    {
        if (rejects.empty()) return;
        if (!rejectOpened_) {
            rejectOpened_ = true;
            rej_.setFileName(rejectPath_);
            if (!rej_.open(QIODevice::WriteOnly | QIODevice::Truncate)) rej_.setFileName(QString());
        }
        for (const RejectedLine& l : rejects) {
            if (rej_.isOpen()) {
                rej_.write(text_.constData() + l.at, l.size);
                rej_.write("\r\n", 2);
            }
            ++rejected_;
            if (l.flaw == SymbolFlaw::Control) ++controlSymbols_;
            if (l.flaw == SymbolFlaw::Format) ++formatSymbols_;
        }
        if (rej_.isOpen()) rej_.flush();
    }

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
        const QByteArray market =
            MarketOfQuoteSymbol(QString::fromLatin1(text_.constData() + r.serviceAt, r.serviceSize), london_).toUtf8();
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
    QString rejectPath_;
    std::function<bool()> keepWaiting_;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* addSymbol_ = nullptr;
    std::vector<PendingRow> batch_;
    std::vector<RejectedLine> unreadable_;
    QByteArray text_;                  // the raw lines of the batch, one after another
    int stored_ = 0, added_ = 0, rejected_ = 0, controlSymbols_ = 0, formatSymbols_ = 0;
    bool rejectOpened_ = false;
    QFile rej_;
    bool stopped_ = false;
    QString stopMessage_;
};

// What keeps the symbol from being stored (SymbolFlawOf): a control character (NUL,
// tab, CR ... DEL, and the second set of controls: the five bytes that Windows-1252
// leaves unassigned, C2 80-9F of UTF-8) or an invisible format character. Such a
// ticker could not be shown, typed or asked for, so its line is refused.
SymbolFlaw symbolFlaw(QByteArrayView symbol, FileText text) { return SymbolFlawOf(symbol, text); }

// The row of a normalised line; false when a field does not read (`flaw` says when
// that is the symbol's characters). In a UTF-8 file a symbol that is not UTF-8 does
// not read: it would be stored mangled.
bool rowOf(Normalized& n, qint64 line, FileText text, PendingRow& r, SymbolFlaw& flaw)
{
    flaw = symbolFlaw(n.symbol, text);
    if (n.symbol.isEmpty() || flaw != SymbolFlaw::None || !isoFromMonthFirst(n.date, r.date)) return false;
    if (text == FileText::Utf8 && !IsUtf8Text(n.symbol)) return false;
    const QByteArrayView texts[5] = {n.high, n.low, n.open, n.close, n.volume};
    for (int i = 0; i < 5; ++i)
        if (!numberOf(texts[i], r.values[i])) return false;
    // The file's 8-bit text (Windows-1252) as UTF-8 (a UTF-8 file's is already).
    bool ascii = true;
    for (char c : n.symbol) ascii = ascii && uchar(c) < 0x80;
    r.symbol = ascii || text == FileText::Utf8 ? std::move(n.symbol) : DecodeFileText(n.symbol, text).toUtf8();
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (hooks.status) {
            hooks.status(QStringLiteral("Preparing for database load"));
            hooks.status(QString());
        }
        return {};
    }
    return LoadQuoteFileInto(db, file, path, london, hooks);
}

QuoteLoadResult LoadQuoteFileInto(plat::Database& db, QIODevice& in, const QString& path, bool london,
                                  const QuoteLoadHooks& hooks)
{
    QuoteLoadResult result;
    result.found = true;
    auto status = [&](const QString& t) { if (hooks.status) hooks.status(t); };
    status(QStringLiteral("Preparing for database load"));
    const QString name = QFileInfo(path).fileName();

    // The question whether to cancel; `asked` notes that it was put.
    bool asked = false;
    auto confirmed = [&] {
        asked = true;
        return !hooks.confirmCancel || hooks.confirmCancel();
    };
    // A confirmed cancel: asked only when one is requested.
    auto cancelConfirmed = [&] { return hooks.cancelRequested && hooks.cancelRequested() && confirmed(); };
    // While another program holds the file after a turn: the window's events run and
    // a cancel is honoured between the tries. Without a cancel hook nobody could stop
    // the wait, so the load gives up after the busy time-out instead.
    bool cancelledWaiting = false;
    std::function<bool()> keepWaiting;
    if (hooks.cancelRequested) {
        keepWaiting = [&] {
            if (hooks.yield) hooks.yield();
            if (cancelConfirmed()) {
                cancelledWaiting = true;
                return false;
            }
            return true;
        };
    }

    const QFileInfo info(path);
    // A long write: its log is copied into the file by its own commits and its end,
    // however the load ends. The end's pause runs the window's events and asks
    // nothing: the rows are stored by then, so a Cancel pressed meanwhile has nothing
    // left to stop.
    std::function<bool()> endEvents;
    if (hooks.yield) {
        endEvents = [&] {
            hooks.yield();
            return true;
        };
    }
    return plat::withLongWrite(db, endEvents, [&](plat::LongWrite&) -> QuoteLoadResult {
        Loader loader(db, london, info.dir().filePath(info.completeBaseName() + QStringLiteral(".rej")), keepWaiting);
        const bool prepared = loader.prepare();
        auto finish = [&]() -> QuoteLoadResult& {
            status(QString());
            result.stored = loader.stored();
            result.symbolsAdded = loader.added();
            result.refused = loader.rejected() + result.tooLong;
            result.controlSymbols = loader.controlSymbols();
            result.formatSymbols = loader.formatSymbols();
            result.rejectPath = loader.rejectPath();
            return result;
        };
        // The database could not be had again: what was committed stays, the file stays.
        auto stopped = [&](qint64 line) -> QuoteLoadResult& {
            finish();
            if (cancelledWaiting) {
                result.cancelled = true;
                return result;
            }
            result.stopped = true;
            result.failure = QStringLiteral("The load of the quote file %1 stopped at line %2: %3  %4 stored.  "
                                            "The file is kept.")
                                 .arg(name)
                                 .arg(line)
                                 .arg(loader.stopMessage())
                                 .arg(CountOf(result.stored, "quote was", "quotes were"));
            return result;
        };

        // A requested cancel: what is loaded is committed first, whatever the answer, then
        // the question, once. When that commit waited for the file and the question was
        // answered while it waited, the answer stands (a "No" goes on loading; a "Yes"
        // ended the wait). True when the load ends here.
        auto cancelHere = [&](qint64 lineNo) {
            asked = false;
            if (!loader.flush()) {
                stopped(lineNo);
                return true;
            }
            if (asked || !confirmed()) return false;
            finish().cancelled = true;
            return true;
        };

        // A UTF-8 byte-order mark first (an answer the service sent with one) is passed
        // over and makes the file UTF-8 text.
        const FileText text = SkipByteOrderMark(in);
        TextLineReader reader(in);
        LinePacer pacer(hooks.paceMs);
        QByteArray previous;
        int counter = 0;       // shown; stops at kCounterMax
        qint64 newSymbols = 0; // every new symbol: window events run at the first and every 100th
        Normalized n;
        for (;;) {
            QByteArrayView raw;
            const TextLineReader::Status got = reader.next(raw);
            if (got == TextLineReader::Status::End) break;
            if (got == TextLineReader::Status::Failed) {
                // The whole lines before the failure are stored; the line it cut is not.
                if (!loader.flush()) return stopped(reader.lineNumber() + 1);
                finish();
                result.readFailed = true;
                result.failure = QStringLiteral("The quote file %1 could not be read to its end: the read failed in line %2 "
                                                "(%3).  %4 stored from the lines before it.  The file is kept.")
                                     .arg(name)
                                     .arg(reader.lineNumber() + 1)
                                     .arg(reader.errorString())
                                     .arg(CountOf(result.stored, "quote was", "quotes were"));
                return result;
            }
            const bool piece = got == TextLineReader::Status::Piece;
            const qint64 lineNo = piece ? reader.lineNumber() + 1 : reader.lineNumber();
            // Every line read counts for the pace, empty and too long ones too, and every
            // piece of a line too long.
            if (piece ? pacer.duePiece() : pacer.due()) {
                if (hooks.yield) hooks.yield();
                if (hooks.cancelRequested && hooks.cancelRequested() && cancelHere(lineNo)) return result;
            }
            if (piece) continue;
            if (got == TextLineReader::Status::TooLong) {
                ++result.lines;
                ++result.tooLong;
                continue;
            }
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
                if (hooks.cancelRequested && hooks.cancelRequested() && cancelHere(lineNo)) return result;
            }
            PendingRow row;
            SymbolFlaw flaw = SymbolFlaw::None;
            const QByteArrayView service = parsed ? n.serviceSymbol : QByteArrayView();
            const bool ok = prepared && parsed && rowOf(n, lineNo, text, row, flaw)
                                ? loader.add(std::move(row), raw, service)
                                : loader.addUnreadable(lineNo, raw, flaw);
            if (!ok) return stopped(lineNo);
        }
        if (!loader.flush()) return stopped(reader.lineNumber());
        finish();
        if (result.refused == 0) result.deleted = QFile::remove(path);
        return result;
    });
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
    if (r.readFailed || r.stopped) {
        // Not a finished load: the file stays for the next one and the grid is left as it was.
        plat::msgBox(r.failure, plat::vbCritical, QStringLiteral("Download"));
        return false;
    }
    if (r.refused > 0) {
        QString text = QStringLiteral("%1 of %2 quote lines could not be stored").arg(r.refused).arg(r.lines);
        // Those refused for their symbol's characters, counted by what those are.
        QStringList flawed;
        const auto count = [&](int lines, SymbolFlaw flaw) {
            if (lines > 0)
                flawed << QStringLiteral("%1 with %2 in the symbol").arg(lines).arg(QLatin1String(SymbolFlawText(flaw)));
        };
        count(r.controlSymbols, SymbolFlaw::Control);
        count(r.formatSymbols, SymbolFlaw::Format);
        if (!flawed.isEmpty()) text += QStringLiteral(" (%1)").arg(flawed.join(QStringLiteral(", ")));
        text += QLatin1Char('.');
        if (r.refused > r.tooLong) text += QStringLiteral("  They are kept in %1.").arg(r.rejectPath);
        if (r.tooLong > 0)
            text += QStringLiteral("  %1 longer than %2 bytes could not be read; the file %3 is kept.")
                        .arg(CountOf(r.tooLong, "line", "lines"))
                        .arg(TextLineReader::kMaxLine)
                        .arg(path);
        plat::msgBox(text, plat::vbExclamation, QStringLiteral("Download"));
    }
    // The grid shows the new closes when the watch window is open; an unattended
    // run (no windows) opens none for it.
    if (frmRK::instance()) UpdateGrid();
    return r.refused == 0;
}

} // namespace rk
