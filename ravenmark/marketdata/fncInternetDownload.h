#pragma once
// The end-of-day download: the day's quote of every ticker of the chosen markets,
// fetched from the delayed CSV quote service in requests of up to 200 symbols and
// written into the daily quote file in the data folder, which the quote-file load
// then turns into Detail rows.
//
// The rules that need no window (market boxes, region, request forms, batches, the
// London answer clean-up, the trading date) are plain functions here; the download
// itself takes everything it works on as arguments, so tests run it against a real
// database and a loopback service.
#include "platform/Transfer.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

namespace plat { class Database; }

namespace rk {

// The eleven market boxes of the download window, in the order of Config\Download.
enum MarketBox {
    boxNYSE, boxNASDAQ, boxAmex, boxSP500, boxOTC, boxMutualFunds,
    boxASX, boxCDNX, boxToronto, boxLondon, boxNZ,
    kMarketBoxCount
};
using MarketBoxes = std::array<bool, kMarketBoxCount>;

// QuoteRegion group of a box: 'A' U.S. and Canada, 'B' London, 'C' Australasia.
char MarketGroup(int box);

// Sets one box as the user would: turning a box on turns off every box of the other
// two groups; its own group keeps its state.
void SetMarketBox(MarketBoxes& boxes, int box, bool on);

// Config\Download: eleven characters, "1" for a box that is on.
QString MarketChoiceText(const MarketBoxes& boxes);
// The boxes a stored Config\Download gives: its "1" positions turned on one after
// another in position order under the group rule (so "1" at NYSE, ASX and Toronto
// gives Toronto alone). A missing or short value leaves the rest off.
MarketBoxes MarketChoiceFromText(const QString& text);
bool AnyMarket(const MarketBoxes& boxes);

enum class QuoteRegion { USCanada, London, Australasia };
// London when its box is on, else Australasia when ASX or NZ is on, else U.S.
QuoteRegion RegionOf(const MarketBoxes& boxes);
// services.ini key of the region's service (QuoteUS, QuoteUK, QuoteAU).
QString RegionServiceKey(QuoteRegion r);
QString RegionProbeSymbol(QuoteRegion r);       // ^DJI, UKX.L, ^AORD
QString RegionQueryTail(QuoteRegion r);         // the text after the symbol list
QString RegionFileExtension(QuoteRegion r);     // ".txt" or ".lon"

// The symbol selection of the checked boxes (fixed clauses only).
QString SymbolQuery(const MarketBoxes& boxes);

// A ticker as the service is asked for it: A.BHP goes as BHP.AX, an OTC ticker
// with ".OB" appended, every other ticker as stored.
QString RequestSymbol(const QString& ticker, const QString& marketSymbol);

// Number of symbols / 200, halves to the even neighbour (450 -> 2, 500 -> 2, 700 -> 4);
// at most 32767.
short BatchCount(int symbols);
constexpr int kSymbolsPerRequest = 200;
// The request lists: up to 200 symbols each, in order.
QList<QStringList> RequestBatches(const QStringList& requestSymbols);

// The request address: base + "/d/quotes.csv?s=" + symbols joined by "+" + tail.
QString QuoteRequestUrl(const QString& base, const QStringList& symbols, QuoteRegion r);

// Every ".OB" removed, wherever it stands.
QString RemoveOtcSuffix(QString answer);
// The London answer as it goes into the file: a header line holding "SYMBOL" in
// double quotes dropped, anything from the first "=" dropped, every line ended by
// CR LF; an unended last piece is kept only when it holds a whole quote line (nine
// fields), so the page's trailer never reaches the file and the last quote is never
// lost. Empty when nothing is left.
QString CleanLondonAnswer(QString answer);

// The trading date of a probe answer: U.S. and Australasia read the date field
// (between the second and third comma, quotes removed) month first, London day
// first; a London answer holding " BST" or " GMT" is `today`. nullopt when the
// field does not read as a date.
std::optional<QDate> TradingDate(const QString& probeAnswer, QuoteRegion r, const QDate& today);
// yyyymmdd
QString QuoteFileStem(const QDate& day);
// "09 Jun 2000" (English month names, whatever the locale).
QString TradingDateText(const QDate& day);

// Shared values of the download (the status window's progress and its start mark).
inline short gBatchCount = 0;
inline short gDownloadStarted = 0;

// Waits of the download, replaceable so tests never wait on the clock.
struct DownloadTiming {
    int startDelayMs = 1000;   // from the status window's showing to the download's start
    int attempts = 4;          // tries of one request before the run stops
    // The pause before try `attempt` (2, 3, ...) of a request. Returns false when
    // the run should stop instead (a cancel came during the pause).
    std::function<bool(int attempt)> pause;
};
DownloadTiming& downloadTiming();
void SetDownloadTimingForTesting(const DownloadTiming& t);   // a default-constructed value restores the defaults
// The default pause: 2 s, 4 s, 8 s ... with the window system live, cut short by a cancel.
bool DefaultRetryPause(int attempt);

enum class DownloadOutcome {
    Complete,        // every request answered and written; the load may follow
    Cancelled,       // cancel requested (status window Cancel, download window Close)
    Declined,        // the confirmation answered No
    NoConnection,    // the probe got no answer after its retries
    RequestFailed,   // a symbol request got no answer after its retries
    UnreadableDate,  // the probe's date field is not a date
    FileFailed,      // the daily quote file could not be written
    DatabaseFailed,  // the symbols of the chosen markets could not be read
};

struct DownloadResult {
    DownloadOutcome outcome = DownloadOutcome::Cancelled;
    QString filePath;     // the daily quote file (empty before the date was known)
    int symbols = 0;      // rows of the selection
    int requests = 0;     // symbol requests answered and written
};

struct DownloadJob {
    plat::Database* db = nullptr;
    QString dataPath;          // ending in "/"
    QString serviceUrl;        // base of the region's service, no trailing "/"
    MarketBoxes boxes{};
    bool askConfirmation = true;
    plat::Transfer* inet = nullptr;
    std::function<void(int value, int max)> progress;   // the status window's bar
    std::function<void(const QString&)> busyText;       // panel 2 of the main window
};

// Runs one download. Messages go through plat::msgBox (title the application name,
// "Download" for the question). Sets gQuoteFileStem once the trading date is known;
// reads gCancelRequested after each request, each row and each pause.
DownloadResult DownloadEndOfDayQuotes(const DownloadJob& job);

// One GET of `url` through `inet`, yielding to the window system while it runs.
// Starts from an empty answer; nullopt when the request failed, timed out, was
// cancelled or was answered with anything but 200, and then `cause` (when given)
// says why in a few plain words, as the transfer words it ("host not found",
// "connection refused", "timed out", "file not found on the server" ...). The body
// is read as Latin-1.
std::optional<QString> HttpGetText(plat::Transfer& inet, const QString& url, QString* cause = nullptr);

// A failure message of the download with its cause after a blank line: "The
// transfer failed: <cause>." (the message alone when the cause is empty).
QString DownloadFailureText(const QString& message, const QString& cause);

// Messages of the download and load.
inline const char* kNoServerMessage = "Unable to establish a connection to the server.  Try again later.";
inline const char* kRequestFailedMessage =
    "No internet connection or problems with server connection.  Unable to download.  "
    "Establish internet connection and retry download.";

} // namespace rk
