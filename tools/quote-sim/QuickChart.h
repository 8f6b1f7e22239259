#pragma once
// quote-sim's quick-chart service: the chart page of a symbol or an index and the
// chart image it names.
//
//   GET /quickchart/quickchart.asp?symb=CODE&sid=0&o_symb=SYMBOL&freq=1&time=T
//       an HTML page holding the image's address, unquoted and followed by a blank:
//       <img src=http://HOST/quickchart/chart.asp?symb=SYMBOL&code=CODE&time=T&style=380 width=...>
//       (SYMBOL is o_symb, or the code for an index). An empty code or ZZZZ gets a
//       page without a chart.
//   GET /quickchart/chart.asp?symb=...&code=...&time=T&style=S
//       a PNG chart of made-up closes: dark for style 380, light for 320.
//
// The image is drawn with Qt's painter: the program needs a QGuiApplication.
#include "tools/quote-sim/LoopbackHttp.h"
#include <string>

namespace quotesim {

class QuickChartService {
public:
    // Answers the two paths above and returns true; false for any other request.
    bool handle(const loopback::HttpRequest& req, loopback::HttpResponse& res) const;

    // The page for a request (host: the "Host" the request named).
    static std::string chartPage(const std::string& host, const std::string& code, const std::string& symbol,
                                 const std::string& time);
    // The PNG of a chart; light for the printer-friendly style.
    static std::string chartPng(const std::string& code, int timeCode, bool light);
};

} // namespace quotesim
