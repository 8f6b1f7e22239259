#pragma once
// Loopback broker sites for the realtime component: quote pages of three kinds of
// broker under /broker/, as the broker files in tradelatch/brokers/ describe them.
//
//   /broker/sch/quote?s=IBM,MSFT    GET, several symbols per page, sections "<A NAME=IBM>"
//   /broker/wtr/quote               POST "symbol=IBM", one symbol, the negative change
//                                   shown by a down-arrow image; asks for a login
//   /broker/eta/quote?sym=IBM       GET, one symbol; a NYSE page has one more cell than
//                                   a NASDAQ one (the broker's two layouts); asks for a login
//   /broker/frt/quote?s=IBM         GET, one symbol, behind basic authentication
//   /broker/<site>/login            the login page (GET: a form; POST: logged in)
//
// A login sets the cookie "<site>session=open"; a page asked for without it is the
// login page. A symbol the site does not know gets the site's "NOT FOUND" page.
//
// Where the quotes come from: in quote-sim, the demo market (useMarket): a symbol
// the market does not know is not found, any other has the market's quote of the
// moment. A site on its own (the realtime component's tests) walks its quotes at
// random and knows every symbol but those beginning with "ZZ"; setQuote fixes one.
// Header-only and plain C++, so that quote-sim and the tests share it.
#include "tools/quote-sim/DemoMarket.h"
#include "tools/quote-sim/LoopbackHttp.h"
#include "tools/quote-sim/QuoteText.h"
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace brokersim {

struct Quote {
    double last = 0, change = 0, percent = 0, bid = 0, ask = 0, high = 0, low = 0, open = 0;
    long long volume = 0;
    std::string exchange = "NASDAQ";   // "NYSE" pages carry one more cell
    std::string time;                   // as the page shows it; empty: the time of `at`
    std::optional<std::tm> at;          // the moment of the quote; none: now
};

using quotesim::text::twoPlaces;

inline std::string grouped(long long v)
{
    std::string s = std::to_string(v);
    for (long i = long(s.size()) - 3; i > 0; i -= 3) s.insert(size_t(i), ",");
    return s;
}


// The value of one key of a query or form body, decoded.
inline std::string formValue(const std::string& text, const std::string& key)
{
    size_t start = 0;
    while (start <= text.size()) {
        const size_t amp = std::min(text.find('&', start), text.size());
        const std::string pair = text.substr(start, amp - start);
        if (pair.rfind(key + "=", 0) == 0) return loopback::percentDecoded(pair.substr(key.size() + 1), true);
        start = amp + 1;
    }
    return {};
}

inline std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        const size_t at = std::min(s.find(sep, start), s.size());
        if (at > start) out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
    return out;
}

class BrokerSite {
public:
    explicit BrokerSite(unsigned seed = 1) : rng_(seed) {}

    // A fixed quote for a symbol (tests); other symbols walk at random.
    void setQuote(const std::string& symbol, const Quote& q)
    {
        std::lock_guard<std::mutex> lock(mu_);
        fixed_[symbol] = q;
    }
    // The quotes of the demo market, which must outlive the site: what it does not
    // know is not found.
    void useMarket(const quotesim::DemoMarket& market)
    {
        std::lock_guard<std::mutex> lock(mu_);
        source_ = [&market](const std::string& symbol) { return brokerQuote(market, symbol); };
    }
    // A broker's quote of the market's quote of the moment; nothing for a symbol the
    // market does not know.
    static std::optional<Quote> brokerQuote(const quotesim::DemoMarket& market, const std::string& symbol)
    {
        const std::tm now = market.now();
        const std::optional<quotesim::MarketQuote> m = market.quote(symbol, now);
        if (!m) return std::nullopt;
        Quote q;
        q.last = m->last;
        q.change = std::round(m->change() * 100) / 100;
        q.percent = m->previousClose > 0 ? std::round(10000 * m->change() / m->previousClose) / 100 : 0;
        const double spread = m->last < 1 ? 0.0001 : 0.01;
        q.bid = m->last - spread;
        q.ask = m->last + spread;
        q.high = m->high;
        q.low = m->low;
        q.open = m->open;
        q.volume = m->volume;
        q.exchange = std::hash<std::string>{}(m->key) % 2 ? "NYSE" : "NASDAQ";
        std::tm at = now;
        at.tm_year = m->day.year - 1900;
        at.tm_mon = m->day.month - 1;
        at.tm_mday = m->day.day;
        if (at.tm_hour != m->hour || at.tm_min != m->minute) at.tm_sec = 0;   // the weekend: Friday's last
        at.tm_hour = m->hour;
        at.tm_min = m->minute;
        q.at = at;
        return q;
    }
    // The user id and password the basic-authentication site accepts.
    void setBasicCredentials(const std::string& user, const std::string& password)
    {
        std::lock_guard<std::mutex> lock(mu_);
        basic_ = user + ":" + password;
    }

