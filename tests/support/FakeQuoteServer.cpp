/*
 * Runs a scripted HTTP fake on loopback. The constructor gives loopback::HttpServer one handler,
 * which parses each request into a Request, logs it, lets a pending fault end or delay the reply,
 * and then routes by path. The setters and that handler share the Impl state under the single
 * mutex mu. A Hold fault parks the handler on cv until releaseHeld bumps a generation counter or
 * the destructor sets stopping. The static helpers build the service's CSV line and HTML page
 * shapes for tests to script.
 */
#include "tests/support/FakeQuoteServer.h"
#include "tools/quote-sim/LoopbackHttp.h"
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testsupport {

struct FakeQuoteServer::Impl {
    std::unique_ptr<loopback::HttpServer> server;
    int port = 0;

    mutable std::mutex mu;
    std::condition_variable cv;
    bool stopping = false;
    // Bumped by releaseHeld. A held handler remembers the value it saw and wakes once it differs,
    // so a release frees only replies already held, not ones that arrive after it.
    int releaseGeneration = 0;
    // Number of handlers currently waiting in Hold; heldCount reads it, so a test can wait until a
    // request is really parked.
    int held = 0;

    QMap<QString, QString> lines;
    std::function<void()> beforeQuoteReply;
    // Kept apart from raw so that an empty raw reply still replaces the generated lines.
    bool rawSet = false;
    QByteArray raw;
    bool londonCr = false;
    QString homePage;
    Fault fault = Fault::None;
    // Remaining uses of fault. A negative value never runs out, and zero means no fault.
    int faultTimes = 0;
    QList<Request> log;

    // Takes one use of the fault under mu. With setFault(Drop, 2), the first call returns Drop and
    // leaves 1, the second returns Drop and resets fault to None, and the third returns None. With
    // -1 the decrement is skipped.
    Fault takeFault()
    {
        std::lock_guard<std::mutex> lock(mu);
        if (fault == Fault::None || faultTimes == 0) return Fault::None;
        Fault f = fault;
        if (faultTimes > 0 && --faultTimes == 0) fault = Fault::None;
        return f;
    }

    // Header names are lower-cased and a repeated name keeps its last value; the path is
    // percent-decoded while target stays raw.
    static Request parse(const loopback::HttpRequest& req)
    {
        Request r;
        r.method = QString::fromStdString(req.method);
        r.path = QUrl::fromPercentEncoding(QByteArray::fromStdString(req.path));
        r.target = QString::fromStdString(req.target);
        r.body = QByteArray::fromStdString(req.body);
        for (const auto& h : req.headers)
            r.headers.insert(QString::fromStdString(h.first).toLower(), QString::fromStdString(h.second));
        // The query is read from the raw target: "+" separates symbols and must not
        // turn into a blank.
        const qsizetype q = r.target.indexOf('?');
        if (q >= 0) {
            const QStringList pairs = r.target.mid(q + 1).split('&');
            for (const QString& p : pairs) {
                // Splits at the first '=' only: "a=b=c" gives key "a" and value "b=c", and a pair
                // with no '=' gets an empty value.
                const QString key = p.section('=', 0, 0);
                const QString value = p.section('=', 1);
                if (key == "s") {
                    // "s=A+B++C" yields A, B, C because empty pieces are skipped. Each piece is
                    // decoded after the split, so %2B stays a literal plus inside a symbol.
                    for (const QString& s : value.split('+', Qt::SkipEmptyParts))
                        r.symbols << QUrl::fromPercentEncoding(s.toUtf8());
                } else {
                    // A key repeated in the query keeps its last value.
                    r.params.insert(QUrl::fromPercentEncoding(key.toUtf8()),
                                    QUrl::fromPercentEncoding(value.toUtf8()));
                }
            }
        }
        return r;
    }

    // Applies a fault; true when the reply is complete.
    bool applyFault(loopback::HttpResponse& res)
    {
        // The fault is taken before routing, so every path, /echo included, uses up one of the
        // counted times.
        switch (takeFault()) {
        case Fault::None:
            return false;
        case Fault::EmptyBody:
            res.status = 200;
            res.body.clear();
            return true;
        case Fault::Http500:
            res.status = 500;
            res.body = "Internal Server Error";
            return true;
        case Fault::Drop:
            res.status = 200;
            res.dropAfterHeaders = true;
            return true;
        // Returns false after waking, so a released request is then answered normally by the
        // caller.
        case Fault::Hold: {
            std::unique_lock<std::mutex> lock(mu);
            const int gen = releaseGeneration;
            ++held;
            cv.notify_all();
            // The predicate guards against spurious wakeups, and the 60-second limit bounds a test
            // that never releases. wait_for unlocks mu while waiting, so setters keep working.
            cv.wait_for(lock, std::chrono::seconds(60),
                        [&] { return stopping || releaseGeneration != gen; });
            --held;
            return false;
        }
        }
        return false;
    }

    // Example: symbols BHP.AX and XYZ with only BHP.AX scripted and no m=l gives the BHP.AX line,
    // then "XYZ",N/A,"N/A","N/A",N/A,N/A,N/A,N/A,N/A, each ended by CR LF.
    std::string quoteReply(const Request& r)
    {
        std::lock_guard<std::mutex> lock(mu);
        // The raw reply ignores the symbols and line ends.
        if (rawSet) return raw.toStdString();
        const bool uk = r.params.value("m") == "l";
        const QString end = uk ? (londonCr ? "\r\n" : "\n") : "\r\n";
        QString out;
        for (const QString& s : r.symbols) {
            QString line;
            auto it = lines.find(s);
            if (it != lines.end()) {
                line = it.value();
                // An empty scripted line drops the symbol entirely rather than leaving a blank
                // line.
                if (line.isEmpty()) continue;
            } else {
                line = quoteLine(s, "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A");
            }
            out += line + end;
        }
        return out.toStdString();
    }
};

FakeQuoteServer::FakeQuoteServer() : d(std::make_unique<Impl>())
{
    d->server = std::make_unique<loopback::HttpServer>([this](const loopback::HttpRequest& req,
                                                              loopback::HttpResponse& res) {
        // Logged before any fault applies, so faulted requests still show in requests() and
        // requestCount().
        const Request r = Impl::parse(req);
        {
            std::lock_guard<std::mutex> lock(d->mu);
            d->log << r;
        }
        if (d->applyFault(res)) return;
        if ((r.path == "/d/quotes.csv" || r.path == "/quote.csv") && r.method == "GET") {
            // The hook is copied under mu and run outside it, so it may call setters that lock mu
            // without deadlocking.
            std::function<void()> hook;
            {
                std::lock_guard<std::mutex> lock(d->mu);
                hook = d->beforeQuoteReply;
            }
            if (hook) hook();
            res.contentType = "text/csv";
            res.body = d->quoteReply(r);
        } else if (r.path == "/" && r.method == "GET") {
            std::lock_guard<std::mutex> lock(d->mu);
            res.contentType = "text/html";
            res.body = d->homePage.toStdString();
        } else if (r.path == "/echo") {
            res.headers.emplace_back("X-Echo-Method", req.method);
            res.body = req.body;
        } else if (r.path == "/cookie/set") {
            // Each query pair becomes its own Set-Cookie header with Path=/.
            for (auto it = r.params.begin(); it != r.params.end(); ++it)
                res.headers.emplace_back("Set-Cookie", (it.key() + "=" + it.value() + "; Path=/").toStdString());
            res.body = "set";
        } else if (r.path == "/cookie/show") {
            res.body = req.header("Cookie");
        } else {
            res.status = 404;
            res.body = "Not Found";
        }
    });
    // Port 0 lets the system pick a free port. If listen fails, port stays 0 and url() names port
    // 0.
    if (d->server->listen("127.0.0.1", 0)) d->port = d->server->port();
}

// stopping is set and waiters notified before stop(), so held handlers wake at once instead of
// waiting out their 60 seconds.
FakeQuoteServer::~FakeQuoteServer()
{
    {
        std::lock_guard<std::mutex> lock(d->mu);
        d->stopping = true;
    }
    d->cv.notify_all();
    d->server->stop();
}

int FakeQuoteServer::port() const { return d->port; }
QString FakeQuoteServer::url() const { return QStringLiteral("http://127.0.0.1:%1").arg(d->port); }

void FakeQuoteServer::setLine(const QString& requestSymbol, const QString& line)
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->lines.insert(requestSymbol, line);
}

