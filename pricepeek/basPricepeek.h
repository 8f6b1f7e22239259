#pragma once
// Pricepeek's work that needs no window: the quote sources listed from the broker
// files, the source a handed-over symbol suits, the delayed quote requests, and the
// reading of the delayed answers and of the broker's one-quote record into the
// eleven texts of the quote panel.
#include <QString>
#include <QStringList>

namespace pricepeek {

// ---- Quote sources ---------------------------------------------------------------

struct SourceList {
    QStringList names;     // display names, sorted (not trimmed)
    QStringList files;     // the broker file of the name at the same index
    QStringList skipped;   // files left out: unreadable or shorter than 25 lines
    QString quoteType;     // Config\QuoteType after the build (the default found, if any)
    bool defaultFound = false;   // quoteType was empty and a file marked "SRVD" set it
};

// Every "*.cfg" of `folder` (ending in "/") in name order, except names holding a
// "2": line 11 after its first "|" (all of it without one) is the display name; with
// `quoteType` empty the first file whose line 11 holds "SRVD" becomes the default.
SourceList BuildSourceList(const QString& folder, const QString& quoteType);

// Sorts the first `count` names ascending by their Windows-1252 bytes, carrying each
// file along with its name; equal names are never exchanged.
void SortSources(QStringList& names, QStringList& files, int count);

// <0, 0, >0 as a before, equal to, after b, by Windows-1252 bytes.
int CompareCp1252(const QString& a, const QString& b);
// Text as the system's single-byte code page reads it.
QString FromCp1252(const QByteArray& bytes);

// Line 11 of a broker file after its first "|", trimmed; empty when the file cannot
// be read.
QString SourceTextOf(const QString& folder, const QString& file);

// The hand-off's choice of source: the source text a symbol calls for, or empty
// when the symbol leaves the source as it is. Case-sensitive; a later rule wins.
QString HandOffSource(const QString& symbol);

inline const QString kSourceUK = QStringLiteral("Yahoo U.K. (LSE Delayed - No Membership or Account Required)");
inline const QString kSourceCanada = QStringLiteral("Yahoo Canada (Delayed - No Membership or Account Required)");
inline const QString kSourceComSec = QStringLiteral("Commonwealth Securities (ASX Realtime - Account Holders)");

// ---- Delayed quotes --------------------------------------------------------------

enum class Region { None, US, Canada, UK };

// "U.S.", "Canada", "U.K." tested in this order, each present one overriding.
Region RegionOf(const QString& sourceText);
// services.ini key of the region's service: "QuoteUS", "QuoteCA", "QuoteUK".
QString ServiceKey(Region r);
// The symbol as it goes into a query: every byte but letters, digits and . - _ ~ ^
// percent-encoded.
QString EncodedSymbol(const QString& symbol);
// The request: the base address (scheme, host, port, optional path) with the
// region's path and query.
QString QuoteAddress(Region r, const QString& base, const QString& symbol);
// host[:port] of a base address, for messages.
QString HostOf(const QString& base);

// ---- The quote panel -------------------------------------------------------------

struct QuotePanel {
    QString time, last, change, changePercent, open, bid, ask, volume, high, low, ticks;
    bool changeRed = false;
    bool percentRed = false;
    void clear() { *this = QuotePanel{}; }
};

// The leading number of a text: blanks skipped, read up to the first character that
// cannot continue a number; no number reads 0.
double LeadingNumber(const QString& text);
// The "Percent" form: 0.0123 gives "1.23%".
QString PercentText(double fraction);

// The U.S. and Canadian answer line; labels the answer does not reach keep their text.
void ParseUsAnswer(QuotePanel& p, const QString& answer);
// The U.K. answer; prices are shown times 100.
void ParseUkAnswer(QuotePanel& p, const QString& answer);
// The broker's one-quote record ("sym|time|last|change|percent|volume|bid|ask|high|low|open|ticks").
void ShowHeldQuote(QuotePanel& p, const QString& record);

} // namespace pricepeek
