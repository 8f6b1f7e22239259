// quote-sim: a stand-in for the outside services, for demonstrations: the delayed
// CSV quote services and the Australasian index page (QuoteService.h), the loopback
// broker pages of the realtime component under /broker/ (BrokerPages.h), and the
// publisher's update site (the symbol-list archive with its digest, the
// software-update page; SymbolUpdate.h), the browser window's news, research,
// message-board, home and search pages (WebPages.h), and the quick-chart pages with
// their chart images (QuickChart.h), and the options-chain page (OptionsPages.h).
// Every price in them is the demo market's (DemoMarket.h). It listens on 127.0.0.1
// only.
//
//   quote-sim [--port N] [--port-file PATH] [--exit-with PID] [--database PATH] [--verbose]
//
//   --port N          port to listen on (default 0: any free port)
//   --port-file PATH  write the port there once listening (for scripts)
//   --exit-with PID   end when that process has ended
//   --database PATH   the demo installation's database: the symbols it lists are
//                     known to the market as well
#include "tools/quote-sim/BrokerPages.h"
#include "tools/quote-sim/DemoMarket.h"
#include "tools/quote-sim/LoopbackHttp.h"
#include "tools/quote-sim/OptionsPages.h"
#include "tools/quote-sim/QuickChart.h"
#include "tools/quote-sim/QuickQuoteUK.h"
#include "tools/quote-sim/QuoteService.h"
#include "tools/quote-sim/SymbolUpdate.h"
#include "tools/quote-sim/WebPages.h"
#include <QGuiApplication>
#include <signal.h>
#include <sys/types.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace {

void usage()
{
    std::fprintf(stderr, "usage: quote-sim [--port N] [--port-file PATH] [--exit-with PID] [--database PATH] [--verbose]\n");
}

} // namespace

int main(int argc, char** argv)
{
    int port = 0;
    long exitWith = 0;
    std::string portFile, database;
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
        else if (a == "--database") database = value();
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

    // The chart images are drawn with Qt's painter, which needs an application (one
    // without a screen).
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication gui(qtArgc, qtArgv);

    quotesim::DemoMarket market;
    if (!database.empty()) market.setDatabase(database);
    const quotesim::QuoteService quotes(market);
    brokersim::BrokerSite brokers;
    brokers.useMarket(market);
    const quotesim::QuickChartService quickCharts(market);
    loopback::HttpServer server([&](const loopback::HttpRequest& req, loopback::HttpResponse& res) {
        if (brokers.handle(req, res)) {
            if (verbose) std::printf("quote-sim: %s %s -> %d\n", req.method.c_str(), req.path.c_str(), res.status);
            std::fflush(stdout);
            return;
        }
        if (websim::handle(req, res)) {   // before the quotes: the message board is on "/" too
        } else if (quotes.handle(req, res)) {
        } else if (quickCharts.handle(req, res)) {
        } else if (quotesim::ukQuickQuote(market, req, res)) {
        } else if (req.method == "GET" && quotesim::symbolUpdateReply(req.path, res.body, res.contentType)) {
        } else if (req.method == "GET" && quotesim::optionsPageReply(market, req.path, req.query, res.body, res.contentType)) {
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
