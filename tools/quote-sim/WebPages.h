#pragma once
// Loopback stand-ins of the browser window's sites: made-up news, research and
// message-board pages for any symbol, the publisher's home page and a search page.
// Every site is served from this one service, at the paths the browser asks for:
//
//   /n/F/SYM.html          news: the business-news site, or the U.K. site for ".L"
//   /n/ax/F/SYM.html       news of an Australian symbol (SYM without ".AX")
//   /n/nz/F/SYM.html       news of a New Zealand symbol (SYM without ".NZ")
//   /z/a/F/SYM.html        research: the business-news site, or the Australian site
//                          for ".AX" and ".NZ"
//   /z/F/SYM.html          research on the U.K. site
//   /?action=q&board=SYM   the message board ("/" without action=q is not served here)
//   /shareware/glb         the publisher's home page
//   /search[?q=TEXT]       the search page and its results
//
// Each page has a title naming the symbol, the page kind and the site, links to the
// symbol's other pages, sets a cookie and may be cached for a minute. Header-only and
// plain C++, so that quote-sim and the tests share it.
#include "tools/quote-sim/LoopbackHttp.h"
#include <cstdint>
#include <string>
#include <vector>

namespace websim {

inline std::string htmlEscaped(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The symbol written into an address of these pages (as the browser writes it).
inline std::string addressPart(const std::string& s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '~' || c == ':' || c == '^') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

inline bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

inline std::string upper(std::string s)
{
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The value of one key of a query, decoded; empty when missing.
inline std::string queryValue(const std::string& query, const std::string& key)
{
    size_t start = 0;
    while (start <= query.size()) {
        const size_t amp = std::min(query.find('&', start), query.size());
        const std::string pair = query.substr(start, amp - start);
        if (pair.rfind(key + "=", 0) == 0) return loopback::percentDecoded(pair.substr(key.size() + 1), true);
        start = amp + 1;
    }
    return {};
}

// The site names shown on the pages.
inline const char* const kMainSite = "Harbourline Business News";
inline const char* const kAustralianSite = "Coral Coast Markets";
inline const char* const kUkSite = "Thamesgate Financial";
inline const char* const kBoardSite = "Tickertalk Boards";

struct SymbolPage {
    std::string kind;     // "News", "Research", "Message Board"
    std::string symbol;   // as the sites know it (BHP.AX, XYZ.NZ, VOD.L, IBM)
    std::string site;
};

// The page asked for by a path and query, if it is one of these pages.
inline bool symbolPageOf(const std::string& path, const std::string& query, SymbolPage& page)
{
    if (path == "/") {
        if (queryValue(query, "action") != "q") return false;
        page = {"Message Board", queryValue(query, "board"), kBoardSite};
        return true;
    }
    if (!endsWith(path, ".html")) return false;
    std::vector<std::string> parts;
    size_t start = 1;
    while (start <= path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        parts.push_back(loopback::percentDecoded(path.substr(start, slash - start)));
        start = slash + 1;
    }
    std::string file = parts.empty() ? std::string() : parts.back();
    file.resize(file.size() - 5);
    const std::string up = upper(file);
    if (parts.size() == 3 && parts[0] == "n") {
        page = {"News", file, endsWith(up, ".L") ? kUkSite : kMainSite};
        return true;
    }
    if (parts.size() == 4 && parts[0] == "n" && (parts[1] == "ax" || parts[1] == "nz")) {
        page = {"News", file + (parts[1] == "ax" ? ".AX" : ".NZ"), kMainSite};
        return true;
    }
    if (parts.size() == 4 && parts[0] == "z" && parts[1] == "a") {
        const bool australasian = endsWith(up, ".AX") || endsWith(up, ".NZ");
        page = {"Research", file, australasian ? kAustralianSite : kMainSite};
        return true;
    }
    if (parts.size() == 3 && parts[0] == "z") {
        page = {"Research", file, kUkSite};
        return true;
    }
    return false;
}

// A small deterministic number per text, so a symbol's made-up page stays the same.
inline uint32_t textHash(const std::string& s)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

inline std::string pageHead(const std::string& title, const std::string& colour)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscaped(title)
           + "</title>\n<style>body{font-family:sans-serif;margin:0}"
             ".band{background:"
           + colour
           + ";color:#fff;padding:8px 14px}.band h1{margin:0;font-size:20px}"
             ".band p{margin:2px 0 0;font-size:12px}.main{padding:8px 14px}"
             "li{margin:6px 0}.when{color:#777;font-size:12px}"
             "nav a{margin-right:14px}table{border-collapse:collapse}"
             "td,th{border:1px solid #ccc;padding:3px 8px;text-align:right}</style></head>\n<body>\n";
}

inline std::string symbolPageHtml(const SymbolPage& p)
{
    const std::string sym = p.symbol.empty() ? std::string("(none)") : p.symbol;
    const std::string title = sym + " " + p.kind + " - " + p.site;
    const std::string colour = p.site == kUkSite ? "#5b2a86" : p.site == kAustralianSite ? "#0b7a75"
                               : p.site == kBoardSite                                     ? "#8a4b08"
                                                                                          : "#1d4e89";
    const uint32_t h = textHash(sym + p.kind);
    std::string html = pageHead(title, colour);
    html += "<div class=\"band\"><h1>" + htmlEscaped(p.site) + "</h1><p>" + htmlEscaped(p.kind) + " for "
            + htmlEscaped(sym) + " &middot; demonstration pages, all made up</p></div>\n<div class=\"main\">\n";
    html += "<h2>" + htmlEscaped(sym) + " " + htmlEscaped(p.kind) + "</h2>\n";
    static const char* const subjects[] = {"quarterly results", "a new plant",          "a dividend",
                                           "its annual meeting", "a supply agreement",   "a share buy-back",
                                           "a board change",     "an analyst briefing", "a product launch"};
    static const char* const verbs[] = {"announces", "reports on", "comments on", "confirms", "schedules"};
    if (p.kind == "Research") {
        html += "<table><tr><th>Measure</th><th>Value</th></tr>\n";
        const char* const rows[] = {"Price/earnings", "Dividend yield %", "Return on equity %", "Debt/equity"};
        const uint32_t spans[] = {300, 80, 250, 20};   // tenths: up to 30, 8, 25, 2
        for (int i = 0; i < 4; ++i) {
            const uint32_t v = (h >> (i * 5)) % spans[i] + 5;
            html += "<tr><td style=\"text-align:left\">" + std::string(rows[i]) + "</td><td>"
                    + std::to_string(v / 10) + "." + std::to_string(v % 10) + "</td></tr>\n";
        }
        html += "</table>\n<p>Analyst view: <b>" + std::string(h % 3 == 0 ? "Buy" : h % 3 == 1 ? "Hold" : "Watch")
                + "</b> (" + std::to_string(h % 9 + 2) + " analysts)</p>\n";
    } else if (p.kind == "Message Board") {
        static const char* const posters[] = {"longterm_lou", "chartwatcher", "quietinvestor", "dividend_dan"};
        html += "<ul>\n";
        for (int i = 0; i < 5; ++i) {
            const uint32_t v = textHash(sym + std::to_string(i));
            html += "<li><b>" + std::string(posters[v % 4]) + "</b>: what do you make of " + htmlEscaped(sym) + " and "
                    + subjects[v % 9] + "? <span class=\"when\">" + std::to_string(v % 50 + 1) + " replies</span></li>\n";
        }
        html += "</ul>\n";
    } else {
        html += "<ul>\n";
        for (int i = 0; i < 6; ++i) {
            const uint32_t v = textHash(sym + "news" + std::to_string(i));
            html += "<li>" + htmlEscaped(sym) + " " + verbs[v % 5] + " " + subjects[(v >> 4) % 9]
                    + " <span class=\"when\">" + std::to_string(i * 3 + 1) + (i == 0 ? " hour ago" : " hours ago") + "</span></li>\n";
        }
        html += "</ul>\n";
    }
    const std::string s = addressPart(p.symbol);
    html += "<nav><a href=\"/?action=q&amp;board=" + s + "\">Message board</a><a href=\"/search?q=" + s
            + "\">Search for " + htmlEscaped(sym) + "</a></nav>\n</div></body></html>\n";
    return html;
}

inline std::string homePageHtml()
{
    return pageHead("Ravenmark - Home", "#333")
           + "<div class=\"band\"><h1>Ravenmark</h1><p>The watch list for one investor</p></div>\n"
             "<div class=\"main\"><h2>Welcome</h2><p>This is the demonstration home page of the program's "
             "publisher.</p><nav><a href=\"/search\">Search</a></nav></div></body></html>\n";
}

inline std::string searchPageHtml(const std::string& q)
{
    std::string html = pageHead(q.empty() ? std::string("Search") : "Search: " + q, "#2f6f3e");
    html += "<div class=\"band\"><h1>Search</h1><p>Pages of the demonstration sites</p></div>\n<div class=\"main\">"
            "<form action=\"/search\"><input name=\"q\" value=\""
            + htmlEscaped(q) + "\"> <input type=\"submit\" value=\"Search\"></form>\n";
    if (!q.empty()) {
        const std::string s = addressPart(upper(q));
        const std::string f = s.substr(0, 1);
        html += "<ul><li><a href=\"/n/" + f + "/" + s + ".html\">" + htmlEscaped(upper(q)) + " News</a></li><li><a href=\"/z/a/"
                + f + "/" + s + ".html\">" + htmlEscaped(upper(q)) + " Research</a></li></ul>\n";
    }
    return html + "</div></body></html>\n";
}

// Answers the pages above (GET only) and returns true; false for anything else.
inline bool handle(const loopback::HttpRequest& req, loopback::HttpResponse& res)
{
    if (req.method != "GET") return false;
    SymbolPage page;
    if (symbolPageOf(req.path, req.query, page)) {
        res.body = symbolPageHtml(page);
    } else if (req.path == "/shareware/glb") {
        res.body = homePageHtml();
    } else if (req.path == "/search") {
        res.body = searchPageHtml(queryValue(req.query, "q"));
    } else {
        return false;
    }
    res.status = 200;
    res.contentType = "text/html; charset=utf-8";
    res.headers.emplace_back("Set-Cookie", "demovisit=1; Path=/; Max-Age=86400");
    res.headers.emplace_back("Cache-Control", "max-age=60");
    return true;
}

} // namespace websim
