#pragma once
// quote-sim's quick-chart service: the chart page of a symbol or an index and the
// chart image it names, both from the demo market (DemoMarket.h).
//
//   GET /quickchart/quickchart.asp?symb=CODE&sid=0&o_symb=SYMBOL&freq=1&time=T
//       an HTML page naming the period and the last price, and holding the image's
//       address, unquoted and followed by a blank:
//       <img src=http://HOST/quickchart/chart.asp?symb=SYMBOL&code=CODE&time=T&style=380 width=...>
//       (SYMBOL is o_symb, or the code for an index). CODE is one of the service's
//       index codes (DJIA, NASDAQ and SP500 are the polled Dow, NASDAQ and S&P 500),
//       a symbol, or "CA:" and a Canadian symbol's stem. A symbol the market does not
//       know gets a page without a chart.
//   GET /quickchart/chart.asp?symb=...&code=...&time=T&style=S
//       a PNG chart of the period's prices up to the moment, ending at the price the
//       polls and quick quotes give now: dark for style 380, light for 320.
//
// The image is drawn with Qt's painter: the program needs a QGuiApplication.
#include "tools/quote-sim/DemoMarket.h"
#include "tools/quote-sim/LoopbackHttp.h"
#include <optional>
#include <string>
#include <vector>

namespace quotesim {

// The price axis of a chart from lo to hi: the five values written beside it, top to
// bottom; the width the widest of them takes in the chart's face; the room on the
// left in which they are written, right-aligned; and where the plot starts.
struct PriceAxis {
    std::vector<std::string> labels;
    int widest = 0;
    int labelRoom = 0;
    int left = 0;
};
// It looks the chart's font up: call it on one thread at a time, as the drawing does.
PriceAxis priceAxis(double lo, double hi);

class QuickChartService {
public:
    explicit QuickChartService(const DemoMarket& market);

    // Answers the two paths above and returns true; false for any other request.
    bool handle(const loopback::HttpRequest& req, loopback::HttpResponse& res) const;

    // The page for a request (host: the "Host" the request named).
    std::string chartPage(const std::string& host, const std::string& code, const std::string& symbol,
                          const std::string& time) const;
    // The PNG of a chart, light for the printer-friendly style; empty when the market
    // does not know what code and symbol name.
    std::string chartPng(const std::string& code, const std::string& symbol, int timeCode, bool light) const;

    // What a request with this code and symbol charts (the market's name for it), or
    // nothing when the market does not know it.
    std::optional<std::string> charted(const std::string& code, const std::string& symbol) const;

private:
    const DemoMarket& market_;
};

} // namespace quotesim
