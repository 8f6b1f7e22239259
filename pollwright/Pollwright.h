#pragma once
// The quote refresh component: one call of Pollwright(theExchange) runs one polling
// pass of the delayed CSV quote service for one exchange ("U.S.", "Canada",
// "London", "Australia"). It stores the quotes of the exchange's watched symbols
// in Watch and WatchHistory, the headline indices in Market, Index and
// WatchHistory, and opens an alert window for every watch price or volume crossed.
// Created by ProgID "Pollwright.Pwright"; it shows no message box.
#include <QDate>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace plat { class Transfer; class Database; }

namespace pollwright {

class QuoteStore;
class RowsBySymbol;
struct WatchRow;
struct WatchTable;
struct IndexStatements;
struct IndexLineFilter;

// A pass asks the quote service for at most this many watched symbols in one
// request (a longer address is more than servers take); the exchange's index
// symbols go once, with the last request.
constexpr int kSymbolsPerRequest = 200;

// How long the pass waits for the quote service. A service that does not answer is
// asked again, without end until a cancel request (General\XferCtrl "1") comes;
// each attempt has its time-outs and the attempts are spaced by a pause that
// doubles from firstPauseMs up to maxPauseMs, spent yielding to the window system.
struct PollTiming {
    int connectTimeoutMs = 15000;
    int requestTimeoutMs = 60000;
    int firstPauseMs = 2000;
    int maxPauseMs = 60000;
    // After a request has gone this long without an answer, notAnswering() turns
    // true until the pass gets its reply or ends.
    int notAnsweringMs = 10000;
    // The most reply bytes a pass takes, all its requests together (the bodies of
    // its answers, and of its retries and the Australasian page too): a reply that
    // would go over what is left ends the pass with kReplyTooLarge, and so does a
    // request for which nothing is left (it is not sent). So a hostile service
    // keeps a pass no longer than one such reply takes, however many requests the
    // pass makes. 0: no limit.
    qint64 maxReplyBytes = 32 * 1024 * 1024;
    // How long one attempt to write waits for another program's write to end (the
    // busy timeout of the pass's connection while it stores). An answer that could
    // not be stored in that time is kept and tried again after a yield to the
    // window system, until it is stored or the pass is stopped: the windows stay
    // live meanwhile.
    int storeBusyMs = 50;
    // Called each time a write of the pass found the database busy, before the
    // pass yields and tries again. Empty: nothing. Tests release the other writer here.
    std::function<void()> storeBusy;
    // Milliseconds of a steady clock. Empty: the real one. Tests put their own here.
    std::function<qint64()> clockMs;
    // Waits ms milliseconds, yielding to the window system, and returns early when
    // cancelled() turns true. Empty: the real clock. Tests put their own here.
    std::function<void(int ms, const std::function<bool()>& cancelled)> wait;
};

// How many reply lines a pass stored, and how many it ignored.
struct PassCounts {
    int stored = 0;         // quote lines and index lines stored
    int repeated = 0;       // lines for a symbol already stored by this pass
    int notRequested = 0;   // quote lines for a watched symbol this request did not ask for
    int otherLines = 0;     // lines of the index part that name no index of this exchange
    int requests = 0;       // requests sent to the quote service (retries included)
    qint64 bytesRead = 0;   // reply bytes taken, all requests together
    int refused = 0;        // replies refused for going over what was left of PollTiming::maxReplyBytes
    int busyWaits = 0;      // writes tried again because another program was writing
};

class Pwright : public QObject {
    Q_OBJECT
    // True while the pass's request has gone unanswered for timing().notAnsweringMs:
    // the main program reads it to tell the user the service is silent.
    Q_PROPERTY(bool notAnswering READ notAnswering)
    Q_PROPERTY(int notAnsweringMs READ notAnsweringMs WRITE setNotAnsweringMs)
public:
    // What Pollwright() returns.
    enum Result : short {
        kNothingAsked = 0,     // "Australia" without Australasian symbols; unreadable database; unknown exchange
        kDone = 1,             // the pass ran (also when cancelled)
        kReplyTooLarge = 2,    // the reply was over the size limit: nothing of it stored
    };