    // Answers a request under /broker/; false for any other path.
    bool handle(const loopback::HttpRequest& req, loopback::HttpResponse& res)
    {
        if (req.path.rfind("/broker/", 0) != 0) return false;
        const std::vector<std::string> parts = split(req.path, '/');   // broker, site, page
        if (parts.size() != 3) return notFound(res);
        const std::string& site = parts[1];
        const std::string& page = parts[2];
        res.contentType = "text/html";
        if (page == "login") return login(site, req, res);
        if (page != "quote") return notFound(res);
        // Like the brokers, the sites answer with the symbols in capitals.
        if (site == "sch") {
            res.body = schPage(split(upper(formValue(req.query, "s")), ','));
        } else if (site == "wtr") {
            if (!loggedIn(req, "wtr")) return loginPage("wtr", res);
            res.body = wtrPage(upper(formValue(req.body, "symbol")));
        } else if (site == "eta") {
            if (!loggedIn(req, "eta")) return loginPage("eta", res);
            res.body = etaPage(upper(formValue(req.query, "sym")));
        } else if (site == "frt") {
            if (!basicAccepted(req)) {
                res.status = 401;
                res.headers.push_back({"WWW-Authenticate", "Basic realm=\"Loopback quotes\""});
                res.body = "<HTML><BODY><H1>Authorization Required</H1></BODY></HTML>\r\n";
                return true;
            }
            res.body = frtPage(upper(formValue(req.query, "s")));
        } else {
            return notFound(res);
        }
        return true;
    }

private:
    static std::string upper(std::string s)
    {
        for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    static bool notFound(loopback::HttpResponse& res)
    {
        res.status = 404;
        res.contentType = "text/plain";
        res.body = "Not Found";
        return true;
    }


    static bool loggedIn(const loopback::HttpRequest& req, const std::string& site)
    {
        return req.header("Cookie").find(site + "session=open") != std::string::npos;
    }

    bool basicAccepted(const loopback::HttpRequest& req)
    {
        std::lock_guard<std::mutex> lock(mu_);
        const std::string auth = req.header("Authorization");
        return auth.rfind("Basic ", 0) == 0 && decode64(auth.substr(6)) == basic_;
    }

    static std::string decode64(const std::string& in)
    {
        static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        int val = 0, bits = -8;
        for (char c : in) {
            const size_t p = chars.find(c);
            if (p == std::string::npos) break;
            val = (val << 6) + int(p);
            bits += 6;
            if (bits >= 0) {
                out += char((val >> bits) & 0xFF);
                bits -= 8;
            }
        }
        return out;
    }

    static bool loginPage(const std::string& site, loopback::HttpResponse& res)
    {
        res.body = "<HTML><HEAD><TITLE>Log in</TITLE></HEAD><BODY>\r\n<H2>Please log in</H2>\r\n"
                   "<FORM METHOD=POST ACTION=\"/broker/" + site + "/login\">\r\n"
                   "User <INPUT NAME=user> Password <INPUT NAME=password TYPE=password>\r\n"
                   "<INPUT TYPE=submit VALUE=\"Log in\"></FORM>\r\n</BODY></HTML>\r\n";
        return true;
    }

    static bool login(const std::string& site, const loopback::HttpRequest& req, loopback::HttpResponse& res)
    {
        if (req.method == "POST") {
            res.headers.push_back({"Set-Cookie", site + "session=open; Path=/"});
            res.body = "<HTML><BODY><H2>You are logged in</H2>Press Login Complete.</BODY></HTML>\r\n";
            return true;
        }
        return loginPage(site, res);
    }

    // The quote of a symbol, or nothing when the site does not know it.
    std::optional<Quote> quoteOf(const std::string& symbol)
    {
        std::unique_lock<std::mutex> lock(mu_);
        if (symbol.empty()) return std::nullopt;
        if (auto it = fixed_.find(symbol); it != fixed_.end()) return it->second;
        if (source_) {
            const auto source = source_;
            lock.unlock();
            return source(symbol);
        }
        if (symbol.rfind("ZZ", 0) == 0) return std::nullopt;
        auto it = book_.find(symbol);
        if (it == book_.end()) {
            Quote q;
            const size_t h = std::hash<std::string>{}(symbol);
            q.open = 5.0 + double(h % 20000) / 100.0;
            q.last = q.high = q.low = q.open;
            q.volume = 10000 + static_cast<long long>(h % 100000);
            q.exchange = h % 2 ? "NYSE" : "NASDAQ";
            it = book_.emplace(symbol, q).first;
        }
        Quote& q = it->second;
        const double prev = q.open;
        q.last = std::round(q.last * std::exp(normal_(rng_) * 0.003) * 100) / 100;
        q.high = std::max(q.high, q.last);
        q.low = std::min(q.low, q.last);
        q.change = std::round((q.last - prev) * 100) / 100;
        q.percent = std::round(10000 * q.change / prev) / 100;
        q.bid = q.last - 0.05;
        q.ask = q.last + 0.05;
        q.volume += 100 * std::uniform_int_distribution<long long>(1, 300)(rng_);
        return q;
    }

    static std::tm momentOf(const Quote& q)
    {
        if (q.at) return *q.at;
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        return tm;
    }

    // "4:05PM 12/14/2026": time then date.
    static std::string timeThenDate(const Quote& q)
    {
        if (!q.time.empty()) return q.time;
        const std::tm n = momentOf(q);
        char b[40];
        std::snprintf(b, sizeof b, "%d:%02d%s %d/%d/%d", (n.tm_hour + 11) % 12 + 1, n.tm_min, n.tm_hour < 12 ? "AM" : "PM",
                      n.tm_mon + 1, n.tm_mday, n.tm_year + 1900);
        return b;
    }
    // "10:32:15 EDT": a time alone.
    static std::string timeOnly(const Quote& q)
    {
        if (!q.time.empty()) return q.time;
        const std::tm n = momentOf(q);
        char b[24];
        std::snprintf(b, sizeof b, "%02d:%02d:%02d EDT", n.tm_hour, n.tm_min, n.tm_sec);
        return b;
    }

    std::string schPage(const std::vector<std::string>& symbols)
    {
        std::string rows;
        for (const std::string& s : symbols) {
            rows += "<TR><TD><A NAME=" + s + "></A>" + s + "</TD>";
            const std::optional<Quote> found = quoteOf(s);
            if (!found) {
                rows += "<TD>NOT FOUND</TD></TR>\r\n";
                continue;
            }
            const Quote& q = *found;
            const std::string sign = q.change < 0 ? "" : "+";
            rows += "<TD>" + timeThenDate(q) + "</TD><TD>" + twoPlaces(q.last) + "</TD><TD>"
                    + sign + twoPlaces(q.change) + "</TD><TD>" + sign + twoPlaces(q.percent) + "%</TD><TD>" + grouped(q.volume)
                    + "</TD><TD>" + twoPlaces(q.bid) + "</TD><TD>" + twoPlaces(q.ask) + "</TD><TD>" + twoPlaces(q.high) + "</TD><TD>"
                    + twoPlaces(q.low) + "</TD><TD>" + twoPlaces(q.open) + "</TD><TD>" + (q.change < 0 ? "-" : "+")
                    + "</TD></TR>\r\n";
        }
        return "<HTML><HEAD><TITLE>Loopback Direct</TITLE></HEAD><BODY>\r\n<P>Realtime Quotes</P>\r\n<TABLE>\r\n" + rows
               + "</TABLE>\r\n</BODY></HTML>\r\n";
    }

    std::string wtrPage(const std::string& s)
    {
        const std::optional<Quote> found = quoteOf(s);
        if (!found) return "<HTML><BODY><P>Waterhouse Quote</P><P>" + s + ": SYMBOL NOT FOUND</P></BODY></HTML>\r\n";
        const Quote& q = *found;
        const std::string arrow = q.change < 0 ? "<IMG SRC=\"down.gif\">" : "<IMG SRC=\"up.gif\">";
        return "<HTML><BODY>\r\n<P>Waterhouse Quote</P>\r\n<TABLE><TR><TD>" + s + "</TD><TD>"
               + timeOnly(q) + "</TD><TD>" + twoPlaces(q.last) + "</TD><TD>" + arrow
               + twoPlaces(std::fabs(q.change)) + "</TD><TD>" + twoPlaces(std::fabs(q.percent)) + "%</TD><TD>" + grouped(q.volume)
               + "</TD><TD>" + twoPlaces(q.bid) + "</TD><TD>" + twoPlaces(q.ask) + "</TD><TD>" + twoPlaces(q.high) + "</TD><TD>"
               + twoPlaces(q.low) + "</TD><TD>" + twoPlaces(q.open) + "</TD></TR></TABLE>\r\n</BODY></HTML>\r\n";
    }

    std::string etaPage(const std::string& s)
    {
        const std::optional<Quote> found = quoteOf(s);
        if (!found) return "<HTML><BODY><P>E-Quote</P><P>" + s + " NOT FOUND</P></BODY></HTML>\r\n";
        const Quote& q = *found;
        const std::string sign = q.change < 0 ? "" : "+";
        std::string cells = "<TD>" + s + "</TD><TD>" + q.exchange + "</TD>";
        if (q.exchange == "NYSE") cells += "<TD>Specialist post 5</TD>";
        cells += "<TD>" + timeOnly(q) + "</TD><TD>" + twoPlaces(q.last) + "</TD><TD>" + sign
                 + twoPlaces(q.change) + "</TD><TD>" + sign + twoPlaces(q.percent) + "%</TD><TD>" + grouped(q.volume) + "</TD><TD>"
                 + twoPlaces(q.bid) + "</TD><TD>" + twoPlaces(q.ask) + "</TD><TD>" + twoPlaces(q.high) + "</TD><TD>" + twoPlaces(q.low)
                 + "</TD><TD>" + twoPlaces(q.open) + "</TD>";
        return "<HTML><BODY>\r\n<P>E-Quote</P>\r\n<TABLE><TR>" + cells + "</TR></TABLE>\r\n</BODY></HTML>\r\n";
    }

    std::string frtPage(const std::string& s)
    {
        const std::optional<Quote> found = quoteOf(s);
        if (!found) return "<HTML><BODY><P>First Quote</P><P>" + s + " NOT FOUND</P></BODY></HTML>\r\n";
        const Quote& q = *found;
        const std::string sign = q.change < 0 ? "" : "+";
        return "<HTML><BODY>\r\n<P>First Quote</P>\r\n<TABLE><TR><TD>" + s + "</TD><TD>"
               + timeOnly(q) + "</TD><TD>" + twoPlaces(q.last) + "</TD><TD>" + sign
               + twoPlaces(q.change) + "</TD><TD>" + sign + twoPlaces(q.percent) + "%</TD><TD>" + grouped(q.volume)
               + "</TD></TR></TABLE>\r\n</BODY></HTML>\r\n";
    }

    std::mutex mu_;
    std::mt19937 rng_;
    std::normal_distribution<double> normal_{0.0, 1.0};
    std::map<std::string, Quote> fixed_;
    std::map<std::string, Quote> book_;
    std::function<std::optional<Quote>(const std::string&)> source_;
    std::string basic_ = "demo:demo";
};

} // namespace brokersim