void FakeQuoteServer::setBeforeQuoteReply(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->beforeQuoteReply = std::move(hook);
}

void FakeQuoteServer::clearLines()
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->lines.clear();
}

void FakeQuoteServer::setRawQuoteReply(const QByteArray& reply)
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->rawSet = true;
    d->raw = reply;
}

void FakeQuoteServer::clearRawQuoteReply()
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->rawSet = false;
    d->raw.clear();
}

void FakeQuoteServer::setLondonCr(bool on)
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->londonCr = on;
}

void FakeQuoteServer::setHomePage(const QString& html)
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->homePage = html;
}

// Overwrites both fault and count, so it also restarts the count of a fault already set.
void FakeQuoteServer::setFault(Fault f, int times)
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->fault = f;
    d->faultTimes = times;
}

// The generation changes under mu before the notify, so no waiter can miss the change between its
// check and its wait.
void FakeQuoteServer::releaseHeld()
{
    {
        std::lock_guard<std::mutex> lock(d->mu);
        ++d->releaseGeneration;
    }
    d->cv.notify_all();
}

int FakeQuoteServer::heldCount() const
{
    std::lock_guard<std::mutex> lock(d->mu);
    return d->held;
}

QList<FakeQuoteServer::Request> FakeQuoteServer::requests() const
{
    std::lock_guard<std::mutex> lock(d->mu);
    return d->log;
}

int FakeQuoteServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(d->mu);
    return int(d->log.size());
}

int FakeQuoteServer::requestCount(const QString& path) const
{
    std::lock_guard<std::mutex> lock(d->mu);
    int n = 0;
    for (const Request& r : d->log)
        if (r.path == path) ++n;
    return n;
}

void FakeQuoteServer::clearLog()
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->log.clear();
}

// quoteLine("X","1.5","d","t","0.1","1","2","0.5","100") gives "X",1.5,"d","t",0.1,1,2,0.5,100,
// with only symbol, date and time quoted.
QString FakeQuoteServer::quoteLine(const QString& sym, const QString& last, const QString& date,
                                   const QString& time, const QString& change, const QString& open,
                                   const QString& high, const QString& low, const QString& volume)
{
    return QStringLiteral("\"%1\",%2,\"%3\",\"%4\",%5,%6,%7,%8,%9")
        .arg(sym, last, date, time, change, open, high, low, volume);
}

QString FakeQuoteServer::londonLine(const QString& sym, const QString& last, const QString& time,
                                    const QString& change, const QString& open, const QString& high,
                                    const QString& low, const QString& volume)
{
    // Eight fields: the date field of quoteLine is dropped and only the time is quoted.
    return QStringLiteral("\"%1\",%2,\"%3\",%4,%5,%6,%7,%8")
        .arg(sym, last, time, change, open, high, low, volume);
}

QString FakeQuoteServer::australianPage(const QString& stamp, const QString& aord, const QString& aordChange,
                                        const QString& nz, const QString& nzChange, const QString& hangSeng,
                                        const QString& hangSengChange, bool coloured)
{
    // Appends a fixed " (0.50%)" to every change. When coloured, "-0.3" is wrapped in a #ff0000
    // font tag and any other text in #008000.
    auto change = [coloured](const QString& c) {
        const QString text = c + " (0.50%)";
        if (!coloured) return text;
        return QStringLiteral("<font color=%1>%2</font>").arg(c.startsWith('-') ? "#ff0000" : "#008000", text);
    };
    return QStringLiteral(
               "<html><head><title>Australia and New Zealand quotes</title></head><body>\n"
               "<table><tr><td><b>Markets</b> <small> %1</small></td></tr></table>\n"
               "<table>\n"
               "<tr><td><a href=\"/q?s=^AORD\">^AORD</a> All Ordinaries</td><td><b>%2</b></td>"
               "<td><small>%3</small></td></tr>\n"
               "<tr><td>NZ Top 40</td><td><b>%4</b></td><td><small>%5</small></td></tr>\n"
               "<tr><td>Hang Seng</td><td><b>%6</b></td><td><small>%7</small></td></tr>\n"
               "</table></body></html>\n")
        .arg(stamp, aord, change(aordChange), nz, change(nzChange), hangSeng, change(hangSengChange));
}

} // namespace testsupport
