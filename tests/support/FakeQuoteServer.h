#pragma once
// An in-process stand-in for the delayed CSV quote service and the Australian
// regional home page, listening on 127.0.0.1 at a free port in a thread of its own.
//
//   GET /d/quotes.csv?s=A+B+C&f=...&e=.csv[&m=l]
//       one line per requested symbol, in request order: the scripted line of the
//       symbol, else an all-N/A line; lines end in CR LF, with m=l (the U.K.
//       endpoint) in LF (optionally CR LF, see setLondonCr).
//   GET /quote.csv?s=SYM&d=s   the London quick quote: the raw reply (setRawQuoteReply).
//   GET /            the scripted home page (the Australasian index page).
//   GET|POST /echo   answers the request body; header X-Echo-Method.
//   GET /cookie/set?name=value   sets a cookie;  GET /cookie/show   answers the Cookie header.
//
// Faults apply to the next requests on every route: an empty 200 body, HTTP 500,
// a dropped connection (headers promise a body that never comes), or a reply held
// back until releaseHeld() (a slow service). Every request is logged.
#include "tests/support/TestSupport.h"
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace testsupport {

class FakeQuoteServer {
public:
    enum class Fault { None, EmptyBody, Http500, Drop, Hold };

    struct Request {
        QString method;
        QString path;
        QString target;                 // raw path and query as sent
        QStringList symbols;            // the s= list, split at "+" and percent-decoded
        QMap<QString, QString> params;  // other query keys, decoded
        QMap<QString, QString> headers; // names in lower case
        QByteArray body;
    };

    FakeQuoteServer();
    ~FakeQuoteServer();
    FakeQuoteServer(const FakeQuoteServer&) = delete;
    FakeQuoteServer& operator=(const FakeQuoteServer&) = delete;

    int port() const;
    QString url() const;   // "http://127.0.0.1:<port>", no trailing slash

    // The reply line (without its line end) for a requested symbol, as it is asked
    // for (BHP.AX, XYZ.OB, ^DJI ...). An empty line text leaves the symbol out of
    // the reply.
    void setLine(const QString& requestSymbol, const QString& line);
    void clearLines();
    // Replaces the whole quote reply, whatever is requested (exact bytes).
    void setRawQuoteReply(const QByteArray& reply);
    void clearRawQuoteReply();
    // U.K. endpoint lines end in CR LF instead of LF.
    void setLondonCr(bool on);
    void setHomePage(const QString& html);
    // Runs in the server's thread when a quote request has come, before it is
    // answered (another program writing while the request is on its way).
    void setBeforeQuoteReply(std::function<void()> hook);

    // The next `times` requests (any route; -1 = all until changed) get the fault.
    void setFault(Fault f, int times = -1);
    // Lets every held reply go (they are then answered normally).
    void releaseHeld();
    int heldCount() const;

    QList<Request> requests() const;
    int requestCount() const;
    int requestCount(const QString& path) const;
    void clearLog();

    // Reply shapes of the service.
    // "SYM",last,"date","time",change,open,high,low,volume
    static QString quoteLine(const QString& sym, const QString& last, const QString& date,
                             const QString& time, const QString& change, const QString& open,
                             const QString& high, const QString& low, const QString& volume);
    // The 8-field London line with a bare time: "SYM",last,"time",change,open,high,low,volume
    static QString londonLine(const QString& sym, const QString& last, const QString& time,
                              const QString& change, const QString& open, const QString& high,
                              const QString& low, const QString& volume);
    // The Australian home page with the stamp text (e.g. "5 Jan 4:15pm AEST") and
    // the three indices; coloured = changes wrapped in a <font color=...> tag.
    static QString australianPage(const QString& stamp, const QString& aord, const QString& aordChange,
                                  const QString& nz, const QString& nzChange, const QString& hangSeng,
                                  const QString& hangSengChange, bool coloured = false);

    struct Impl;
private:
    std::unique_ptr<Impl> d;
};

// A person answers the end-of-day download's question, after which the service holds
// its answers (the download then waits on its first batch).
class HoldAfterQuestion : public ScriptedPrompter {
public:
    explicit HoldAfterQuestion(FakeQuoteServer& s) : server_(s) {}
    int msgBox(const QString& text, int style, const QString& title) override
    {
        if (text.startsWith("You are about to download")) server_.setFault(FakeQuoteServer::Fault::Hold);
        return ScriptedPrompter::msgBox(text, style, title);
    }

private:
    FakeQuoteServer& server_;
};

} // namespace testsupport
