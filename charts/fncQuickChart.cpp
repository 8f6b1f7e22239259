/*
 * Supplies the chart window's logic that needs no widgets: the index and period tables, the
 * request address built from the boxes' text, the image address read back out of the service's
 * page, the watched symbols filtered for the symbol box, and the failure texts. The window builds
 * a request with QuickChartRequest, checks the returned page with PageHasChart, picks the image
 * with ImageAddress and checks it with IsImageAddress before fetching it. The tables are
 * function-local statics built on first use and handed out by reference. IndexCaptions and
 * IndexCodes are parallel lists matched by position.
 */
#include "charts/fncQuickChart.h"
#include "platform/Install.h"
#include "platform/Database.h"
#include "platform/WaitingOpen.h"
#include <QUrl>

namespace charts {

const QStringList& IndexCaptions()
{
    static const QStringList captions = {
        "Dow Jones Industrial Average (DJIA)",
        "Dow Jones Transportation Average (DJTA)",
        "Dow Jones Utilities Average (DJUA)",
        "CBOE Nasdaq 100 Index (NDX)",
        "NASDAQ Composite (NASDAQ)",
        "NYSE Composite Index (NYA)",
        "S&P 500 (SP500)",
        "AMEX S&P Midcap 400 Index (MID)",
        "S&P 100 Index (OEX)",
        "Nasdaq Computer Index (IXCO)",
        "PSE Technology Index (PSE)",
        "AMEX Interactive Week Internet Index (IIX)",
        "AMEX Morgan Stanley High Tech Index (MSH)",
        "PHLX Semiconductor Index (SOX)",
        "AMEX Major Market Index (XMI)",
        "PSE Wilshire Small Cap Index (WSX)",
        "PHLX Gold Silver Index (XAU)",
        "AMEX Oil Index (XOI)",
        "Russell 2000 Index (RUT)",
        "30 Year Treasure Bond (TYX)",
    };
    return captions;
}

const QStringList& IndexCodes()
{
    static const QStringList codes = {"DJIA", "DJTA", "DJUA", "NDX", "NASDAQ", "NYA", "SP500",
                                      "MID",  "OEX",  "IXCO", "PSE", "IIX",    "MSH", "SOX",
                                      "XMI",  "WSX",  "XAU",  "XOI", "RUT",    "TYX"};
    return codes;
}

namespace {
struct PeriodEntry { const char* caption; int code; };
// Each row's position is its row in the period box; the codes do not follow position order (10 day
// sends 18, YTD sends 19), so a position must always be turned into a code through this table.
// Position kDefaultPeriod (9) is "1 year", code 8.
constexpr PeriodEntry kPeriods[15] = {
    {"1 day", 1},    {"2 day", 2},    {"5 day", 3},    {"10 day", 18},  {"1 month", 4},
    {"2 month", 5},  {"3 month", 6},  {"6 month", 7},  {"YTD", 19},     {"1 year", 8},
    {"2 year", 9},   {"3 year", 10},  {"4 year", 11},  {"5 year", 12},  {"All Data", 13},
};
} // namespace

const QStringList& PeriodCaptions()
{
    static const QStringList captions = [] {
        QStringList l;
        for (const auto& p : kPeriods) l << QString::fromLatin1(p.caption);
        return l;
    }();
    return captions;
}

int PeriodTimeCode(int position)
{
    // An out-of-range position such as -1 or 15 falls back to the "1 year" code, 8.
    if (position < 0 || position >= 15) return kPeriods[kDefaultPeriod].code;
    return kPeriods[position].code;
}

int PeriodTimeCodeFor(const QString& text)
{
    // simplified trims the ends and collapses inner runs of blanks, so " 1   YEAR " matches "1
    // year" and gives 8.
    const QString t = text.simplified();
    for (const auto& p : kPeriods)
        if (t.compare(QLatin1String(p.caption), Qt::CaseInsensitive) == 0) return p.code;
    return kPeriods[kDefaultPeriod].code;
}

QString ChartCode(const QString& symbolText, const QString& indexText)
{
    QString code = symbolText;
    if (!indexText.isEmpty()) {
        const QStringList& captions = IndexCaptions();
        for (int i = 0; i < captions.size(); ++i) {
            // A substring match in list order, so the first caption that contains the text wins:
            // "S&P" finds "S&P 500 (SP500)" before "AMEX S&P Midcap 400 Index (MID)" and sends
            // SP500, replacing whatever the symbol box held.
            if (captions[i].contains(indexText, Qt::CaseSensitive)) {
                code = IndexCodes()[i];
                break;
            }
        }
    }
    const qsizetype point = code.indexOf('.');
    // Only the text before the first point is kept, so "RY.TO" becomes "CA:RY".
    if (point >= 0) code = "CA:" + code.left(point);
    return code;
}

QString EncodeValue(const QString& value) { return plat::serviceAddressValue(value); }

QString QuickChartRequest(const QString& base, const QString& symbolText, const QString& indexText,
                          int timeCode)
{
    return base + "/quickchart/quickchart.asp?symb=" + EncodeValue(ChartCode(symbolText, indexText))
           + "&sid=0&o_symb=" + EncodeValue(symbolText) + "&freq=1&time=" + QString::number(timeCode);
}

bool PageHasChart(const QString& page) { return page.contains(QLatin1String(kChartPath)); }

QString ImageAddress(const QString& page, const QString& symbolText, bool lightBackground)
{
    const QString chartPath = QLatin1String(kChartPath);
    // 1. Near the image of this symbol when the page names it, else the whole page.
    QString work = page;
    const qsizetype at = page.indexOf(chartPath + "?symb=" + symbolText);
    // The search window starts 256 characters before the match so the "http:" in front of it is
    // kept; a match within the first 256 characters, or no match, leaves the whole page. The
    // symbol is matched as typed, not encoded.
    if (at >= 256) work = page.mid(at - 256);
    // 2. From the last "http:" before the chart path.
    const qsizetype path = work.indexOf(chartPath);
    if (path > 0) {
        // The search starts just before the chart path, and the check keeps a "http:" that would
        // overlap the path from being used. Without any "http:" the text stays as it was.
        const qsizetype http = work.lastIndexOf(QLatin1String("http:"), path - 1);
        if (http >= 0 && http + 5 <= path) work = work.mid(http);
    }
    // 3. Up to the first blank.
    const qsizetype blank = work.indexOf(' ');
    if (blank >= 0) work.truncate(blank);
    // 4. The style asked for.
    const qsizetype style = work.indexOf(QLatin1String("style="));
    // Nine characters cover "style=" and three digits; near the end fewer remain, so "…style=38"
    // at the very end still becomes "…style=320" without reaching past the text.
    if (style >= 0) work.replace(style, qMin<qsizetype>(9, work.size() - style), lightBackground ? "style=320" : "style=380");
    return work;
}

bool IsImageAddress(const QString& address)
{
    // A relative address has no scheme, and text that StrictMode rejects is invalid, so both are
    // refused here before any fetch.
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().isEmpty();
}

bool OffersSymbol(const QString& symbol)
{
    return !symbol.startsWith(QLatin1String("S.")) && !symbol.startsWith(QLatin1String("A."))
           && !symbol.endsWith(QLatin1String(".L"));
}

QStringList ChartSymbols(const QString& dbPath)
{
    QStringList out;
    try {
        // A file another program holds is waited for with the window's events running.
        auto db = plat::openWaiting(dbPath);
        // A null handle means the file could not be opened, and the list stays empty.
        if (!db) return out;
        plat::RawStatement st(*db, "Select Ticker_symbol from Watch ORDER BY Ticker_Symbol");
        while (st.step()) {
            const QString s = st.text(0);
            if (OffersSymbol(s)) out << s;
        }
    } catch (const std::exception&) {
        // Rows read before the failure are dropped too, so callers see either the full list or
        // none.
        out.clear();   // no list; indices and typed symbols still work
    }
    return out;
}

QString ServiceHost(const QString& base)
{
    const QUrl url(base);
    // An address without a scheme parses with no host and is returned as it stands.
    if (url.host().isEmpty()) return base;
    return url.port() > 0 ? url.host() + ":" + QString::number(url.port()) : url.host();
}

namespace {
QString failureText(const QString& what, const QString& host)
{
    return "Unable to get chart for " + what + ". These charts are from " + host
           + " and you must be online to retrieve them. You may want to check " + host
           + " directly through a web browser to see if the problem is there.";
}
} // namespace

QString SymbolFailureMessage(const QString& symbolText, const QString& host)
{
    return failureText(symbolText, host)
           + "\r\n\r\nTo get historical charts from your local database, select Local Database from the "
             "'Historical charts source' on the Charts menu.";
}

QString IndexFailureMessage(const QString& indexText, const QString& host) { return failureText(indexText, host); }

QString NoAddressMessage(const QString& key) { return plat::noServiceAddressText(key); }

} // namespace charts