    explicit Pwright(QObject* parent = nullptr);
    ~Pwright() override;

    // One polling pass. 0 when an "Australia" pass finds no Australasian symbol to
    // ask for (and when the database cannot be read, or theExchange is none of the
    // four), 2 when the quote reply was larger than the limit (the pass then stores
    // nothing of it and does not ask again), else 1 - also after a cancel request.
    Q_INVOKABLE short Pollwright(const QString& theExchange);
    // Closes the database connection kept between passes (the next pass opens it again).
    Q_INVOKABLE void CloseDatabase();

    void setTiming(const PollTiming& t) { timing_ = t; }
    const PollTiming& timing() const { return timing_; }
    bool notAnswering() const { return notAnswering_; }
    int notAnsweringMs() const { return timing_.notAnsweringMs; }
    void setNotAnsweringMs(int ms) { timing_.notAnsweringMs = ms; }
    const PassCounts& lastCounts() const { return counts_; }
    // Where the alert texts of a pass go instead of alert windows (benchmarks count
    // them). Empty: windows, as always.
    void setAlertSink(std::function<void(const QString&)> sink) { alertSink_ = std::move(sink); }
    // The connection kept between passes (null when none is open).
    const plat::Database* connection() const { return db_.get(); }

private:
    enum class Fetch { Reply, Cancelled, NoReply, TooLarge };
    // One GET: the body of an HTTP 200 answer, or why there is none.
    Fetch getOnce(const QString& url, QString& body);
    Fetch fetchReply(const QString& url, QString& reply);
    bool fetchPage(const QString& url, QString& page, bool& cancelled);
    // Stores the quote lines of one answer (rows whose state is `request`; a row
    // stored gets -1), and with the last request the index lines after them.
    // rowRange: the row ids of the request's rows (none: the whole table).
    // False on a cancel request. After a database failure db_ is open again, or
    // null when it cannot be.
    bool storeReply(QString& reply, const QString& theExchange, const QDate& today,
                    const std::vector<WatchRow>& rows, const RowsBySymbol& rowOf, std::vector<int>& state,
                    int request, int outstanding, bool withIndexes,
                    const std::optional<std::pair<qint64, qint64>>& rowRange, IndexLineFilter& filter);
    bool cancelRequested();
    // After a write found the database busy: yields, and false on a cancel request.
    bool waitForDatabase();
    void pause(int ms);
    void PollAustralianIndexes(bool& cancelled);
    short endPass(short result);
    bool openDatabase();
    IndexStatements* indexStatements();   // the index lines' statements on db_, made on first use
    void dropDatabase();
    qint64 clockMs() const;
    // Cancel checks in long loops over the reply: at most every few milliseconds.
    bool cancelledSome();
    static void yield();
    // Yields in loops over rows and lines: at most every few milliseconds, which
    // keeps windows live without paying for an event round per row.
    void yieldSome();

    PollTiming timing_;
    bool running_ = false;
    // Working values of one pass.
    QString appName_;
    QString appPath_;
    int cancelReading_ = 0;
    std::unique_ptr<plat::Transfer> inet_;
    QElapsedTimer sinceYield_;
    unsigned yieldCalls_ = 0;   // the clock is read on every 16th call
    QElapsedTimer sinceCancelCheck_;
    QElapsedTimer steady_;
    // Since when the pass's request has waited for an answer (-1: it is not waiting).
    qint64 waitingSince_ = -1;
    bool notAnswering_ = false;
    PassCounts counts_;
    std::function<void(const QString&)> alertSink_;
    // Kept from pass to pass.
    std::shared_ptr<plat::Database> db_;
    QString dbFile_;
    std::unique_ptr<QuoteStore> store_;
    std::shared_ptr<IndexStatements> indexStatements_;   // on db_, kept with it
    QString reply_;   // the reply being worked through; its room is kept for the next pass
    std::unique_ptr<WatchTable> watch_;   // the rows of the last pass, their storage reused by the next
};

} // namespace pollwright
