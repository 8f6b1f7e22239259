// Fuzz target for the broker side: a broker file and the page a broker answers go
// through what the realtime run does with them for each symbol of a request (the
// cut, the clean-up, the chunk walk with the extract commands and fractions), and
// each piece of the page also goes through the extract commands and the fraction
// reader on its own.
//
// Input: a broker file, a NUL byte, then the page. Without a NUL the whole input is
// the page, read with a fixed broker file. Both are read as Latin-1, as the broker
// file reader and the transfer layer read them.
#include "tradelatch/BrokerConfig.h"
#include "tradelatch/QuoteParse.h"
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

using namespace tradelatch;

namespace {

const char kDefaultFile[] =
    "Time|2|a \r\nLast|3\r\nChg |4|()\r\nChg%|5\r\nVolume|6\r\nBid|7|a:|b X\r\nAsk|8\r\nHigh|9\r\n"
    "Low|10\r\nOpen|11\r\nTick|12\r\nQUOTES|Fuzz broker\r\nAddress|http://127.0.0.1:1/q?s=\r\nSuffix|\r\n"
    "Negative|DOWN.GIF\r\nPost|\r\nSymbols|3\r\nOffset|1\r\nQuotePage|LAST\r\nLogin|\r\nSeparator|,\r\n"
    "Section|<A NAME=,>\r\nPageStart|\r\nNotFound|NOT FOUND\r\nSpare|\r\n";

const char* const kSymbols[] = {"IBM", "MSFT", "A", ""};

void readSymbols(const BrokerConfig& cfg, const QString& page)
{
    for (int i = 0; kSymbols[i][0]; ++i) {
        const QString symbol = QString::fromLatin1(kSymbols[i]);
        const QString next = QString::fromLatin1(kSymbols[i + 1]);
        const SymbolSection s = CutSymbolSection(cfg, page, symbol, next);
        if (s.notFound && (!s.text.isEmpty() || s.error != ParseError::None)) __builtin_trap();
        if (s.error != ParseError::None || s.notFound) continue;
        if (!page.contains(s.text)) __builtin_trap();
        for (const QString& negative : {QString(), QStringLiteral("-")}) {
            ParseError e = ParseError::None;
            const auto values = ParseQuoteFields(cfg, CleanQuoteHtml(s.text), negative, &e);
            if (e != ParseError::None) continue;
            for (int k = 0; k < 11; ++k) {
                // The change slots never carry two signs from the negative prefix.
                const bool change = cfg.fieldLabel[k] == QLatin1String("Chg ") || cfg.fieldLabel[k] == QLatin1String("Chg%");
                if (change && !negative.isEmpty() && (values[k].startsWith(QLatin1String("--")) || values[k].startsWith(QLatin1String("-+"))))
                    __builtin_trap();
            }
            QuoteRecord(symbol, values);
        }
    }
}

// Each text between tags of the page as a value for the field readers, and each
// line of the broker file as an extract list.
void pieces(const BrokerConfig& cfg, const QString& page)
{
    const QString clean = CleanQuoteHtml(page);
    qsizetype from = 0;
    int count = 0;
    while (from < clean.size() && count++ < 64) {
        qsizetype to = clean.indexOf(QLatin1Char('<'), from);
        if (to < 0) to = clean.size();
        const QString piece = clean.mid(from, to - from);
        ParseError e = ParseError::None;
        const QString decimal = FractionToDecimal(piece, &e);
        if (e != ParseError::None && decimal != piece) __builtin_trap();
        for (const QString& extract : cfg.fieldExtract)
            if (!extract.isEmpty()) ApplyExtractCommands(extract, piece);
        ApplyExtractCommands(cfg.sourceLine, piece);
        const qsizetype gt = clean.indexOf(QLatin1Char('>'), to);
        from = gt < 0 ? clean.size() : gt + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nul = input.indexOf('\0');
    BrokerConfig cfg;
    QByteArray pageBytes = input;
    if (nul >= 0) {
        QString message;
        if (ParseBrokerConfig(QStringLiteral("fuzz.cfg"), input.left(nul), cfg, &message) != ConfigError::None) {
            if (message.isEmpty()) __builtin_trap();   // every refusal says why
            return 0;
        }
        if (cfg.symbolsPerRequest < 1 || cfg.notFoundMarker().isEmpty()) __builtin_trap();
        pageBytes = input.mid(nul + 1);
    } else if (ParseBrokerConfig(QStringLiteral("fuzz.cfg"), QByteArray(kDefaultFile), cfg) != ConfigError::None) {
        __builtin_trap();
    }
    const QString page = QString::fromLatin1(pageBytes);
    readSymbols(cfg, page);
    pieces(cfg, page);
    return 0;
}
