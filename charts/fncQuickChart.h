#pragma once
// What the chart viewer computes without its window: the index and period tables,
// the quick-chart request, the image address read out of the service's page, the
// watched symbols offered in the symbol box, and the failure messages.
#include <QString>
#include <QStringList>
#include <memory>

namespace plat { class Database; }

namespace charts {

// The 20 index captions of the index box and their quick-chart codes, in list order.
const QStringList& IndexCaptions();
const QStringList& IndexCodes();

// The 15 periods of the period box (captions) and their time codes, in list order.
const QStringList& PeriodCaptions();
int PeriodTimeCode(int position);
// The period selected at load: "1 year".
constexpr int kDefaultPeriod = 9;
// The time code for the period box's text: the entry of that caption (blanks and
// case aside); a text that names no entry sends the "1 year" code.
int PeriodTimeCodeFor(const QString& text);

// The chart code of a request: the symbol box's text; when the index box holds text,
// the code of the first caption that contains it (case-sensitive), unchanged when
// none does. A code with a point is sent as "CA:" and the part before it (RY.TO
// goes out as CA:RY).
QString ChartCode(const QString& symbolText, const QString& indexText);

// A value as it goes into a path or query: percent-encoded except letters, digits
// and . - _ ~ : ^ (so "&" or "/" in a symbol cannot change the address).
QString EncodeValue(const QString& value);

// The request: the service's base address followed by
// "/quickchart/quickchart.asp?symb=CODE&sid=0&o_symb=SYMBOL&freq=1&time=T".
QString QuickChartRequest(const QString& base, const QString& symbolText, const QString& indexText,
                          int timeCode);

// The path of the chart image that a page must hold for a chart to be there.
inline constexpr const char* kChartPath = "/quickchart/chart.asp";
bool PageHasChart(const QString& page);

// The chart image's address read out of a page that holds the chart path (see
// PageHasChart): the text from the last "http:" before the chart path up to the
// first blank, looked for near "/quickchart/chart.asp?symb=" and the symbol when the
// page has that, else in the whole page; its style (the three characters after the
// first "style=") set to 320 for a light background or 380 for the dark one.
QString ImageAddress(const QString& page, const QString& symbolText, bool lightBackground);

// True for an address the viewer fetches an image from: an absolute http or https
// address with a host.
bool IsImageAddress(const QString& address);

// Watched symbols the symbol box offers: not the system rows ("S."), not the ASX
// symbols ("A.") and not London's (".L"); case-sensitive.
bool OffersSymbol(const QString& symbol);
// The watched symbols of the database at `dbPath` that the symbol box offers, in
// ascending order; empty when the database cannot be opened or read. The database
// is open only during the call.
QStringList ChartSymbols(const QString& dbPath);

// host[:port] of the service's configured address (the address itself when it has
// no scheme).
QString ServiceHost(const QString& base);

// The failure messages of a symbol's and of an index's chart.
QString SymbolFailureMessage(const QString& symbolText, const QString& host);
QString IndexFailureMessage(const QString& indexText, const QString& host);
// The message in place of a request when services.ini names no address for `key`.
QString NoAddressMessage(const QString& key);

} // namespace charts
