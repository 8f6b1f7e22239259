#include "pollwright/Pollwright.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/Events.h"
#include "platform/Format.h"
#include "platform/Install.h"
#include "platform/Settings.h"
#include "platform/Transfer.h"
#include "platform/WaitingOpen.h"
#include "pollwright/Global.h"
#include "pollwright/basQuoteLine.h"
#include "pollwright/basStore.h"
#include "pollwright/frmNotify.h"
#include <QDeadlineTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QThread>
#include <cmath>
#include <limits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pollwright {

Q_LOGGING_CATEGORY(lcPass, "ravenmark.pollwright", QtInfoMsg)

namespace {
const QString kGeneral = QStringLiteral("General");
const QString kConfig = QStringLiteral("Config");
const QString kXferCtrl = QStringLiteral("XferCtrl");
constexpr int kChunk = 1024;
constexpr int kYieldMs = 5;            // longest stretch without yielding in row and line loops
constexpr int kSliceMs = 10;           // longest transaction of the quote lines
constexpr int kCancelCheckMs = 25;     // XferCtrl is read this often while a transfer runs
// The rest of a reply after its quote lines (in characters) up to which its index
// lines are stored in the last quote slice's transaction.
constexpr qsizetype kSharedRestChars = 4096;
// A reply's room (in characters) up to which it is kept from pass to pass: a
// usual reply then lands in room already mapped instead of fresh pages every
// time; the room of a longer one goes with the pass.
constexpr qsizetype kKeptReplyRoom = qsizetype(1) << 20;

// Empties a reply text, keeping its room when that is modest.
void emptyReply(QString& text)
{
    if (text.capacity() <= kKeptReplyRoom && !text.isNull()) text.resize(0);
    else text = QString();
}

QString dataFile(const QString& appPath) { return appPath + QStringLiteral("data/Glimmerbay.db"); }

// The pass's writes wait for another program's write a short while at a time (the
// windows get their turn in between, and the writes are tried again); its reads
// keep the connection's usual wait.
class ShortWaits {
public:
    ShortWaits(std::shared_ptr<plat::Database> db, int ms) : db_(std::move(db))
    {
        if (!db_) return;
        usual_ = db_->busyTimeout();
        db_->setBusyTimeout(ms);
    }
    ~ShortWaits()
    {
        if (db_) db_->setBusyTimeout(usual_);
    }
    ShortWaits(const ShortWaits&) = delete;
    ShortWaits& operator=(const ShortWaits&) = delete;

private:
    std::shared_ptr<plat::Database> db_;   // kept: a failure may drop the pass's own
    int usual_ = 0;
};
} // namespace

Pwright::Pwright(QObject* parent) : QObject(parent) { steady_.start(); }

Pwright::~Pwright() { dropDatabase(); }

qint64 Pwright::clockMs() const { return timing_.clockMs ? timing_.clockMs() : steady_.elapsed(); }

void Pwright::CloseDatabase()
{
    if (running_) return;
    dropDatabase();
}

void Pwright::dropDatabase()
{
    store_.reset();
    indexStatements_.reset();
    // Rows read through a connection that goes are read again through the next
    // (and its statements go before it).
    if (watch_) watch_->forgetConnection();
    if (db_) {
        try {
            db_->close();
        } catch (const std::exception&) {
        }
    }
    db_.reset();
    dbFile_.clear();
}

IndexStatements* Pwright::indexStatements()
{
    if (!indexStatements_) indexStatements_ = makeIndexStatements();
    return indexStatements_.get();
}

bool Pwright::openDatabase()
{
    const QString file = dataFile(appPath_);
    if (db_ && (dbFile_ != file || !db_->isOpen())) dropDatabase();
    if (!db_) {
        try {
            // A file another program holds is waited for with the windows' events
            // running; a Stop meanwhile ends the wait.
            db_ = plat::openWaiting(file, [this] { return !cancelRequested(); });
            dbFile_ = file;
        } catch (const std::exception&) {
            dropDatabase();
            return false;
        }
    }
    gDB = db_;
    return true;
}

