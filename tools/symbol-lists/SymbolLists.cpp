#include "tools/symbol-lists/SymbolLists.h"
#include <string>

namespace symbollists {

namespace {

// Invented words; a company is one of each, so no name stands for a real firm.
const char* const kFirst[] = {
    "Amberly",   "Brightwater", "Cobalt Ridge", "Dunmore",    "Eastvale",  "Fernhollow", "Glenarrow",
    "Harrowgate", "Ironbark",   "Juniper Bay",  "Kestrelmoor", "Larchmont", "Marlowe Vale", "Northwind",
    "Oakhaven",  "Pinecrest",   "Quillon",      "Redfern Hill", "Silverlake", "Thornbury", "Umberfield",
    "Valemont",  "Westbrook",   "Yarrowdale",   "Zephyrine",
};
const char* const kSecond[] = {
    "Holdings", "Industries", "Resources", "Systems",   "Foods",   "Energy",    "Financial",
    "Minerals", "Technologies", "Pharma",  "Logistics", "Textiles", "Media",    "Utilities",
};
const char* const kSuffix[] = {"Inc", "Corp", "Ltd", "Co", "Group"};
constexpr int kFirstCount = sizeof kFirst / sizeof *kFirst;
constexpr int kSecondCount = sizeof kSecond / sizeof *kSecond;
constexpr int kSuffixCount = sizeof kSuffix / sizeof *kSuffix;

// The company of number n in a list's range.
std::string company(int n)
{
    return std::string(kFirst[n % kFirstCount]) + " " + kSecond[(n / kFirstCount + n) % kSecondCount] + " "
           + kSuffix[(n / 7) % kSuffixCount];
}

// A ticker of 3 or 4 letters from a number; distinct numbers give distinct tickers.
std::string ticker(int n)
{
    std::string s;
    int v = n;
    for (int i = 0; i < 3 || v > 0; ++i) {
        s.insert(s.begin(), char('A' + v % 26));
        v /= 26;
    }
    return s;
}

std::string padded(std::string s, size_t width)
{
    if (s.size() > width) s.resize(width);
    s.append(width - s.size(), ' ');
    return s;
}

const std::string kEnd = "\r\n";

// The exchange layout: a preamble, the "Item Name" line, then the name in columns
// 1-41 and the symbol from column 42, with a marker for the market where it has one.
std::string exchangeList(const std::string& title, int first, int count, const char* const markers[], int markerCount,
                         const std::vector<std::pair<std::string, std::string>>& extra = {})
{
    std::string out = "Ravenmark demo symbol list: " + title + kEnd + "Made-up companies for the demonstration" + kEnd + kEnd;
    out += padded("Item Name", 41) + "Symbol  Type" + kEnd;
    for (int i = 0; i < count; ++i) {
        const int n = first + i;
        const std::string marker = markerCount ? markers[i % markerCount] : "";
        out += padded(company(n), 41) + ticker(n) + marker + " Common" + kEnd;
    }
    for (const auto& [name, symbol] : extra) out += padded(name, 41) + symbol + " Common" + kEnd;
    return out;
}

} // namespace

std::vector<std::pair<std::string, std::string>> demoLists()
{
    std::vector<std::pair<std::string, std::string>> lists;
    const char* const none[] = {""};
    const char* const toronto[] = {"%"};
    const char* const cdnx[] = {"@", "&", ""};   // Montreal, Vancouver, and a few without a market
    const char* const london[] = {"!"};
    // Windows-1252: e-acute 0xE9, e-grave 0xE8, u-circumflex 0xFB.
    lists.emplace_back("nyse.lst", exchangeList("NYSE", 1000, 60, none, 1));
    lists.emplace_back("nasdaq.lst", exchangeList("NASDAQ", 2000, 60, none, 1));
    lists.emplace_back("amex.lst", exchangeList("AMEX", 3000, 30, none, 1));

    std::string otc;
    for (int i = 0; i < 30; ++i) {
        const int n = 4000 + i;
        // The name runs to the end of the line, commas and all.
        otc += ticker(n) + "," + company(n) + (i % 3 == 0 ? ", Class A" : "") + kEnd;
    }
    lists.emplace_back("otc.lst", otc);

    std::string asx;
    for (int i = 0; i < 30; ++i) {
        const int n = 5000 + i;
        asx += "<tr><td>" + company(n) + "</td><td>" + ticker(n) + "</td><td>Ordinary</td></tr>" + kEnd;
    }
    lists.emplace_back("asx.lst", asx);

    std::string nz;
    for (int i = 0; i < 20; ++i) {
        const int n = 6000 + i;
        nz += ticker(n) + " " + company(n) + kEnd;
    }
    lists.emplace_back("nz.lst", nz);

    lists.emplace_back("toronto.lst", exchangeList("Toronto", 7000, 30, toronto, 1,
                                                  {{"Caf\xE9 Lumi\xE8re Holdings Ltd", "CLH%"}}));
    lists.emplace_back("cdnx.lst", exchangeList("CDNX", 8000, 30, cdnx, 3, {{"Br\xFBl\xE9 Mining Ltd", "BRU&"}}));
    lists.emplace_back("london.lst", exchangeList("London", 9000, 30, london, 1));

    // S&P members: some NYSE and NASDAQ companies and three that no list holds. The
    // columns before 27 hold the sector.
    const char* const sectors[] = {"Industrials", "Financials", "Health Care", "Energy", "Materials"};
    std::string sp;
    int k = 0;
    for (int n : {1000, 1003, 1007, 1012, 1020, 1031, 1044, 2001, 2005, 2010, 2022, 2040, 10001, 10002, 10003})
        sp += padded(sectors[k++ % 5], 26) + ticker(n) + " 0.25" + kEnd;
    lists.emplace_back("sp500.lst", sp);
    return lists;
}

} // namespace symbollists
