/*
 * Builds the options service's request address for a symbol from an installation's services.ini,
 * decodes the service's answer bytes into text, and picks the options window's size from the
 * screen's. A request runs OptionsRequestFor, then OptionsRequestUrl, then AddressValue. Decoding
 * tries the Content-Type charset, then a <meta> charset within the first 1024 bytes, and otherwise
 * Windows-1252.
 */
#include "ravenmark/analysis/fncOptions.h"
#include "platform/Codepage.h"
#include "platform/Install.h"
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>

namespace rk {

// ---------------------------------------------------------------- the request

QString AddressValue(QStringView value) { return plat::serviceAddressValue(value); }

QString OptionsRequestUrl(const QString& baseUrl, const QString& symbol)
{
    QString base = baseUrl.trimmed();
    while (base.endsWith(u'/')) base.chop(1);
    return base + QStringLiteral("/QuoteTable.asp?TICKER=") + AddressValue(symbol) + QStringLiteral("&ALL=0");
}

OptionsRequest OptionsRequestFor(const QString& installFolder, const QString& symbol)
{
    const QString base = plat::serviceUrl(installFolder, kOptionsServiceKey);
    // An empty base means the key is missing, so the url stays empty and only the error is filled.
    if (base.isEmpty())
        return {{}, plat::noServiceAddressText(kOptionsServiceKey)};
    return {OptionsRequestUrl(base, symbol), {}};
}

// ---------------------------------------------------------------- the answer

QString FromWindows1252(const QByteArray& bytes) { return plat::fromWindows1252(bytes); }

namespace {

QString charsetIn(QStringView text)
{
    // The optional quote is skipped, so "text/html; charset=\"UTF-8\"" captures UTF-8, which is
    // lowercased to "utf-8" below.
    static const QRegularExpression re(QStringLiteral(R"(charset\s*=\s*["']?([A-Za-z0-9_.:-]+))"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

} // namespace

QString DecodeOptionsAnswer(const QByteArray& body, const QString& contentType)
{
    QString charset = charsetIn(contentType);
    if (charset.isEmpty()) {
        // A <meta> tag near the start of the page.
        const QString head = QString::fromLatin1(body.left(1024));
        // The bytes are read as Latin-1 so each byte is one character and the search for the ASCII
        // "<meta" works whatever the page's encoding.
        const qsizetype meta = head.indexOf(QLatin1String("<meta"), 0, Qt::CaseInsensitive);
        if (meta >= 0) charset = charsetIn(QStringView(head).mid(meta));
    }
    if (charset == u"utf-8" || charset == u"utf8") return QString::fromUtf8(body);
    static const char* const asWindows1252[] = {"windows-1252", "cp1252", "iso-8859-1", "iso8859-1",
                                                "latin1", "l1", "us-ascii", "ascii"};
    // No charset found counts as western, so it falls through to Windows-1252.
    const bool western = charset.isEmpty() || std::any_of(std::begin(asWindows1252), std::end(asWindows1252),
                                                          [&](const char* n) { return charset == QLatin1String(n); });
    if (!western) {
        // A name Qt cannot decode gives an invalid decoder and also falls back to Windows-1252.
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid()) return decoder.decode(body);
    }
    return FromWindows1252(body);
}

// ---------------------------------------------------------------- the window's size

OptionsLayout OptionsLayoutFor(QSize screenTwips)
{
    // Only an exact 9600 x 7200 match gets the small layout, so 9601 x 7200 gets the large one.
    if (screenTwips == QSize(9600, 7200)) return {{9345, 6630}, {9135, 6255}};
    return {{12000, 7170}, {11895, 6735}};
}

} // namespace rk