bool Pwright::cancelledSome()
{
    if (sinceCancelCheck_.isValid() && sinceCancelCheck_.elapsed() < kCancelCheckMs) return false;
    sinceCancelCheck_.start();
    yield();
    return cancelRequested();
}

void Pwright::yield() { plat::doEvents(); }

void Pwright::yieldSome()
{
    // Called for every row or line (a few microseconds apart at most): the clock is
    // read now and then.
    if (sinceYield_.isValid() && (++yieldCalls_ % 16 != 0 || sinceYield_.elapsed() < kYieldMs)) return;
    plat::doEvents();
    sinceYield_.start();
}

bool Pwright::cancelRequested()
{
    // Every wait of the pass comes here: the place to notice a silent service.
    if (waitingSince_ >= 0 && !notAnswering_ && clockMs() - waitingSince_ >= timing_.notAnsweringMs) {
        notAnswering_ = true;
        qCInfo(lcPass) << "the quote service has not answered for" << timing_.notAnsweringMs << "ms; asking again";
    }
    // The value this process last wrote: another program's Stop is not ours. An
    // empty or unreadable value leaves the reading as it was.
    const QString v = plat::Settings::processXferCtrl(appName_);
    if (const auto n = plat::toNumber(v); n && std::abs(*n) < 1e9) {
        const long long r = plat::roundHalfEven(*n);
        if (r >= -32768 && r <= 32767) cancelReading_ = int(r);
    }
    return cancelReading_ == 1;
}

bool Pwright::waitForDatabase()
{
    ++counts_.busyWaits;
    if (timing_.storeBusy) timing_.storeBusy();
    yield();
    return !cancelRequested();
}

void Pwright::pause(int ms)
{
    auto cancelled = [this] { return cancelRequested(); };
    if (timing_.wait) {
        timing_.wait(ms, cancelled);
        return;
    }
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        yield();
        if (cancelled()) return;
        QThread::msleep(20);
    }
}

Pwright::Fetch Pwright::getOnce(const QString& url, QString& body)
{
    emptyReply(body);
    // The replies of a pass share one size limit: a request gets what the earlier
    // ones left of it, and none is sent when nothing is left.
    qint64 limit = 0;   // none
    if (timing_.maxReplyBytes > 0) {
        limit = timing_.maxReplyBytes - counts_.bytesRead;
        if (limit <= 0) {
            ++counts_.refused;
            return Fetch::TooLarge;
        }
    }
    // The body goes straight into its text as it arrives (the reply is Latin-1),
    // so that no second copy of a long reply is ever held.
    inet_->setMaxBodySize(limit);
    plat::Transfer* inet = inet_.get();
    inet_->setBodySink([&body, inet, limit](const char* data, qsizetype n) {
        if (body.isEmpty()) {
            // Sized once by the announced length (within the limit): no copies while it grows.
            const qint64 announced = inet->contentLength();
            if (announced > 0 && (limit <= 0 || announced <= limit)) body.reserve(qsizetype(announced));
        }
        body.append(QLatin1String(data, n));
        return true;
    });
    struct DropSink {
        plat::Transfer* t;
        ~DropSink() { t->setBodySink({}); }
    } dropSink{inet_.get()};
    ++counts_.requests;
    if (!inet_->Execute(url, QStringLiteral("GET"))) return Fetch::NoReply;
    struct Taken {
        Pwright* p;
        qint64 limit;
        ~Taken()
        {
            const qint64 n = p->inet_->bytesReceived();
            p->counts_.bytesRead += limit > 0 ? std::min(n, limit) : n;
        }
    } taken{this, limit};
    QElapsedTimer sinceCheck;
    sinceCheck.start();
    while (inet_->StillExecuting()) {
        yield();
        if (sinceCheck.elapsed() < kCancelCheckMs) continue;
        sinceCheck.start();
        if (cancelRequested()) {
            inet_->Cancel();
            body.clear();
            return Fetch::Cancelled;
        }
    }
    // A Stop that came while the request ran wins over its answer.
    if (cancelRequested()) {
        body.clear();
        return Fetch::Cancelled;
    }
    if (inet_->errorNumber() == plat::xferErrReplyTooLarge) {
        ++counts_.refused;
        body.clear();
        body.squeeze();
        return Fetch::TooLarge;
    }
    // Only an HTTP 200 answer is a reply; an error page counts as none.
    if (inet_->errorNumber() != 0 || inet_->ResponseCode() != 200) {
        body.clear();
        return Fetch::NoReply;
    }
    return Fetch::Reply;
}

