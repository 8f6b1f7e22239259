// Fuzz target for the quote reply readers: whatever a quote service answers goes
// through what a polling pass does with it for every exchange (the clean-up, the
// cut into lines, the line's symbol, the quote fields), through the index lines,
// the Australasian home page, and the date and time readers.
//
// The input is read as Latin-1, as the transfer layer hands replies over; the
// same bytes also feed the readers that take one field (date, time, quote date).
#include "pollwright/basQuoteLine.h"
#include <QDate>
#include <QString>
#include <cstddef>
#include <cstdint>

using namespace pollwright;

namespace {

const QDate kToday(2024, 3, 7);
const char* const kExchanges[] = {"U.S.", "Canada", "London", "Australia"};

// What a pass does with a reply of its exchange, line by line.
void passOver(const QString& raw, const QString& exchange)
{
    const bool london = isLondon(exchange);
    const QString reply = normalizeReply(raw);
    QuoteFields quote;
    QString rewritten;
    qsizetype pos = 0;
    while (pos < reply.size()) {
        qsizetype next = 0;
        QStringView line = lineViewAt(reply, pos, london, next);
        if (next <= pos) __builtin_trap();   // no progress would hang a pass
        const auto symbol = lineSymbol(line, rewritten);
        readQuoteFields(line, exchange, symbol ? *symbol : QStringView(u"X"), kToday, quote);
        // The copying reader and the one on texts, for the same line.
        QString copy = line.toString();
        readQuoteLine(copy, exchange, symbol ? symbol->toString() : QStringLiteral("X"), kToday);
        lineSymbol(copy);
        pos = next;
    }
    // The rest read as index lines.
    QString rest = reply;
    rest.remove(QLatin1Char('"'));
    for (int guard = 0; guard < 100000; ++guard) {
        const qsizetype before = rest.size();
        if (!takeIndexLine(rest, kToday)) break;
        if (rest.size() >= before) __builtin_trap();
    }
}

// The same text as one field of each reader.
void fieldReaders(const QString& text)
{
    for (const char* symbol : {"IBM", "BARC.L", "A.BHP"}) NormalizeQuoteDate(text, QString::fromLatin1(symbol));
    readTimeOfDay(text);
    readTimeOfDay(QStringView(text));
    readDateTime(text, false);
    readDateTime(text, true);
    readDateAndTime(text, false);
    readDateAndTime(text, true);
    londonQuoteTime(text, kToday);
    // A date field and a time field, cut at the first comma.
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    const QString date = comma < 0 ? text : text.left(comma);
    const QString time = comma < 0 ? QString() : text.mid(comma + 1);
    quoteTime(date, time, QStringLiteral("IBM"));
    quoteTime(date, time, QStringLiteral("VOD.L"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const char* exchange : kExchanges) passOver(text, QString::fromLatin1(exchange));
    readAustralianPage(text, 2000);
    readAustralianPage(text, kToday.year());
    fieldReaders(text);
    return 0;
}
