#include "pollwright/Pollwright.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/Events.h"
#include "platform/Format.h"
#include "platform/Install.h"
#include "platform/Settings.h"
#include "platform/Transfer.h"
#include "pollwright/Global.h"
#include "pollwright/basQuoteLine.h"
#include "pollwright/basStore.h"
#include "pollwright/frmNotify.h"
#include <QDeadlineTimer>
#include <QHash>
#include <QSet>
#include <QThread>

namespace pollwright {

namespace {
const QString kGeneral = QStringLiteral("General");
const QString kConfig = QStringLiteral("Config");
const QString kXferCtrl = QStringLiteral("XferCtrl");
constexpr int kChunk = 1024;
constexpr int kYieldMs = 5;            // longest stretch without yielding in row and line loops
constexpr int kSliceMs = 10;           // longest transaction of the quote lines
constexpr int kCancelCheckMs = 25;     // XferCtrl is read this often while a transfer runs

QString dataFile(const QString& appPath) { return appPath + QStringLiteral("data/Glimmerbay.db"); }
} // namespace

Pwright::Pwright(QObject* parent) : QObject(parent) {}

Pwright::~Pwright() = default;

void Pwright::yield() { plat::doEvents(); }

void Pwright::yieldSome()
{
    if (sinceYield_.isValid() && sinceYield_.elapsed() < kYieldMs) return;
    plat::doEvents();
    sinceYield_.start();
}

bool Pwright::cancelRequested()
{
    // An empty or unreadable value leaves the reading as it was.
    const QString v = plat::Settings::read(appName_, kGeneral, kXferCtrl);
    if (const auto n = plat::toNumber(v)) {
        const long long r = plat::roundHalfEven(*n);
        if (r >= -32768 && r <= 32767) cancelReading_ = int(r);
    }
    return cancelReading_ == 1;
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
    body.clear();
    if (!inet_->Execute(url, QStringLiteral("GET"))) return Fetch::NoReply;
    QElapsedTimer sinceCheck;
    sinceCheck.start();
    while (inet_->StillExecuting()) {
        yield();
        if (sinceCheck.elapsed() < kCancelCheckMs) continue;
        sinceCheck.start();
        if (cancelRequested()) {
            inet_->Cancel();
            return Fetch::Cancelled;
        }
    }
    // A Stop that came while the request ran wins over its answer.
    if (cancelRequested()) return Fetch::Cancelled;
    // Only an HTTP 200 answer is a reply; an error page counts as none.
    if (inet_->errorNumber() != 0 || inet_->ResponseCode() != 200) return Fetch::NoReply;
    QByteArray all;
    for (QByteArray c = inet_->GetChunk(kChunk); !c.isEmpty(); c = inet_->GetChunk(kChunk)) {
        all += c;
        yieldSome();
    }
    body = QString::fromLatin1(all);
    return Fetch::Reply;
}

Pwright::Fetch Pwright::fetchReply(const QString& url, QString& reply)
{
    reply.clear();
    int pauseMs = timing_.firstPauseMs;
    while (reply.isEmpty()) {
        yield();
        if (cancelRequested()) return Fetch::Cancelled;
        if (getOnce(url, reply) == Fetch::Cancelled) return Fetch::Cancelled;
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
    try {
        storeAustralianIndexes(*gDB, *indexes, &Pwright::yield);
    } catch (const std::exception&) {
        // Rows written before the failure stay; the pass goes on.
    }
}

short Pwright::endPass(short result)
{
    if (inet_) inet_->Cancel();
    inet_.reset();
    if (gDB) gDB->close();
    gDB.reset();
    running_ = false;
    return result;
}

short Pwright::Pollwright(const QString& theExchange)
{
    // A pass is not re-entrant: a call made from inside a running pass's yield does nothing.
    if (running_) return 1;
    if (!isKnownExchange(theExchange)) return 0;
    running_ = true;
    cancelReading_ = 0;

    appName_ = plat::Settings::chooseAppName();
    QString realtime = plat::Settings::read(appName_, kConfig, QStringLiteral("RealtimeSymbols"));
    if (realtime.isEmpty()) {
        realtime = QStringLiteral("0,");
        plat::Settings::write(appName_, kConfig, QStringLiteral("RealtimeSymbols"), realtime);
    }
    appPath_ = plat::Settings::read(appName_, kGeneral, QStringLiteral("AppPath"));
    try {
        gDB = plat::Database::open(dataFile(appPath_));
    } catch (const std::exception&) {
        return endPass(0);
    }
    inet_ = std::make_unique<plat::Transfer>();
    inet_->setConnectTimeout(timing_.connectTimeoutMs);
    inet_->setRequestTimeout(timing_.requestTimeoutMs);

    auto cancelPass = [this] {
        plat::Settings::write(appName_, kGeneral, kXferCtrl, QStringLiteral("0"));
        return endPass(1);
    };

    if (theExchange == QLatin1String("Australia")) {
        bool cancelled = false;
        PollAustralianIndexes(cancelled);
        if (cancelled) return cancelPass();
    }

    WatchTable watch;
    try {
        watch = readWatchTable(*gDB);
    } catch (const std::exception&) {
        return endPass(0);
    }
    const std::vector<WatchRow>& rows = watch.rows;

    // The walk: the exchange's watched symbols that the realtime component does not quote.
    QSet<QString> otc;
    bool otcRead = false;
    const std::function<bool(const QString&)> isOtc = [&](const QString& s) {
        if (!otcRead) {
            otcRead = true;
            try {
                otc = otcSymbols(*gDB);
            } catch (const std::exception&) {
            }
        }
        return !otc.isEmpty() && otc.contains(s.toUpper());
    };
    // Realtime polling off: read once, when the first realtime symbol comes up.
    std::optional<bool> realtimeOff;
    QString symbolList;
    symbolList.reserve(qsizetype(rows.size()) * 8 + 64);
    for (const WatchRow& row : rows) {
        yieldSome();
        const QString& s = row.symbol;
        if (s.startsWith(QLatin1String("S."))) continue;
        if (inRealtimeList(realtime, s)) {
            if (!realtimeOff)
                realtimeOff = plat::Settings::read(appName_, kConfig, QStringLiteral("DisableRT")) == QLatin1String("1");
            if (!*realtimeOff) continue;
        }
        appendRequestForms(symbolList, theExchange, s, isOtc);
    }
    appendIndexSymbols(symbolList, theExchange);
    if (theExchange == QLatin1String("Australia") && symbolList.isEmpty()) return endPass(0);

    const QString endpoint = plat::serviceUrl(appPath_, exchangeServiceKey(theExchange));
    QString reply;
    if (fetchReply(requestUrl(endpoint, theExchange, symbolList), reply) == Fetch::Cancelled) return cancelPass();

    reply = normalizeReply(reply, [this] { yieldSome(); });

    // The quote lines, as long as each names a watched row. They are written in
    // short transactions of a few milliseconds each (every quote with its history
    // row, whole or not at all); windows get their turn between them.
    const bool london = isLondon(theExchange);
    qsizetype pos = 0;   // start of the reply's first line not yet handled
    try {
        QuoteStore store(*gDB, watch.dataVersion);
        const RowsBySymbol rowOf(rows);
        QStringList alerts;
        QElapsedTimer slice;
        auto endSlice = [&] {
            store.commit();
            for (const QString& text : std::as_const(alerts)) showAlert(text);
            alerts.clear();
        };
        const QDate today = plat::today();
        QuoteFields quote;    // reused from line to line
        QString asxLine;      // a line rewritten to its watch symbol
        while (pos < reply.size() && !rows.empty()) {
            if (!store.inTransaction()) {
                yield();
                store.begin();
                slice.start();
            }
            qsizetype next = 0;
            QStringView line = lineViewAt(reply, pos, london, next);
            const auto symbol = lineSymbol(line, asxLine);
            const WatchRow* found = symbol ? rowOf.find(*symbol) : nullptr;
            if (!found) break;
            const WatchRow& row = *found;
            readQuoteFields(line, theExchange, row.symbol, today, quote);
            if (const auto saved = store.store(row, quote)) alerts << alertTexts(*saved);
            pos = next;
            const QStringView rest = QStringView(reply).mid(pos);
            if (rest.startsWith(QLatin1String("^DJI")) || rest.startsWith(QLatin1String("^TSE"))) break;
            if (slice.elapsed() >= kSliceMs) endSlice();
        }
        endSlice();
    } catch (const std::exception&) {
        // The quote lines are lost; the index lines are still stored.
    }
    reply.remove(0, pos);

    try {
        storeIndexLines(*gDB, reply, plat::today(), [this] { yieldSome(); });
    } catch (const std::exception&) {
    }
    return endPass(1);
}

} // namespace pollwright