Pwright::Fetch Pwright::fetchReply(const QString& url, QString& reply)
{
    emptyReply(reply);
    int pauseMs = timing_.firstPauseMs;
    waitingSince_ = clockMs();
    struct Answered {
        Pwright* p;
        ~Answered()
        {
            p->waitingSince_ = -1;
            p->notAnswering_ = false;
        }
    } answered{this};
    while (reply.isEmpty()) {
        yield();
        if (cancelRequested()) return Fetch::Cancelled;
        const Fetch f = getOnce(url, reply);
        if (f == Fetch::Cancelled || f == Fetch::TooLarge) return f;
        if (reply.isEmpty()) {
            // No answer: ask again after a pause that grows up to its limit.
            pause(pauseMs);
            pauseMs = std::min(timing_.maxPauseMs, std::max(1, pauseMs) * 2);
        }
    }
    return Fetch::Reply;
}

bool Pwright::fetchPage(const QString& url, QString& page, bool& cancelled)
{
    const Fetch f = getOnce(url, page);
    cancelled = f == Fetch::Cancelled;
    return f == Fetch::Reply;
}

void Pwright::PollAustralianIndexes(bool& cancelled)
{
    QString page;
    const QString home = plat::serviceUrl(appPath_, QStringLiteral("QuoteAU")) + QStringLiteral("/");
    if (!fetchPage(home, page, cancelled)) return;
    const auto indexes = readAustralianPage(page, plat::today().year());
    if (!indexes) return;
    const ShortWaits shortWaits(db_, timing_.storeBusyMs);
    for (;;) {
        try {
            storeAustralianIndexes(*db_, *indexes, &Pwright::yield);
            return;
        } catch (const std::exception& e) {
            // Nothing was written while another program writes: asked again.
            // Otherwise rows written before the failure stay; the pass goes on.
            if (!plat::isBusy(e)) return;
            if (!waitForDatabase()) {
                cancelled = true;
                return;
            }
        }
    }
}

short Pwright::endPass(short result)
{
    if (inet_) inet_->Cancel();
    emptyReply(reply_);
    gDB.reset();
    running_ = false;
    waitingSince_ = -1;
    notAnswering_ = false;
    return result;
}

namespace {
// The lines of a text, the last one counted whether or not a line end closes it.
// Eight characters are tested at once where the processor has vectors for it.
int lineCount(QStringView text)
{
    if (text.isEmpty()) return 0;
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype ends = 0, i = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi16('\n');
    for (; i + 8 <= n; i += 8) {
        const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Two mask bits per character that matches.
        ends += __builtin_popcount(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(at, lf)))) / 2;
    }
#endif
    for (; i < n; ++i) ends += p[i] == u'\n';
    return int(std::min<qsizetype>(ends + (text.back() == u'\n' ? 0 : 1), std::numeric_limits<int>::max()));
}
} // namespace

