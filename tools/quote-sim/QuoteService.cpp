#include "tools/quote-sim/QuoteService.h"
#include "pollwright/IndexSymbols.h"
#include "tools/quote-sim/DemoHistory.h"
#include "tools/quote-sim/EndOfDay.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace quotesim {

namespace {

struct Instrument {
    double previousClose = 0, price = 0, open = 0, high = 0, low = 0;
    long long volume = 0;
    bool index = false;
};

std::tm localNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

} // namespace

struct QuoteService::Market {
    explicit Market(unsigned seed) : rng_(seed) {}

    // The quote line of one requested symbol (without its line end).
    std::string line(const std::string& requested, bool london, const std::tm& now)
    {
        std::lock_guard<std::mutex> lock(mu_);
        const auto* ix = pollwright::indexByRequestSymbol(requested);
        if (!ix) ix = pollwright::indexByLineSymbol(requested);
        const std::string symbol = ix ? std::string(ix->lineSymbol) : requested;
        Instrument& q = step(symbol, ix != nullptr);
        char date[16], time12[16], time24[8];
        std::snprintf(date, sizeof date, "%d/%d/%d", now.tm_mon + 1, now.tm_mday, now.tm_year + 1900);
        std::snprintf(time12, sizeof time12, "%d:%02d%s", (now.tm_hour + 11) % 12 + 1, now.tm_min,
                      now.tm_hour < 12 ? "AM" : "PM");
        std::snprintf(time24, sizeof time24, "%02d:%02d", now.tm_hour, now.tm_min);
        const std::string p = money(q.price), c = signedMoney(q.price - q.previousClose), o = money(q.open),
                          h = money(q.high), l = money(q.low), v = std::to_string(q.index ? 0 : q.volume);
        const std::string quoted = "\"" + symbol + "\"";
        if (london) return quoted + "," + p + ",\"" + time24 + "\"," + c + "," + o + "," + h + "," + l + "," + v;
        return quoted + "," + p + ",\"" + date + "\",\"" + time12 + "\"," + c + "," + o + "," + h + "," + l + "," + v;
    }

    // The Australian home page with the three Australasian indices.
    std::string australianPage(const std::tm& now)
    {
        std::lock_guard<std::mutex> lock(mu_);
        static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "%d %s %d:%02d%s AEST", now.tm_mday, months[now.tm_mon],
                      (now.tm_hour + 11) % 12 + 1, now.tm_min, now.tm_hour < 12 ? "am" : "pm");
        std::string rows;
        for (const auto& ix : pollwright::kIndexSymbols) {
            if (ix.pageMarker.empty()) continue;
            Instrument& q = step(std::string(ix.historySymbol), true);
            const double change = q.price - q.previousClose;
            const std::string pct = signedMoney(100 * change / q.previousClose);
            const std::string label = ix.pageMarker == "^AORD"
                                          ? "<a href=\"/q?s=^AORD\">^AORD</a> " + std::string(ix.caption)
                                          : std::string(ix.pageMarker);
            rows += "<tr><td>" + label + "</td><td><b>" + grouped(q.price) + "</b></td><td><small>";
            rows += std::string("<font color=") + (change < 0 ? "#ff0000" : "#008000") + ">" + signedMoney(change)
                    + " (" + pct + "%)</font></small></td></tr>\n";
        }
        return "<html><head><title>Australia and New Zealand markets</title></head><body>\n"
               "<table><tr><td><b>Markets</b> <small> "
               + std::string(stamp) + "</small></td></tr></table>\n<table>\n" + rows + "</table>\n</body></html>\n";
    }

    static std::string money(double v)
    {
        char b[32];
        std::snprintf(b, sizeof b, v < 1 ? "%.4f" : "%.2f", v);
        return b;
    }
    static std::string signedMoney(double v)
    {
        char b[32];
        std::snprintf(b, sizeof b, "%+.2f", v);
        return b;
    }
    // 3152.4 -> "3,152.40", as the regional page shows index values.
    static std::string grouped(double v)
    {
        std::string s = money(v);
        const size_t dot = s.find('.');
        for (long i = long(dot == std::string::npos ? s.size() : dot) - 3; i > 0; i -= 3) s.insert(size_t(i), ",");
        return s;
    }

    Instrument& step(const std::string& symbol, bool index)
    {
        auto it = book_.find(symbol);
        if (it == book_.end()) {
            Instrument q;
            q.index = index;
            const size_t h = std::hash<std::string>{}(symbol);
            q.previousClose = startingClose(symbol, index);
            q.open = round2(q.previousClose * std::exp(normal_(rng_) * 0.004));
            q.price = q.open;
            q.high = q.low = q.open;
            q.volume = index ? 0 : 10000 + static_cast<long long>(h % 200000);
            it = book_.emplace(symbol, q).first;
        }
        Instrument& q = it->second;
        // Every poll moves the price, by at least one tick: a demo's prices that stood
        // still would look like a poll that got no quote.
        const double move = normal_(rng_) * (index ? 0.0008 : 0.002);
        double next = round2(q.price * std::exp(move));
        if (next == q.price) next = round2(q.price + (move < 0 ? -1 : 1) * (q.price < 1 ? 0.0001 : 0.01));
        q.price = next;
        q.high = std::max(q.high, q.price);
        q.low = std::min(q.low, q.price);
        if (!index) q.volume += 100 * std::uniform_int_distribution<long long>(1, 500)(rng_);
        return q;
    }
    static double round2(double v) { return v < 1 ? std::round(v * 10000) / 10000 : std::round(v * 100) / 100; }

    std::mutex mu_;
    std::mt19937 rng_;
    std::normal_distribution<double> normal_{0.0, 1.0};
    std::map<std::string, Instrument> book_;
};

QuoteService::QuoteService(unsigned seed) : market_(std::make_unique<Market>(seed)), now_(localNow) {}
QuoteService::~QuoteService() = default;

void QuoteService::setClock(std::function<std::tm()> now) { now_ = std::move(now); }

bool QuoteService::handle(const loopback::HttpRequest& req, loopback::HttpResponse& res)
{
    if (req.method != "GET") return false;
    if (req.path == "/") {
        res.contentType = "text/html";
        res.body = market_->australianPage(now_());
        return true;
    }
    if (req.path != "/d/quotes.csv") return false;
    std::vector<std::string> symbols;
    bool london = false;
    size_t start = 0;
    while (start <= req.query.size()) {
        const size_t amp = std::min(req.query.find('&', start), req.query.size());
        const std::string pair = req.query.substr(start, amp - start);
        if (pair == "m=l") london = true;
        if (pair.rfind("s=", 0) == 0) symbols = requestedSymbols(pair.substr(2));
        start = amp + 1;
    }
    res.contentType = "text/csv";
    const std::tm now = now_();
    if (isEndOfDayRequest(req.query)) {
        res.body = endOfDayAnswer(symbols, london, tradingDay(now));
    } else {
        for (const auto& s : symbols) res.body += market_->line(s, london, now) + (london ? "\n" : "\r\n");
    }
    return true;
}

} // namespace quotesim
