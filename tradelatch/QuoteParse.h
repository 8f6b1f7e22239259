#pragma once
// Reading quote fields out of a broker's HTML page without an HTML parser: cut the
// symbol's section, clean it to upper-case text, walk the text chunks between tags
// and pick values by ordinal as the broker file's field slots say.
#include "tradelatch/BrokerConfig.h"
#include <QString>
#include <array>

namespace tradelatch {

// Why one symbol's quote could not be read. Each fails that symbol only; the caller
// skips it and reports the text of parseErrorText.
enum class ParseError {
    None,
    MissingSymbolMarker,   // the page lacks the symbol's start marker (section prefix, symbol, suffix)
    MissingNextMarker,     // the symbol's section lacks the next symbol's start marker
    TextAfterLastTag,      // the section ends in text that no tag follows
    DivisionByZero,        // a fraction with zero after "/"
    Overflow,              // a fraction 0/0, or one too large for a number
};
QString parseErrorText(ParseError error);

struct SymbolSection {
    QString text;
    bool notFound = false;   // the broker's not-found marker follows the symbol's start
    ParseError error = ParseError::None;   // set: no section (text empty, notFound false)
};

// The symbol's part of `page` (the page as fetched, the symbol in capitals).
SymbolSection CutSymbolSection(const BrokerConfig& cfg, const QString& page, const QString& symbol,
                               const QString& nextSymbol);

// Capitals; <SUP>, </SUP>, <SUB>, </SUB> become a blank; &NBSP; a blank; tabs and
// line breaks removed. In one walk: time linear in the length of the text.
QString CleanQuoteHtml(const QString& text);

// The eleven slot values of one symbol, normalised (signs, thousands separators,
// time-zone words, fractions, extract commands); an empty slot is "0".
// `negativePrefix` is "-" when the page carries the negative-change marker; it
// replaces a sign the change values already have. When `error` is given it is set;
// on an error the values are not a quote and must not be stored.
std::array<QString, 11> ParseQuoteFields(const BrokerConfig& cfg, const QString& section,
                                         const QString& negativePrefix, ParseError* error = nullptr);

// The quote record handed to the store: symbol and the eleven values joined by "|".
QString QuoteRecord(const QString& symbol, const std::array<QString, 11>& values);

// A slot's extract commands ("a" + character, "b" + text, a pair such as "()"),
// separated by "|", applied left to right to `value`.
QString ApplyExtractCommands(const QString& extract, const QString& value);
// "12 3/8" -> "12.375", "-3/8" -> "-.375", "N/A" unchanged. A zero after "/" sets
// `error` (DivisionByZero, or Overflow for 0/0) and returns `value` unchanged.
QString FractionToDecimal(const QString& value, ParseError* error = nullptr);

} // namespace tradelatch
