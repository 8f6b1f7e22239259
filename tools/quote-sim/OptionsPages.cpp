/*
 * Answers the options-chain page. optionsPageReply takes only /QuoteTable.asp, reads the TICKER
 * value and asks the market for that symbol's quote now. It then writes either a short message
 * page or a three-row table of calls and puts built from the last price. Every page shares one
 * heading and one footer, and the symbol is written with its markup characters as entities.
 */
#include "tools/quote-sim/OptionsPages.h"
#include "tools/quote-sim/LoopbackHttp.h"
#include "tools/quote-sim/QuoteText.h"
#include <cmath>
#include <cstdio>
#include <string>

namespace quotesim {

namespace {

// Finds the first pair whose key matches without regard to case and decodes its value as form
// data, with "+" as a blank. A missing key gives an empty string.
std::string queryValue(const std::string& query, const std::string& key)
{
    size_t pos = 0;
    while (pos <= query.size()) {
        const size_t amp = query.find('&', pos);
        const std::string pair = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos && loopback::HttpRequest::equalNoCase(pair.substr(0, eq), key))
            return loopback::percentDecoded(pair.substr(eq + 1), true);
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return {};
}

// The symbol with what a page must not hold as markup written as entities.
std::string escaped(const std::string& s)
{
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string upper(std::string s)
{
    // Only ASCII letters change; every other byte is kept as it is.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

const char* const kHead =
    "<HTML><HEAD><TITLE>Options Chain</TITLE></HEAD>\r\n"
    "<BODY BGCOLOR=#FFFFFF>\r\n"
    "<TABLE WIDTH=100%><TR><TD><FONT FACE=Arial SIZE=4><B>Demo Options Exchange</B></FONT></TD>\r\n"
    "<TD ALIGN=RIGHT><A HREF=\"Default.asp\">Home</A> | <A HREF=\"Help.asp\">Help</A></TD></TR></TABLE>\r\n"
    "<HR>\r\n";
const char* const kFoot =
    "<HR>\r\n<FONT SIZE=1>Demonstration data, made up for the loopback service. Not for trading.</FONT>\r\n"
    "</BODY></HTML>\r\n";

// 45 and 47.5 as the table shows strikes.
std::string strikeText(double strike)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, strike == std::floor(strike) ? "%.0f" : "%.1f", strike);
    return buf;
}

std::string tablePage(const std::string& symbol, double last)
{
    // Strikes a step apart around the price: 2.50 below 25, 5 below 200, 10 above.
    const double step = last < 25 ? 2.5 : last < 200 ? 5 : 10;
    // The middle strike is the price rounded to the nearest step, but never below one step, so the
    // lowest strike is at least 0. For last 47.3: step 5, 47.3/5 = 9.46 rounds to 9, middle 45,
    // strikes 40, 45 and 50. For last 1: step 2.5, strikes 0, 2.5 and 5.
    const double middle = std::max(step, std::round(last / step) * step);
    // The option root is the symbol before its first ".", in upper case, cut to four characters:
    // "bhp.ax" becomes "BHP".
    const std::string root = upper(symbol.substr(0, symbol.find('.'))).substr(0, 4);
    std::string page = kHead;
    page += "<P><FONT FACE=Arial SIZE=3><B>" + escaped(upper(symbol)) + "</B> last " + text::money(last) +
            ", options expiring in the next month</FONT></P>\r\n";
    // The table sits between these two marker comments.
    page += "<!--Start Options Table-->";
    page += "<TABLE BORDER=1 CELLPADDING=3 CELLSPACING=0>\r\n"
            "<TR BGCOLOR=#DDDDDD><TH COLSPAN=4>Calls</TH><TH>Strike</TH><TH COLSPAN=4>Puts</TH></TR>\r\n"
            "<TR BGCOLOR=#EEEEEE><TH>Symbol</TH><TH>Last</TH><TH>Bid</TH><TH>Ask</TH><TH>Price</TH>"
            "<TH>Symbol</TH><TH>Last</TH><TH>Bid</TH><TH>Ask</TH></TR>\r\n";
    // Row i takes the i-th letter of each list after the root and ".X": calls use A, B, C and puts
    // use M, N, O.
    const char callMonths[] = {'A', 'B', 'C'};
    const char putMonths[] = {'M', 'N', 'O'};
    for (int i = 0; i < 3; ++i) {
        const double strike = middle + step * (i - 1);
        // What the option is worth at once, and a time value of some of a step; bid
        // and ask a nickel apart from it.
        const double time = step * 0.15;
        // Each price is the intrinsic value plus the time value, rounded to the nearest 0.05. For
        // last 47.3 with step 5, time is 0.75, so the 40 call is 7.3 + 0.75 = 8.05 and the 50 put
        // is 2.7 + 0.75 = 3.45.
        const double call = std::round((std::max(0.0, last - strike) + time) * 20) / 20;
        const double put = std::round((std::max(0.0, strike - last) + time) * 20) / 20;
        const std::string callSym = escaped(root) + ".X" + callMonths[i];
        const std::string putSym = escaped(root) + ".X" + putMonths[i];
        page += "<TR><TD><A HREF=\"SimpleQuote.asp?ticker=" + callSym + "\">" + callSym + "</A></TD>";
        page += "<TD ALIGN=RIGHT>" + text::twoPlaces(call) + "</TD><TD ALIGN=RIGHT>" + text::twoPlaces(call - 0.05) +
                "</TD><TD ALIGN=RIGHT>" + text::twoPlaces(call + 0.05) + "</TD>";
        page += "<TD ALIGN=CENTER><FONT COLOR=#4D4DFF><B>" + strikeText(strike) + "</B></FONT></TD>";
        page += "<TD>" + putSym + "</TD><TD ALIGN=RIGHT>" + text::twoPlaces(put) + "</TD><TD ALIGN=RIGHT>" +
                text::twoPlaces(put - 0.05) + "</TD><TD ALIGN=RIGHT>" + text::twoPlaces(put + 0.05) + "</TD></TR>\r\n";
    }
    page += "</TABLE>\r\n";
    page += "<!--End Options Table-->";
    page += "<P><FONT COLOR=#4D4DFF SIZE=2>Quotes delayed at least 20 minutes.</FONT></P>\r\n";
    page += kFoot;
    return page;
}

std::string messagePage(const std::string& text)
{
    return std::string(kHead) + "<P><FONT FACE=Arial SIZE=3>" + text + "</FONT></P>\r\n" + kFoot;
}

} // namespace

bool optionsPageReply(const DemoMarket& market, const std::string& path, const std::string& query, std::string& body,
                      std::string& contentType)
{
    // For any other path the function returns false and leaves body and contentType untouched.
    if (path != "/QuoteTable.asp") return false;
    const std::string symbol = queryValue(query, "TICKER");
    contentType = "text/html";
    const std::optional<MarketQuote> q = market.quote(symbol);
    // A symbol whose quote has the key NOOPT is known but gets the no-options message instead of a
    // table.
    if (!q)
        body = messagePage("Symbol not found: please check the symbol and try again.");
    else if (q->key == "NOOPT")
        body = messagePage("No option found for the symbol " + escaped(upper(symbol)) + ".");
    else
        body = tablePage(symbol, q->last);
    return true;
}

bool optionsPageReply(const std::string& path, const std::string& query, std::string& body, std::string& contentType)
{
    // This market is built once by the default constructor and given no database, so this overload
    // knows only the demo's own symbols and the indices.
    static const DemoMarket demoSymbols;
    return optionsPageReply(demoSymbols, path, query, body, contentType);
}

} // namespace quotesim