bool Pwright::storeReply(QString& reply, const QString& theExchange, const QDate& today,
                         const std::vector<WatchRow>& rows, const RowsBySymbol& rowOf, std::vector<int>& state,
                         int request, int outstanding, bool withIndexes,
                         const std::optional<std::pair<qint64, qint64>>& rowRange, IndexLineFilter& filter)
{
    // The quote lines, as long as each names a watched row. They are written in
    // short transactions of a few milliseconds each (every quote with its history
    // row, whole or not at all); windows get their turn between them. A row takes
    // the first line of its symbol when this request asked for it; other lines
    // are counted and left.
    const bool london = isLondon(theExchange);
    const ShortWaits shortWaits(db_, timing_.storeBusyMs);
    qsizetype pos = 0;   // start of the reply's first line not yet handled
    bool cancelled = false;
    bool indexesStored = false;
    const int indexesStoredBefore = filter.stored;
    try {
        if (!store_) store_ = std::make_unique<QuoteStore>(*db_, watch_->dataVersion);
        QuoteStore& store = *store_;
        if (rowRange) store.setRowRange(rowRange->first, rowRange->second);
        else store.clearRowRange();
        // What the open slice has stored: counted and alerted once it is committed.
        QStringList alerts;
        int sliceStored = 0;
        QElapsedTimer slice;
        // False when the slice was not committed (a Stop while another program
        // held the file): none of its quotes is stored, counted or alerted. A
        // commit that fails otherwise throws, with the slice rolled back.
        auto endSlice = [&] {
            while (!store.commit()) {
                if (!waitForDatabase()) {
                    store.rollback();
                    alerts.clear();
                    sliceStored = 0;
                    return false;
                }
            }
            counts_.stored += sliceStored;
            sliceStored = 0;
            for (const QString& text : std::as_const(alerts)) {
                if (alertSink_) alertSink_(text);
                else showAlert(text);
            }
            alerts.clear();
            return true;
        };
        QuoteFields quote;    // reused from line to line
        unsigned linesRead = 0;
        QString asxLine;      // a line rewritten to its watch symbol
        while (pos < reply.size() && !rows.empty()) {
            if (!store.inTransaction()) {
                yield();
                if (cancelRequested()) {
                    cancelled = true;
                    break;
                }
                if (!store.begin()) {
                    // Another program is writing: the answer is kept, and its lines
                    // from here on are tried again once the windows had their turn.
                    if (!waitForDatabase()) {
                        cancelled = true;
                        break;
                    }
                    continue;
                }
                slice.start();
            }
            qsizetype next = 0;
            QStringView line = lineViewAt(reply, pos, london, next);
            const auto symbol = lineSymbol(line, asxLine);
            const WatchRow* found = symbol ? rowOf.find(*symbol) : nullptr;
            if (!found) break;
            int& st = state[size_t(found - rows.data())];
            if (st == request) {
                const WatchRow& row = *found;
                readQuoteFields(line, theExchange, row.symbol, today, quote);
                // A quote the database refuses is lost alone: not counted, no alert.
                if (const auto saved = store.store(row, quote)) {
                    alerts << alertTexts(*saved);
                    ++sliceStored;
                }
                st = -1;
                --outstanding;
            } else if (st < 0) {
                ++counts_.repeated;
            } else {
                ++counts_.notRequested;
            }
            pos = next;
            // An answer without the index lines has nothing more to give once each
            // of its rows has its quote.
            if (!withIndexes && outstanding == 0) break;
            const QStringView rest = QStringView(reply).mid(pos);
            if (rest.startsWith(QLatin1String("^DJI")) || rest.startsWith(QLatin1String("^TSE"))) break;
            // The clock is read every 8 lines (a line takes a few microseconds).
            if (++linesRead % 8 == 0 && slice.elapsed() >= kSliceMs && !endSlice()) {
                cancelled = true;
                break;
            }
        }
        if (withIndexes && !cancelled && store.inTransaction() && slice.elapsed() <= kSliceMs + kSliceMs / 2
            && reply.size() - pos <= kSharedRestChars) {
            // A short rest (the usual few index lines, a fraction of a millisecond of
            // work) goes into the last slice unless that ran long: one commit for
            // both, and nothing yields meanwhile.
            reply.remove(0, pos);
            pos = 0;
            const std::vector<IndexLine> lines = readIndexLines(reply, today, {}, &filter);
            storeIndexLines(*db_, lines, &filter, indexStatements());
            indexesStored = true;
        }
        if (store.inTransaction() && !endSlice()) {
            cancelled = true;
            if (indexesStored) filter.stored = indexesStoredBefore;
        }
    } catch (const std::exception&) {
        // The open slice is lost (its quotes were neither counted nor alerted, and
        // index lines stored in it are not counted either). The pass ends here:
        // the database would not keep what it was given.
        filter.stored = indexesStoredBefore;
        dropDatabase();
        return true;
    }
    if (cancelled) return false;
    if (!withIndexes) {
        // The rest of an answer that asked for no index: no line of it is stored.
        counts_.otherLines += lineCount(QStringView(reply).mid(pos));
        return true;
    }
    reply.remove(0, pos);
    if (!indexesStored) {
        filter.keepGoing = [this, &cancelled] {
            if (cancelledSome()) cancelled = true;
            return !cancelled;
        };
        const std::vector<IndexLine> lines = readIndexLines(reply, today, [this] { yieldSome(); }, &filter);
        filter.keepGoing = {};
        // The lines read before a cancel are stored; busy, nothing of them was
        // written, and they are tried again until a cancel.
        for (;;) {
            try {
                storeIndexLines(*db_, lines, &filter, indexStatements());
                break;
            } catch (const std::exception& e) {
                if (!plat::isBusy(e)) {
                    dropDatabase();
                    break;
                }
                if (cancelled || !waitForDatabase()) {
                    cancelled = true;
                    break;
                }
            }
        }
    }
    return !cancelled;
}

