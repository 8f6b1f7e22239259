#pragma once
// Reading quote fields out of a broker's HTML page without an HTML parser: cut the
// symbol's section, clean it to upper-case text, walk the text chunks between tags
// and pick values by ordinal as the broker file's field slots say.
#include "tradelatch/BrokerConfig.h"
#include <QString>
#include <array>

namespace tradelatch {

struct SymbolSection {
    QString text;
    bool notFound = false;   // the broker's not-found marker follows the symbol's start
};

// The symbol's part of `page` (the page as fetched, the symbol in capitals).
SymbolSection CutSymbolSection(const BrokerConfig& cfg, const QString& page, const QString& symbol,
                               const QString& nextSymbol);

// Capitals; <SUP>, </SUP>, <SUB>, </SUB> become a blank; &NBSP; a blank; tabs and
// line breaks removed.
QString CleanQuoteHtml(const QString& text);

// The eleven slot values of one symbol, normalised (signs, thousands separators,
// time-zone words, fractions, extract commands); an empty slot is "0".
// `negativePrefix` is "-" when the page carries the negative-change marker.
std::array<QString, 11> ParseQuoteFields(const BrokerConfig& cfg, const QString& section,
                                         const QString& negativePrefix);

// The quote record handed to the store: symbol and the eleven values joined by "|".
QString QuoteRecord(const QString& symbol, const std::array<QString, 11>& values);

QString ApplyExtractCommands(const QString& extract, const QString& value);
QString FractionToDecimal(const QString& value);

} // namespace tradelatch
