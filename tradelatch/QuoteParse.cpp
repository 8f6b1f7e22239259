#include "tradelatch/QuoteParse.h"

namespace tradelatch {

SymbolSection CutSymbolSection(const BrokerConfig&, const QString&, const QString&, const QString&)
{
    return {};
}

QString CleanQuoteHtml(const QString& text) { return text.toUpper(); }

std::array<QString, 11> ParseQuoteFields(const BrokerConfig&, const QString&, const QString&)
{
    std::array<QString, 11> v;
    v.fill(QStringLiteral("0"));
    return v;
}

QString QuoteRecord(const QString& symbol, const std::array<QString, 11>& values)
{
    QString r = symbol;
    for (const auto& v : values)
        r += QLatin1Char('|') + v;
    return r;
}

QString ApplyExtractCommands(const QString&, const QString& value) { return value; }
QString FractionToDecimal(const QString& value) { return value; }

} // namespace tradelatch
