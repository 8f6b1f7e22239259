/*
 * Runs quote-sim's broker site on a loopback HTTP server and answers each request from the
 * server's thread. Before answering, it logs the request and applies whatever fault the test has
 * set. Every piece of shared state sits behind mu_; a held request blocks on cv_ until
 * releaseHeld. brokerConfig builds matching configurations in memory, and ScriptedLogin and
 * sessionCookie stand in for the login window.
 */
#pragma once
// The loopback broker sites of quote-sim, in a thread of the test process, with a
// log of every request and faults the tests switch on.
#include "tools/quote-sim/BrokerPages.h"
#include "tradelatch/BrokerConfig.h"
#include "tradelatch/LoginPrompt.h"
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace tltest {

class BrokerServer {
public:
    // Hold makes a request block until it is released; the other faults change the answer the
    // request gets.
    enum class Fault { None, Http404, Http500, EmptyBody, Hold };

    struct Request {
        std::string method, target, path, body, cookie, authorization;
    };

    BrokerServer() : server_([this](const loopback::HttpRequest& q, loopback::HttpResponse& r) { answer(q, r); })
    {
        // Port 0 lets the system choose a free port, which url() then reads back.
        server_.listen("127.0.0.1", 0);
    }
    ~BrokerServer()
    {
        // Held requests are released first, so no request thread stays blocked on cv_ while the
        // server stops.
        releaseHeld();
        server_.stop();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.port()); }
    brokersim::BrokerSite& site() { return site_; }

    void setFault(Fault f)
    {
        std::lock_guard<std::mutex> lock(mu_);
        fault_ = f;
    }
    void releaseHeld()
    {
        std::lock_guard<std::mutex> lock(mu_);
        fault_ = Fault::None;
        holdSymbol_.clear();
        cv_.notify_all();
    }
    // Atomic, so a test can poll how many requests are blocked without taking mu_.
    int heldCount() const { return held_.load(); }
    std::vector<Request> requests() const
    {
        std::lock_guard<std::mutex> lock(mu_);
        // A copy is returned, so the caller can iterate while the server thread keeps appending.
        return log_;
    }
    // Requests of quote pages only (not the login pages).
    std::vector<Request> quoteRequests() const
    {
        std::vector<Request> out;
        for (const auto& r : requests())
            if (r.path.size() > 6 && r.path.compare(r.path.size() - 6, 6, "/quote") == 0) out.push_back(r);
        return out;
    }
    void stop() { server_.stop(); }
    // Requests that name this symbol (in the address or the body) wait until releaseHeld().
    void holdSymbol(const std::string& symbol)
    {
        std::lock_guard<std::mutex> lock(mu_);
        holdSymbol_ = symbol;
    }
    // Quote pages are padded with trailing blanks to this many bytes (0: as
    // the site writes them).
    void padPagesTo(size_t bytes)
    {
        std::lock_guard<std::mutex> lock(mu_);
        padTo_ = bytes;
    }
    // Requests that name this symbol (in the address or the body) are answered 500.
    void failSymbol(const std::string& symbol)
    {
        std::lock_guard<std::mutex> lock(mu_);
        failSymbol_ = symbol;
    }

private:
    void answer(const loopback::HttpRequest& q, loopback::HttpResponse& r)
    {
        Fault f;
        {
            std::unique_lock<std::mutex> lock(mu_);
            // Every request is logged before any fault applies, held and failed ones included.
            log_.push_back({q.method, q.target, q.path, q.body, q.header("Cookie"), q.header("Authorization")});
            f = fault_;
            // failSymbol turns only the matching request into a 500 and leaves fault_ as it is.
            if (!failSymbol_.empty()
                && (q.target.find(failSymbol_) != std::string::npos || q.body.find(failSymbol_) != std::string::npos))
                f = Fault::Http500;
            const bool holdThis = !holdSymbol_.empty()
                                  && (q.target.find(holdSymbol_) != std::string::npos
                                      || q.body.find(holdSymbol_) != std::string::npos);
            // A match also sets the shared fault_ to Hold, so every later request blocks too until
            // releaseHeld clears it.
            if (holdThis) f = fault_ = Fault::Hold;
            if (f == Fault::Hold) {
                ++held_;
                // The wait releases mu_, so other requests and releaseHeld can still run; the
                // predicate ignores spurious wakeups.
                cv_.wait(lock, [this] { return fault_ != Fault::Hold; });
                --held_;
                // Once released, a held request is answered as if no fault were set, even one that
                // matched failSymbol.
                f = Fault::None;
            }
        }
        if (f == Fault::Http404 || f == Fault::Http500) {
            r.status = f == Fault::Http404 ? 404 : 500;
            // The error body holds each site's value[18] text from brokerConfig, for whichever
            // site is being asked.
            r.body = "<HTML><BODY>Realtime Quotes Waterhouse Quote E-Quote First Quote: trouble</BODY></HTML>";
            return;
        }
        site_.handle(q, r);
        // The body is cleared only after the site has answered, so its status stays as the site
        // set it.
        if (f == Fault::EmptyBody) r.body.clear();
        size_t padTo = 0;
        {
            std::lock_guard<std::mutex> lock(mu_);
            padTo = padTo_;
        }
        // Only quote pages are padded. For example, with padTo 4096 and a body of 1000 bytes, 3096
        // blanks are appended.
        if (padTo > r.body.size() && q.path.size() > 6 && q.path.compare(q.path.size() - 6, 6, "/quote") == 0)
            r.body.append(padTo - r.body.size(), ' ');
    }

    brokersim::BrokerSite site_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    Fault fault_ = Fault::None;
    std::atomic<int> held_{0};
    std::vector<Request> log_;
    std::string failSymbol_;
    std::string holdSymbol_;
    size_t padTo_ = 0;
    loopback::HttpServer server_;
};

