#pragma once
// The quote refresh component: one call of Pollwright(theExchange) runs one polling
// pass of the delayed CSV quote service for one exchange ("U.S.", "Canada",
// "London", "Australia"). It stores the quotes of the exchange's watched symbols
// in Watch and WatchHistory, the headline indices in Market, Index and
// WatchHistory, and opens an alert window for every watch price or volume crossed.
// Created by ProgID "Pollwright.Pwright"; it shows no message box.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace plat { class Transfer; }

namespace pollwright {

// How long the pass waits for the quote service. A service that does not answer is
// asked again, without end until a cancel request (General\XferCtrl "1") comes;
// each attempt has its time-outs and the attempts are spaced by a pause that
// doubles from firstPauseMs up to maxPauseMs, spent yielding to the window system.
struct PollTiming {
    int connectTimeoutMs = 15000;
    int requestTimeoutMs = 60000;
    int firstPauseMs = 2000;
    int maxPauseMs = 60000;
    // Waits ms milliseconds, yielding to the window system, and returns early when
    // cancelled() turns true. Empty: the real clock. Tests put their own here.
    std::function<void(int ms, const std::function<bool()>& cancelled)> wait;
};

class Pwright : public QObject {
    Q_OBJECT
public:
    explicit Pwright(QObject* parent = nullptr);
    ~Pwright() override;

    // One polling pass. 0 when an "Australia" pass finds no Australasian symbol to
    // ask for (and when the database cannot be read, or theExchange is none of the
    // four), else 1 - also after a cancel request.
    Q_INVOKABLE short Pollwright(const QString& theExchange);

    void setTiming(const PollTiming& t) { timing_ = t; }
    const PollTiming& timing() const { return timing_; }

private:
    enum class Fetch { Reply, Cancelled, NoReply };
    // One GET: the body of an HTTP 200 answer, or why there is none.
    Fetch getOnce(const QString& url, QString& body);
    Fetch fetchReply(const QString& url, QString& reply);
    bool fetchPage(const QString& url, QString& page, bool& cancelled);
    bool cancelRequested();
    void pause(int ms);
    void PollAustralianIndexes(bool& cancelled);
    short endPass(short result);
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
};

} // namespace pollwright
