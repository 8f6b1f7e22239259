#pragma once
// The demo market behind every answer of quote-sim: the delayed quote lines of the
// polls and of the end-of-day download, the quick quotes of the three regions, the
// broker pages, the quick charts and the options page all read a symbol's price
// here, so that they tell one story. A symbol has one price at each moment (a
// minute of the local clock), and its past is the demo's daily history.
//
// The price path. Each symbol (or index) has a level of its own; its daily closes
// wander around that level from weekday to weekday, the same on every machine and
// in every run (a weighted sum of the last years' made-up daily moves, so that any
// day's close is found without walking from a fixed start). The market trades on
// weekdays around the clock, so a demo started at any hour sees prices move: a day
// opens at 00:00 near the close before it, moves every minute (by at least a tick,
// but for the minutes at its high, its low and its close), touches its high and
// its low once each and closes at 23:59 at its close. On Saturday and Sunday the
// market is shut: every quote is the Friday's last.
//
// Units: a London symbol (".L") is priced in pence, as the London delayed quotes
// give it; the London quick quote, which answers in pounds, divides by 100.
//
// What the market knows: the headline indices, the demo's own symbols (its seeded
// watches, its market of made-up companies DM001 to DM400, and NOOPT, a company
// without options), and every symbol that the demo's database lists in its Symbol
// or Watch table (the loaded market lists, the user's own additions). For any other
// symbol the services answer as the real ones do for an unknown symbol.
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quotesim {

struct CivilDay {
    int year = 0, month = 0, day = 0;   // month and day from 1
    bool operator==(const CivilDay&) const = default;
};

// 1 (Monday) to 7 (Sunday).
int dayOfWeek(const CivilDay& d);
// The day `n` days after (before, for a negative n) `d`.
CivilDay addDays(const CivilDay& d, long n);
// The weekday itself, or the Friday before a Saturday or Sunday.
CivilDay lastWeekday(const CivilDay& d);
// The weekday before `d` (a Monday's is the Friday before it).
CivilDay previousWeekday(const CivilDay& d);

// The name under which the market prices a symbol, whatever form a service was asked
// for it in: upper case; an ASX symbol as "BHP.AX" (also when asked for as "A.BHP"); an
// OTC symbol without its ".OB"; an index under its history symbol (WatchHistory), its
// request and reply symbols and the quick chart's codes (DJIA, NASDAQ, SP500) naming
// the same index.
std::string marketKey(const std::string& requested);
// True when the key is one of the market's indices.
bool isIndexKey(const std::string& key);

// The quote of one symbol at one moment.
struct MarketQuote {
    std::string key;            // marketKey of the symbol asked for
    bool index = false;
    CivilDay day;               // the trading day
    int hour = 0, minute = 0;   // the time of the last trade (a Friday's 23:59 at the weekend)
    double previousClose = 0, open = 0, high = 0, low = 0, last = 0;
    long long volume = 0;       // the day's so far (0 for an index)
    double change() const { return last - previousClose; }
};

// One day's quote, as the day closed.
struct DailyQuote {
    CivilDay day;
    double open = 0, high = 0, low = 0, close = 0;
    long long volume = 0;
};

// The quote of a symbol at the moment `at` (local time; only its date, hour and
// minute count), whether or not the market knows the symbol.
MarketQuote quoteAt(const std::string& symbol, const std::tm& at);

// The daily quotes of the weekdays from `first` to `last`, oldest first.
std::vector<DailyQuote> dailyQuotes(const std::string& symbol, const CivilDay& first, const CivilDay& last);

// The prices of a weekday minute by minute (a price for each minute 0 .. upToMinute,
// at most 1439).
std::vector<double> intradayPrices(const std::string& symbol, const CivilDay& day, int upToMinute);

class DemoMarket {
public:
    DemoMarket();   // the demo's own symbols and the indices; the system's local clock

    // Also knows what the Symbol and Watch tables of this database list (read at each
    // question, so that symbols the demo adds are known at once).
    void setDatabase(std::string path);
    // The clock of "now" (tests fix it).
    void setClock(std::function<std::tm()> now);
    std::tm now() const;

    bool knows(const std::string& symbol) const;
    // The quote at `at`, or now; nothing for a symbol the market does not know.
    std::optional<MarketQuote> quote(const std::string& symbol, const std::tm& at) const;
    std::optional<MarketQuote> quote(const std::string& symbol) const { return quote(symbol, now()); }

private:
    bool listedInDatabase(const std::string& key, const std::string& asked) const;
    std::string database_;
    std::function<std::tm()> now_;
};

// The demo's seeded watches: a few symbols of each region, with made-up companies.
struct DemoSymbol {
    const char* symbol;    // as the database holds it
    const char* company;
    const char* market;
    const char* index;
    const char* quoted;    // as the polls ask the quote service for it
};
extern const DemoSymbol kDemoSymbols[9];
// The demo's market of made-up companies: DM001 to DM400.
constexpr int kDemoMarketCompanies = 400;

} // namespace quotesim
