#include "ravenmark/marketdata/fncSymbolLists.h"
#include <QStringList>
#include <algorithm>

// The lists and the reading of one line of a list: plain functions over the line's
// bytes, with no window and no database (the load is in fncSymbolLists.cpp).

namespace rk {

namespace {

// Leading and trailing spaces removed (spaces only).
QByteArrayView trimSpaces(QByteArrayView v)
{
    while (!v.isEmpty() && v.front() == ' ') v = v.sliced(1);
    while (!v.isEmpty() && v.back() == ' ') v.chop(1);
    return v;
}

// Where the character of column `col` (from 0) begins in the line, in bytes: the
// line's size when it has just `col` characters, -1 when it has fewer. A column of
// Windows-1252 text is a byte; of UTF-8 text, a character (its lead byte).
qsizetype byteOfColumn(QByteArrayView line, qsizetype col, FileText text)
{
    if (text == FileText::Windows1252) return col <= line.size() ? col : -1;
    qsizetype chars = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if ((uchar(line[i]) & 0xC0) == 0x80) continue;
        if (chars == col) return i;
        ++chars;
    }
    return chars == col ? line.size() : -1;
}

ParsedSymbolLine with(ParsedSymbolLine::Fit fit)
{
    ParsedSymbolLine p;
    p.fit = fit;
    return p;
}

ParsedSymbolLine fits(const QString& symbol, QByteArrayView name, FileText text)
{
    ParsedSymbolLine p;
    // A symbol with a control character (NUL, tab, ESC, DEL ...) or an invisible
    // format character could not be shown, typed or asked for, and the engine's text
    // of it would end at a NUL.
    switch (SymbolFlawOf(symbol)) {
    case SymbolFlaw::None: break;
    case SymbolFlaw::Control: return with(ParsedSymbolLine::Fit::ControlInSymbol);
    case SymbolFlaw::Format: return with(ParsedSymbolLine::Fit::FormatInSymbol);
    }
    p.fit = ParsedSymbolLine::Fit::Fits;
    p.symbol = symbol;
    p.name = DecodeFileText(name, text).left(kSymbolNameMax);
    return p;
}

// Exchange layout's marker: the last character names the market's suffix.
QString withMarker(QByteArrayView symbol, FileText text)
{
    const char* suffix = nullptr;
    switch (symbol.back()) {
    case '%': suffix = ".TO"; break;
    case '@': suffix = ".M"; break;
    case '!': suffix = ".L"; break;
    case '&': suffix = ".V"; break;
    default: return DecodeFileText(symbol, text);
    }
    return DecodeFileText(symbol.first(symbol.size() - 1), text) + QLatin1String(suffix);
}

} // namespace

SymbolFlaw SymbolFlawOf(QStringView symbol)
{
    // By code point: a character beyond the first plane (a tag character, a shorthand
    // format control) is two UTF-16 units, neither of which is a format character on
    // its own.
    SymbolFlaw flaw = SymbolFlaw::None;
    for (qsizetype i = 0; i < symbol.size(); ++i) {
        char32_t u = symbol[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < symbol.size() && symbol[i + 1].isLowSurrogate()) {
            u = QChar::surrogateToUcs4(symbol[i], symbol[i + 1]);
            ++i;
        }
        const QChar::Category c = QChar::category(u);
        if (c == QChar::Other_Control) return SymbolFlaw::Control;
        if (c == QChar::Other_Format) flaw = SymbolFlaw::Format;
    }
    return flaw;
}

SymbolFlaw SymbolFlawOf(QByteArrayView symbol, FileText text)
{
    bool beyondAscii = false;
    for (const char ch : symbol) {
        const uchar c = uchar(ch);
        if (c < 0x20 || c == 0x7F) return SymbolFlaw::Control;
        beyondAscii = beyondAscii || c >= 0x80;
    }
    return beyondAscii ? SymbolFlawOf(DecodeFileText(symbol, text)) : SymbolFlaw::None;
}

const char* SymbolFlawText(SymbolFlaw flaw)
{
    switch (flaw) {
    case SymbolFlaw::Control: return "a control character";
    case SymbolFlaw::Format: return "an invisible format character";
    case SymbolFlaw::None: break;
    }
    return "";
}

