// quote-sim: a stand-in for the delayed CSV quote services and the Australian
// regional home page, for demonstrations. It answers every requested symbol with a
// plausible quote that walks at random from request to request (price, change
// against the previous close, open, high, low, volume, today's date and the time
// now), answers the headline index symbols with index lines, and serves the
// Australasian index page on "/", and the loopback broker pages of the realtime
// component under /broker/ (BrokerPages.h). It listens on 127.0.0.1 only.
//
//   quote-sim [--port N] [--port-file PATH] [--exit-with PID] [--seed N] [--verbose]
//
//   --port N          port to listen on (default 0: any free port)
//   --port-file PATH  write the port there once listening (for scripts)
//   --exit-with PID   end when that process has ended
//
// One service for all three endpoints: a request with m=l is the U.K. endpoint
// (lines end in LF, the short London line with a bare time), any other the U.S.
// or Australian one (lines end in CR LF). A request for the end-of-day fields
// (f=sl1d1t1c1ohgv) gets the day's closing quotes of any number of symbols. It
// also stands in for the publisher's update site (the symbol-list archive with its
// digest, the software-update page).
#include "pollwright/IndexSymbols.h"
#include "tools/quote-sim/BrokerPages.h"
#include "tools/quote-sim/EndOfDay.h"
#include "tools/quote-sim/LoopbackHttp.h"
#include "tools/quote-sim/SymbolUpdate.h"
#include <signal.h>
#include <sys/types.h>
#include <chrono>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>

namespace {

struct Instrument {
    double previousClose = 0, price = 0, open = 0, high = 0, low = 0;
    long long volume = 0;
    bool index = false;
};

class Market {
public:
    explicit Market(unsigned seed) : rng_(seed) {}

    // The quote line of one requested symbol (without its line end).
    std::string line(const std::string& requested, bool london)
    {
        std::lock_guard<std::mutex> lock(mu_);
        const auto* ix = pollwright::indexByRequestSymbol(requested);
        if (!ix) ix = pollwright::indexByLineSymbol(requested);
        const std::string symbol = ix ? std::string(ix->lineSymbol) : requested;
        Instrument& q = step(symbol, ix != nullptr);
        const std::tm now = localNow();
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
    std::string australianPage()
    {
        std::lock_guard<std::mutex> lock(mu_);
        static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        const std::tm now = localNow();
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

private:
    static std::tm localNow()
    {
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        return tm;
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
            q.previousClose = index ? 1000.0 + double(h % 30000) : 2.0 + double(h % 25000) / 100.0;
            q.open = round2(q.previousClose * std::exp(normal_(rng_) * 0.004));
            q.price = q.open;
            q.high = q.low = q.open;
            q.volume = index ? 0 : 10000 + static_cast<long long>(h % 200000);
            it = book_.emplace(symbol, q).first;
        }
        Instrument& q = it->second;
        q.price = round2(q.price * std::exp(normal_(rng_) * (index ? 0.0008 : 0.002)));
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


void usage()
{
    std::fprintf(stderr, "usage: quote-sim [--port N] [--port-file PATH] [--exit-with PID] [--seed N] [--verbose]\n");
}

} // namespace

int main(int argc, char** argv)
{
    int port = 0;
    long exitWith = 0;
    unsigned seed = unsigned(std::chrono::steady_clock::now().time_since_epoch().count());
    std::string portFile;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--port") port = std::atoi(value().c_str());
        else if (a == "--port-file") portFile = value();
        else if (a == "--exit-with") exitWith = std::atol(value().c_str());
        else if (a == "--seed") seed = unsigned(std::strtoul(value().c_str(), nullptr, 10));
        else if (a == "--verbose") verbose = true;
        else {
            usage();
            return 2;
        }
    }

    // Only this thread takes the stop signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Market market(seed);
    brokersim::BrokerSite brokers(seed);
    loopback::HttpServer server([&](const loopback::HttpRequest& req, loopback::HttpResponse& res) {
        if (brokers.handle(req, res)) {
            if (verbose) std::printf("quote-sim: %s %s -> %d\n", req.method.c_str(), req.path.c_str(), res.status);
            std::fflush(stdout);
            return;
        }
        if (req.method != "GET") {
            res.status = 404;
            res.body = "Not Found";
            return;
        }
        if (req.path == "/") {
            res.contentType = "text/html";
            res.body = market.australianPage();
        } else if (req.path == "/d/quotes.csv") {
            std::vector<std::string> symbols;
            bool london = false;
            size_t start = 0;
            while (start <= req.query.size()) {
                const size_t amp = std::min(req.query.find('&', start), req.query.size());
                const std::string pair = req.query.substr(start, amp - start);
                if (pair == "m=l") london = true;
                if (pair.rfind("s=", 0) == 0) {
                    const std::string list = pair.substr(2);
                    size_t s = 0;
                    while (s <= list.size()) {
                        const size_t plus = std::min(list.find('+', s), list.size());
                        if (plus > s) symbols.push_back(loopback::percentDecoded(list.substr(s, plus - s)));
                        s = plus + 1;
                    }
                }
                start = amp + 1;
            }
            res.contentType = "text/csv";
            if (quotesim::isEndOfDayQuery(req.query)) {
                const std::time_t t = std::time(nullptr);
                std::tm now{};
                localtime_r(&t, &now);
                res.body = quotesim::endOfDayAnswer(symbols, london, quotesim::tradingDay(now));
            } else {
                for (const auto& s : symbols) res.body += market.line(s, london) + (london ? "\n" : "\r\n");
            }
        } else if (quotesim::symbolUpdateReply(req.path, res.body, res.contentType)) {
        } else {
            res.status = 404;
            res.body = "Not Found";
        }
        if (verbose) std::printf("quote-sim: %s %s -> %d, %zu bytes\n", req.method.c_str(), req.path.c_str(),
                                 res.status, res.body.size());
        std::fflush(stdout);
    });
    if (!server.listen("127.0.0.1", port)) {
        std::fprintf(stderr, "quote-sim: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("quote-sim listening on http://127.0.0.1:%d\n", server.port());
    std::fflush(stdout);
    if (!portFile.empty()) {
        const std::string tmp = portFile + ".tmp";
        std::ofstream(tmp) << server.port() << "\n";
        std::rename(tmp.c_str(), portFile.c_str());
    }

    for (;;) {
        timespec wait{0, 500 * 1000 * 1000};
        const int sig = sigtimedwait(&stopSignals, nullptr, &wait);
        if (sig > 0) break;
        if (exitWith > 0 && kill(pid_t(exitWith), 0) != 0 && errno == ESRCH) break;
    }
    server.stop();
    std::printf("quote-sim stopped\n");
    return 0;
}
