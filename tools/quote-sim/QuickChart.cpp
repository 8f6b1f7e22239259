/*
 * Serves the quick-chart page and its PNG from the demo market. handle parses the query. chartPage
 * writes HTML whose img address points back at chart.asp. chartPng resolves a code and symbol
 * through charted, gathers the period's prices with periodPrices and paints them with Qt.
 * priceAxis and the drawing both use axisFont, so the label widths it measures are the widths
 * drawn, and all drawing in chartPng runs under one static mutex.
 */
#include "tools/quote-sim/QuickChart.h"
#include "tools/quote-sim/QuoteText.h"
#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace quotesim {

namespace {

// Splits a query on '&' into percent-decoded names and values. A piece without '=' maps to an
// empty value, empty pieces as in "a&&b" are skipped, and a repeated name keeps its last value.
// The loop runs while pos <= size so the piece after the last '&' is read; "symb=IBM&time=3" gives
// symb IBM and time 3.
std::map<std::string, std::string> queryOf(const std::string& query)
{
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while (pos <= query.size()) {
        const size_t amp = query.find('&', pos);
        const std::string pair = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        const size_t eq = pair.find('=');
        if (!pair.empty())
            out[loopback::percentDecoded(pair.substr(0, eq), true)] =
                eq == std::string::npos ? std::string() : loopback::percentDecoded(pair.substr(eq + 1), true);
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return out;
}

// A value as it stands in the image address: letters, digits and . - _ ~ : ^ as
// they are, anything else percent-encoded (so the address holds no blank).
std::string encoded(const std::string& s)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // ':' and '^' stay literal so codes such as "CA:XYZ" or "^DJI" read unchanged in the
        // address; a blank (0x20) becomes "%20" from its two hex nibbles.
        if (std::isalnum(c) || std::strchr(".-_~:^", c)) out += char(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Escapes the four characters that would break HTML text or a double-quoted attribute; a single
// quote passes through as it is.
std::string htmlText(const std::string& s)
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

// The codes are not in period order (18 is 10 days, 19 year to date). Any unknown code is
// captioned "1 year", including the 0 that atoi gives for an empty or non-numeric time, and that
// is also the period periodPrices draws for it.
const char* periodName(int time)
{
    switch (time) {
    case 1: return "1 day";
    case 2: return "2 days";
    case 3: return "5 days";
    case 18: return "10 days";
    case 4: return "1 month";
    case 5: return "2 months";
    case 6: return "3 months";
    case 7: return "6 months";
    case 19: return "year to date";
    case 8: return "1 year";
    case 9: return "2 years";
    case 10: return "3 years";
    case 11: return "4 years";
    case 12: return "5 years";
    case 13: return "all data";
    default: return "1 year";
    }
}

// The service's index codes and the market's names of them: the three the polls
// quote under their history symbols, the others under "^" and the code.
std::optional<std::string> indexOfCode(const std::string& code)
{
    // The first three codes return their history symbols before the loop, so only the other
    // seventeen reach the "^" form.
    static const char* const kCodes[] = {"DJIA", "DJTA", "DJUA", "NDX", "NASDAQ", "NYA", "SP500",
                                         "MID",  "OEX",  "IXCO", "PSE", "IIX",    "MSH", "SOX",
                                         "XMI",  "WSX",  "XAU",  "XOI", "RUT",    "TYX"};
    if (code == "DJIA") return std::string("^DJI");
    if (code == "NASDAQ") return std::string("^IXIC");
    if (code == "SP500") return std::string("^SPX");
    for (const char* c : kCodes)
        if (code == c) return "^" + code;
    return std::nullopt;
}

// What a chart is captioned with: the index code, or the symbol.
std::string shownName(const std::string& code, const std::string& symbol)
{
    // An index is captioned by its code even when o_symb is given; anything else by the symbol, or
    // by the code when no symbol came.
    return indexOfCode(code) || symbol.empty() ? code : symbol;
}

// The weekday `n` weekdays before `day`.
CivilDay weekdaysBefore(CivilDay day, int n)
{
    // With n 0 the day comes back as given, so today's prices are read for q.day itself.
    for (int i = 0; i < n; ++i) day = previousWeekday(day);
    return day;
}

// The prices a chart of the period shows, oldest first, ending at the quote's last:
// minute prices for the periods of days, daily closes for the longer ones.
std::vector<double> periodPrices(const std::string& key, int timeCode, const MarketQuote& q)
{
    std::vector<double> out;
    int days = 0, step = 0;
    switch (timeCode) {
    // Periods of days: how many weekdays to cover and how many intraday prices to skip between
    // points; code 3 takes every 30th price of each of five weekdays.
    case 1: days = 1, step = 5; break;
    case 2: days = 2, step = 10; break;
    case 3: days = 5, step = 30; break;
    case 18: days = 10, step = 60; break;
    default: break;
    }
    // The quote's minute of the day bounds today's series, so the chart stops at the moment of the
    // quote.
    const int minute = q.hour * 60 + q.minute;
    if (days > 0) {
        // d counts down so the oldest day comes first; earlier days run to minute 1439, their
        // whole day.
        for (int d = days - 1; d >= 0; --d) {
            const CivilDay day = weekdaysBefore(q.day, d);
            const std::vector<double> prices = intradayPrices(key, day, d == 0 ? minute : 1439);
            for (size_t m = 0; m < prices.size(); m += size_t(step)) out.push_back(prices[m]);
        }
        // The quote's last is appended so the line ends exactly at the price the polls give now,
        // whatever the sampling step skipped.
        out.push_back(q.last);
        return out;
    }
    // Longer periods count trading days including today: 21 for a month, 252 for a year, which is
    // also the default for code 8 and unknown codes.
    int count = 252;
    switch (timeCode) {
    case 4: count = 21; break;
    case 5: count = 42; break;
    case 6: count = 63; break;
    case 7: count = 126; break;
    case 9: count = 504; break;
    case 10: count = 756; break;
    case 11: count = 1008; break;
    case 12: count = 1260; break;
    case 13: count = 2520; break;
    case 19: {
        count = 1;
        // Year to date is today plus each earlier weekday of the same year; on the year's first
        // weekday count stays 1.
        for (CivilDay d = previousWeekday(q.day); d.year == q.day.year; d = previousWeekday(d)) ++count;
        break;
    }
    default: break;
    }
    // count-1 daily closes run from count-1 weekdays back up to the previous weekday, then today's
    // last follows. Code 4 gives 20 closes plus the last, 21 points; with count 1 only the last
    // remains and the chart has one point.
    if (count > 1)
        for (const DailyQuote& d : dailyQuotes(key, weekdaysBefore(q.day, count - 1), previousWeekday(q.day)))
            out.push_back(d.close);
    out.push_back(q.last);
    return out;
}

} // namespace

// Keeps a reference, so the market must outlive the service.
QuickChartService::QuickChartService(const DemoMarket& market) : market_(market) {}

std::optional<std::string> QuickChartService::charted(const std::string& code, const std::string& symbol) const
{
    // Index codes resolve without asking the market whether it knows them.
    if (auto index = indexOfCode(code)) return index;
    // A given symbol decides alone: an unknown symbol yields nothing even when the code would be
    // known.
    if (!symbol.empty()) return market_.knows(symbol) ? std::optional<std::string>(marketKey(symbol)) : std::nullopt;
    // "CA:" and a stem tries the exchange suffixes in this order and takes the first the market
    // knows; "CA:" with no stem falls through to the plain lookup.
    if (code.rfind("CA:", 0) == 0 && code.size() > 3) {
        for (const char* exchange : {".TO", ".V", ".M"})
            if (market_.knows(code.substr(3) + exchange)) return marketKey(code.substr(3) + exchange);
        return std::nullopt;
    }
    if (market_.knows(code)) return marketKey(code);
    return std::nullopt;
}

std::string QuickChartService::chartPage(const std::string& host, const std::string& code, const std::string& symbol,
                                         const std::string& time) const
{
    std::string page = "<html>\n<head><title>Quick chart: " + htmlText(code) + "</title></head>\n"
                       "<body bgcolor=#ffffff>\n<h3>Quick chart</h3>\n";
    // An empty code gives the no-chart page even when a symbol is given.
    const std::optional<std::string> key = code.empty() ? std::nullopt : charted(code, symbol);
    if (!key) {
        page += "<p>No chart is available for that symbol.</p>\n</body>\n</html>\n";
        return page;
    }
    const MarketQuote q = quoteAt(*key, market_.now());
    // The image address carries the symbol, or the code when none came; chart.asp reads it back as
    // symb.
    const std::string named = symbol.empty() ? code : symbol;
    page += "<p>" + htmlText(shownName(code, symbol)) + ", " + periodName(std::atoi(time.c_str())) + "</p>\n";
    page += "<p>Last " + text::money(q.last) + " at " + text::time12(q.hour, q.minute) + " "
            + text::monthFirst(q.day) + "</p>\n";
    // The address is unquoted and ends at a blank, so every value goes through encoded; style 380
    // always asks for the dark image.
    page += "<p><img src=http://" + host + "/quickchart/chart.asp?symb=" + encoded(named) + "&code=" + encoded(code)
            + "&time=" + encoded(time) + "&style=380 width=600 height=360 alt=\"chart\"></p>\n";
    page += "<p>Made-up prices of the demo service.</p>\n</body>\n</html>\n";
    return page;
}

namespace {
// The same font measures the labels in priceAxis and writes them in chartPng, so measured and
// drawn widths agree.
QFont axisFont()
{
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    return font;
}
} // namespace

PriceAxis priceAxis(double lo, double hi)
{
    // The plot starts where the widest value leaves it room, never nearer the edge than
    // the chart's usual margin, so that large values (an index near 12,000) are written
    // whole.
    constexpr int kMinLeft = 56, kGap = 6, kPad = 4;
    PriceAxis a;
    const QFontMetrics metrics(axisFont());
    int widest = 0;
    // Five labels run from hi down to lo in quarters, matching the grid lines drawn top to bottom:
    // lo 100 and hi 200 give 200.00, 175.00, 150.00, 125.00, 100.00.
    for (int i = 0; i <= 4; ++i) {
        const double v = hi - (hi - lo) * i / 4;
        const QString text = QString::number(v, 'f', 2);
        a.labels.push_back(text.toStdString());
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    a.widest = widest;
    // A widest label of 60 px gives left = max(56, 60+4+6) = 70 and labelRoom 64, so labels end 6
    // px before the plot; a widest of 40 keeps the 56 px margin.
    a.left = std::max(kMinLeft, widest + kPad + kGap);
    a.labelRoom = a.left - kGap;
    return a;
}

std::string QuickChartService::chartPng(const std::string& code, const std::string& symbol, int timeCode,
                                        bool light) const
{
    const std::optional<std::string> key = charted(code, symbol);
    // An empty string means nothing to chart, which handle answers with 404.
    if (!key) return {};
    const MarketQuote q = quoteAt(*key, market_.now());
    // periodPrices always ends with the quote's last, so prices[0] below exists.
    const std::vector<double> prices = periodPrices(*key, timeCode, q);

    // Fonts are looked up under one lock: the server draws from several threads.
    static std::mutex drawing;
    std::lock_guard<std::mutex> lock(drawing);

    // The 600 by 360 size matches the width and height the page's img tag names.
    const int w = 600, h = 360, right = 16, top = 40, bottom = 32;
    QImage img(w, h, QImage::Format_RGB32);
    const QColor back = light ? QColor(255, 255, 255) : QColor(16, 20, 32);
    const QColor grid = light ? QColor(210, 210, 210) : QColor(52, 60, 80);
    const QColor ink = light ? QColor(20, 20, 20) : QColor(225, 225, 225);
    const QColor line = light ? QColor(0, 60, 160) : QColor(80, 220, 120);
    img.fill(back);

    const int n = int(prices.size());
    double lo = prices[0], hi = prices[0];
    for (double c : prices) {
        lo = std::min(lo, c);
        hi = std::max(hi, c);
    }
    // A flat series gets a one-unit range, so the y mapping never divides by zero and the five
    // labels still differ.
    if (hi - lo < 1e-9) hi = lo + 1;

    const PriceAxis axis = priceAxis(lo, hi);
    const int left = axis.left;
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = axisFont();
    painter.setFont(font);
    const QRect plot(left, top, w - left - right, h - top - bottom);
    for (int i = 0; i <= 4; ++i) {
        // Grid line i lies at the height of label i, so hi is on the top edge and lo on the
        // bottom.
        const int y = plot.top() + plot.height() * i / 4;
        painter.setPen(grid);
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(ink);
        // Each label is right-aligned in a 16 px box centred on its grid line, within labelRoom.
        painter.drawText(QRect(0, y - 8, axis.labelRoom, 16), Qt::AlignRight | Qt::AlignVCenter,
                         QString::fromStdString(axis.labels[size_t(i)]));
    }
    painter.setPen(grid);
    painter.drawRect(plot);
    QPainterPath path;
    for (int i = 0; i < n; ++i) {
        // x spreads the points evenly across the plot; max(1, n-1) puts a lone point on the left
        // edge instead of dividing by zero.
        const QPointF pt(plot.left() + plot.width() * double(i) / std::max(1, n - 1),
                         plot.bottom() - plot.height() * (prices[size_t(i)] - lo) / (hi - lo));
        if (i == 0) path.moveTo(pt);
        else path.lineTo(pt);
    }
    painter.setPen(QPen(line, 2));
    painter.drawPath(path);
    QFont title = font;
    title.setPixelSize(15);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(ink);
    painter.drawText(QRect(left, 8, w - left - right, 24), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(shownName(code, symbol)) + "  "
                         + QString::fromLatin1(periodName(timeCode)) + "  last "
                         + QString::fromStdString(text::money(q.last)));
    painter.setFont(font);
    painter.drawText(QRect(left, h - bottom + 6, w - left - right, 20), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("demo quick chart"));
    // Painting is ended before the image is encoded, so the PNG holds every stroke.
    painter.end();

    // The PNG is written into memory through a QBuffer and returned as raw bytes.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return std::string(png.constData(), size_t(png.size()));
}

bool QuickChartService::handle(const loopback::HttpRequest& req, loopback::HttpResponse& res) const
{
    if (req.method != "GET") return false;
    if (req.path == "/quickchart/quickchart.asp") {
        // On the page request symb is the code and o_symb the symbol.
        const auto q = queryOf(req.query);
        auto value = [&q](const char* k) {
            const auto it = q.find(k);
            return it == q.end() ? std::string() : it->second;
        };
        std::string host = req.header("Host");
        // A request without Host still gets an absolute image address, on the loopback address.
        if (host.empty()) host = "127.0.0.1";
        res.contentType = "text/html";
        res.body = chartPage(host, value("symb"), value("o_symb"), value("time"));
        return true;
    }
    if (req.path == "/quickchart/chart.asp") {
        const auto q = queryOf(req.query);
        auto value = [&q](const char* k) {
            const auto it = q.find(k);
            return it == q.end() ? std::string() : it->second;
        };
        // On the image request code wins, and a request with only symb charts symb as the code.
        std::string code = value("code");
        if (code.empty()) code = value("symb");
        // Only style "320" is light; 380 and any other value are dark.
        std::string png = chartPng(code, value("symb"), std::atoi(value("time").c_str()), value("style") == "320");
        // An unknown code or symbol is answered here with 404 and true, so no other handler takes
        // the request.
        if (png.empty()) {
            res.status = 404;
            res.contentType = "text/plain";
            res.body = "Not Found";
            return true;
        }
        res.contentType = "image/png";
        res.body = std::move(png);
        return true;
    }
    return false;
}

} // namespace quotesim