const std::vector<SymbolListInfo>& SymbolLists()
{
    static const std::vector<SymbolListInfo> lists = {
        {"NYSE", "nyse.lst", ListLayout::Exchange, "NYSE"},
        {"NASDAQ", "nasdaq.lst", ListLayout::Exchange, "NASDAQ"},
        {"AMEX", "amex.lst", ListLayout::Exchange, "AMEX"},
        {"OTC", "otc.lst", ListLayout::Comma, "OTC"},
        {"ASX", "asx.lst", ListLayout::TableRow, "ASX"},
        {"NZ", "nz.lst", ListLayout::FirstWord, "NEWZEALAND"},
        {"TORONTO", "toronto.lst", ListLayout::Exchange, "TORONTO"},
        {"CDNX", "cdnx.lst", ListLayout::Exchange, nullptr},
        {"LONDON", "london.lst", ListLayout::Exchange, "LONDON"},
        {"SP500", "sp500.lst", ListLayout::SP, nullptr},
    };
    return lists;
}

const SymbolListInfo* SymbolListOf(const QString& tag)
{
    for (const SymbolListInfo& l : SymbolLists())
        if (tag == QLatin1String(l.tag)) return &l;
    return nullptr;
}

ParsedSymbolLine ParseSymbolLine(ListLayout layout, QByteArrayView raw, FileText text)
{
    using Fit = ParsedSymbolLine::Fit;
    const QByteArrayView line = FirstLineOf(raw);
    // A symbol or name read from a malformed line would be stored mangled.
    if (text == FileText::Utf8 && !IsUtf8Text(line)) return with(Fit::NotUtf8);
    auto fitsAs = [text](const QString& symbol, QByteArrayView name) { return fits(symbol, name, text); };
    auto textOf = [text](QByteArrayView bytes) { return DecodeFileText(bytes, text); };
    switch (layout) {
    case ListLayout::Exchange: {
        const qsizetype at = byteOfColumn(line, 41, text);
        if (at < 0 || at >= line.size()) return with(Fit::NoFit);
        const qsizetype space = line.indexOf(' ', at);
        if (space < 0) return with(Fit::NoFit);
        const QByteArrayView symbol = line.sliced(at, space - at);
        // A lone marker gives no symbol either.
        if (symbol.isEmpty() || (symbol.size() == 1 && QByteArrayView("%@!&").contains(symbol.front())))
            return with(Fit::EmptySymbol);
        return fitsAs(withMarker(symbol, text), trimSpaces(line.first(at)));
    }
    case ListLayout::SP: {
        const qsizetype at = byteOfColumn(line, 26, text);
        const qsizetype space = at >= 0 && at < line.size() ? line.indexOf(' ', at) : -1;
        if (space < 0) return with(Fit::NoFit);
        if (space == at) return with(Fit::EmptySymbol);
        return fitsAs(textOf(line.sliced(at, space - at)), {});
    }
    case ListLayout::Comma: {
        const qsizetype comma = line.indexOf(',');
        if (comma < 0) return with(Fit::NoFit);
        if (comma == 0) return with(Fit::EmptySymbol);
        return fitsAs(textOf(line.first(comma)), line.sliced(comma + 1));
    }
    case ListLayout::TableRow: {
        const qsizetype open1 = line.indexOf("d>");
        if (open1 < 0) return with(Fit::NoFit);
        const qsizetype close1 = line.indexOf("</", open1 + 2);
        if (close1 < 0) return with(Fit::NoFit);
        const QByteArrayView name = line.sliced(open1 + 2, close1 - open1 - 2);
        const QByteArrayView rest = line.sliced(std::min(line.size(), close1 + 5));
        const qsizetype open2 = rest.indexOf("d>");
        if (open2 < 0) return with(Fit::NoFit);
        const qsizetype close2 = rest.indexOf("</", open2 + 2);
        if (close2 < 0) return with(Fit::NoFit);
        const QByteArrayView code = rest.sliced(open2 + 2, close2 - open2 - 2);
        if (code.isEmpty()) return with(Fit::EmptySymbol);
        return fitsAs(QLatin1String("A.") + textOf(code), name);
    }
    case ListLayout::FirstWord: {
        const qsizetype space = line.indexOf(' ');
        if (space < 0) return with(Fit::NoFit);
        if (space == 0) return with(Fit::EmptySymbol);
        return fitsAs(textOf(line.first(space)) + QLatin1String(".NZ"), line.sliced(space + 1));
    }
    }
    return with(Fit::NoFit);
}

QString NewRowMarket(const SymbolListInfo& list, const QString& symbol)
{
    if (list.market) return QString::fromLatin1(list.market);
    if (QByteArrayView(list.tag) == "CDNX") {
        if (symbol.endsWith(QLatin1String(".M"))) return QStringLiteral("MONTREAL");
        if (symbol.endsWith(QLatin1String(".V"))) return QStringLiteral("VANCOUVER");
    }
    return QStringLiteral("NONE");
}

} // namespace rk