// Broker files as the staged ones describe the loopback sites, made in memory.
inline tradelatch::BrokerConfig brokerConfig(const QString& file, const QString& base)
{
    tradelatch::BrokerConfig c;
    c.fileName = file;
    // The site is the first three letters of the file name, so a file such as "sch.ini" maps to
    // "sch".
    const QString site = file.left(3);
    c.value[12] = base + "/broker/" + site + "/quote";
    c.value[19] = base + "/broker/" + site + "/login";
    c.value[20] = ",";
    c.value[23] = "NOT FOUND";
    c.symbolsPerRequest = 1;
    if (site == "sch") {
        c.value[12] += "?s=";
        c.value[18] = "Realtime Quotes";
        // sch is the only site here that asks for several symbols per request.
        c.symbolsPerRequest = 3;
        c.sectionPrefix = "<A NAME=";
        c.sectionSuffix = ">";
    } else if (site == "wtr" || site == "etr") {
        // etr uses wtr's quote and login pages, so both configurations reach one site.
        if (site == "etr") c.value[12] = base + "/broker/wtr/quote";
        c.value[14] = "down.gif";
        c.value[15] = "symbol=";
        c.value[18] = "Waterhouse Quote";
        c.value[19] = base + "/broker/wtr/login";
        c.value[23] = "SYMBOL NOT FOUND";
    } else if (site == "eta") {
        c.value[12] += "?sym=";
        c.value[18] = "E-Quote";
    } else if (site == "frt") {
        c.value[12] += "?s=";
        c.value[18] = "First Quote";
        // For frt, value[19] is set to page text instead of a login address.
        c.value[19] = "Authorization Required";
    }
    // value[16] mirrors symbolsPerRequest, giving "3" for sch and "1" for the others.
    c.value[16] = QString::number(c.symbolsPerRequest);
    return c;
}

// Answers the login and the cookie advice by script and counts them.
class ScriptedLogin : public tradelatch::LoginPrompt {
public:
    int advice = 0, logins = 0, preloads = 0;
    bool tickNoShow = false;
    std::vector<tradelatch::LoginRequest> asked;
    std::function<tradelatch::LoginAnswer(const tradelatch::LoginRequest&)> answer;

    bool showCookieAdvice() override
    {
        ++advice;
        // The return value tells whether the test ticked "don't show again".
        return tickNoShow;
    }
    void preload(const tradelatch::LoginRequest&) override { ++preloads; }
    tradelatch::LoginAnswer showLogin(const tradelatch::LoginRequest& r) override
    {
        ++logins;
        asked.push_back(r);
        // With no answer scripted, every login quits.
        if (answer) return answer(r);
        tradelatch::LoginAnswer quit;
        quit.quit = true;
        return quit;
    }
};

// A cookie line for the loopback host, as the login window hands it over.
inline QString sessionCookie(const QString& site)
{
    // The fields follow the Netscape cookies.txt layout: domain, subdomain flag, path, secure
    // flag, expiry 0, name "<site>session" and value "open".
    return QStringLiteral("127.0.0.1\tFALSE\t/\tFALSE\t0\t%1session\topen").arg(site);
}

} // namespace tltest