short Pwright::Pollwright(const QString& theExchange)
{
    // A pass is not re-entrant: a call made from inside a running pass's yield does nothing.
    if (running_) return kDone;
    if (!isKnownExchange(theExchange)) return kNothingAsked;
    running_ = true;
    cancelReading_ = 0;
    counts_ = {};
    sinceCancelCheck_.invalidate();

    appName_ = plat::Settings::chooseAppName();
    QString realtime = plat::Settings::read(appName_, kConfig, QStringLiteral("RealtimeSymbols"));
    if (realtime.isEmpty()) {
        realtime = QStringLiteral("0,");
        plat::Settings::write(appName_, kConfig, QStringLiteral("RealtimeSymbols"), realtime);
    }
    appPath_ = plat::Settings::read(appName_, kGeneral, QStringLiteral("AppPath"));
    if (!openDatabase()) {
        // A Stop while the open waited for the file: the pass ran, and was cancelled.
        if (cancelReading_ == 1) {
            plat::Settings::write(appName_, kGeneral, kXferCtrl, QStringLiteral("0"));
            return endPass(kDone);
        }
        return endPass(kNothingAsked);
    }
    // A failure of the database drops the connection: the next pass opens it anew.
    auto dbFailed = [this] { dropDatabase(); };
    if (!inet_) inet_ = std::make_unique<plat::Transfer>();
    inet_->setConnectTimeout(timing_.connectTimeoutMs);
    inet_->setRequestTimeout(timing_.requestTimeoutMs);

    auto cancelPass = [this] {
        plat::Settings::write(appName_, kGeneral, kXferCtrl, QStringLiteral("0"));
        return endPass(kDone);
    };

    if (theExchange == QLatin1String("Australia")) {
        bool cancelled = false;
        PollAustralianIndexes(cancelled);
        if (cancelled) return cancelPass();
    }

    if (!watch_) watch_ = std::make_unique<WatchTable>();
    WatchTable& watch = *watch_;
    try {
        readWatchTable(*db_, watch);
    } catch (const std::exception&) {
        dbFailed();
        return endPass(kNothingAsked);
    }
    const std::vector<WatchRow>& rows = watch.rows;

    // The walk: the exchange's watched symbols that the realtime component does not quote.
    QSet<QString> otc;
    bool otcRead = false;
    const std::function<bool(const QString&)> isOtc = [&](const QString& s) {
        if (!otcRead) {
            otcRead = true;
            try {
                otc = otcSymbols(*db_);
            } catch (const std::exception&) {
            }
        }
        return !otc.isEmpty() && otc.contains(s.toUpper());
    };
    // Realtime polling off: read once, when the first realtime symbol comes up.
    std::optional<bool> realtimeOff;
    // The requests of the pass: up to kSymbolsPerRequest symbols each, in table
    // order; the exchange's index symbols end the last one.
    std::vector<QString> lists(1);
    lists.back().reserve(qsizetype(std::min<size_t>(rows.size(), kSymbolsPerRequest)) * 8 + 64);
    int inList = 0;   // symbols in lists.back()
    // Per row: 0 not asked for, k > 0 asked for by request k (from 1), -1 its quote stored.
    std::vector<int> state(rows.size(), 0);
    std::vector<int> askedBy(1, 0);   // per request (from 1): rows it asked for
    // Per request (from 1): the row ids of its first and last row (rows are in row id order).
    std::vector<std::pair<qint64, qint64>> rowIds(1);
    for (size_t i = 0; i < rows.size(); ++i) {
        yieldSome();
        const QString& s = rows[i].symbol;
        if (s.startsWith(QLatin1String("S."))) continue;
        if (inRealtimeList(realtime, s)) {
            if (!realtimeOff)
                realtimeOff = plat::Settings::read(appName_, kConfig, QStringLiteral("DisableRT")) == QLatin1String("1");
            if (!*realtimeOff) continue;
        }
        QString* list = &lists.back();
        const qsizetype before = list->size();
        appendRequestForms(*list, theExchange, s, isOtc);
        if (list->size() == before) continue;
        // Each form ends in "+" ("+" inside a symbol goes encoded).
        const int forms = int(QStringView(*list).mid(before).count(u'+'));
        if (inList > 0 && inList + forms > kSymbolsPerRequest) {
            // A row's forms go in one request: they move to the next.
            QString next;
            next.reserve(qsizetype(std::min<size_t>(rows.size() - i, kSymbolsPerRequest)) * 8 + 64);
            next += QStringView(*list).mid(before);
            list->truncate(before);
            lists.push_back(std::move(next));
            inList = 0;
        }
        inList += forms;
        state[i] = int(lists.size());
        if (askedBy.size() <= lists.size()) {
            askedBy.resize(lists.size() + 1, 0);
            rowIds.resize(lists.size() + 1, {rows[i].rowid, rows[i].rowid});
        }
        ++askedBy[lists.size()];
        rowIds[lists.size()].second = rows[i].rowid;
    }
    appendIndexSymbols(lists.back(), theExchange);
    if (theExchange == QLatin1String("Australia") && lists.back().isEmpty()) return endPass(kNothingAsked);

    const QString endpoint = plat::serviceUrl(appPath_, exchangeServiceKey(theExchange));
    const QDate today = plat::today();
    const RowsBySymbol rowOf(rows);
    if (store_) store_->setRowsDataVersion(watch.dataVersion);
    IndexLineFilter filter;
    filter.exchange = theExchange;
    bool cancelled = false;
    QString& reply = reply_;
    // Each answer is stored as it comes, before the next request goes.
    for (size_t request = 1; request <= lists.size() && !cancelled; ++request) {
        const bool last = request == lists.size();
        const Fetch fetched = fetchReply(requestUrl(endpoint, theExchange, lists[request - 1]), reply);
        if (fetched == Fetch::Cancelled) {
            cancelled = true;
            break;
        }
        if (fetched == Fetch::TooLarge) {
            qCWarning(lcPass) << theExchange << "quote replies of the pass over" << timing_.maxReplyBytes
                              << "bytes together: the last one not stored, no more asked";
            if (store_) store_->handRowsTo(watch);
            return endPass(kReplyTooLarge);
        }
        if (!normalizeReplyInPlace(reply, [this] { return !cancelledSome(); })) {
            cancelled = true;
            break;
        }
        const int outstanding = request < askedBy.size() ? askedBy[request] : 0;
        // With several requests, rows read again after another program's write are
        // those of the request at hand; with one, the whole table as always.
        std::optional<std::pair<qint64, qint64>> range;
        if (lists.size() > 1 && request < rowIds.size() && outstanding > 0) range = rowIds[request];
        if (!storeReply(reply, theExchange, today, rows, rowOf, state, int(request), outstanding, last, range, filter))
            cancelled = true;
        if (!db_) break;   // the database could not be opened again
    }
    // Rows read again after another program's write start the next pass.
    if (store_) store_->handRowsTo(watch);
    counts_.stored += filter.stored;
    counts_.repeated += filter.repeated;
    counts_.otherLines += filter.otherLines;
    if (!db_) return endPass(kDone);
    if (counts_.repeated || counts_.notRequested || counts_.otherLines)
        qCInfo(lcPass).nospace() << theExchange << " reply: " << counts_.stored << " lines stored, " << counts_.repeated
                                 << " repeated and " << counts_.notRequested
                                 << " for symbols not asked for ignored, " << counts_.otherLines
                                 << " other lines ignored";
    if (cancelled) return cancelPass();
    return endPass(kDone);
}

} // namespace pollwright
