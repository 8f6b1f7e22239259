#include "ravenmark/analysis/fncOptions.h"
#include "platform/Codepage.h"
#include "platform/Install.h"
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringMatcher>
#include <QUrl>
#include <algorithm>
#include <cstring>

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
    if (base.isEmpty())
        return {{}, plat::noServiceAddressText(kOptionsServiceKey)};
    return {OptionsRequestUrl(base, symbol), {}};
}

// ---------------------------------------------------------------- the answer

QString FromWindows1252(const QByteArray& bytes) { return plat::fromWindows1252(bytes); }

namespace {

QString charsetIn(QStringView text)
{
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
        const qsizetype meta = head.indexOf(QLatin1String("<meta"), 0, Qt::CaseInsensitive);
        if (meta >= 0) charset = charsetIn(QStringView(head).mid(meta));
    }
    if (charset == u"utf-8" || charset == u"utf8") return QString::fromUtf8(body);
    static const char* const asWindows1252[] = {"windows-1252", "cp1252", "iso-8859-1", "iso8859-1",
                                                "latin1", "l1", "us-ascii", "ascii"};
    const bool western = charset.isEmpty() || std::any_of(std::begin(asWindows1252), std::end(asWindows1252),
                                                          [&](const char* n) { return charset == QLatin1String(n); });
    if (!western) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid()) return decoder.decode(body);
    }
    return FromWindows1252(body);
}

// ---------------------------------------------------------------- the page

QString OptionsRedPage(const QString& text)
{
    return QStringLiteral("<html><body text=red><br><br><br><br><br><br><center><font color=red>") + text +
           QStringLiteral("</font></center></body></html>");
}

namespace {

// The table between the markers, as a view of the answer.
QStringView tableIn(QStringView answer, bool* found)
{
    *found = false;
    const qsizetype start = answer.indexOf(kTableStart);
    if (start < 0) return {};
    const qsizetype from = start + kTableStart.size();
    const qsizetype end = answer.indexOf(kTableEnd, from);
    if (end < 0) return {};
    *found = true;
    return answer.mid(from, end - from);
}

// Appends s to out without its quote-link openings (RemoveQuoteLinks).
void appendWithoutQuoteLinks(QStringView s, QString& out)
{
    static const QStringMatcher opening(kQuoteLinkOpening, Qt::CaseSensitive);
    const QStringView pat = kQuoteLinkOpening;
    const qsizetype m = pat.size();
    const qsizetype base = out.size();
    // What out holds from base on is the text so far, with no opening in it; s from r
    // on follows it. Only a removal joins two texts, so an opening that begins in out
    // can only begin in its last m - 1 characters, right after a removal, and the
    // opening begins with its only "<".
    qsizetype r = 0;
    for (;;) {
        bool joined = false;
        for (qsizetype i = std::max(base, out.size() - (m - 1)); i < out.size(); ++i) {
            if (out[i] != u'<') continue;
            const qsizetype have = out.size() - i;
            const qsizetype need = m - have;
            if (s.size() - r < need) continue;
            if (QStringView(out).mid(i) != pat.left(have) || s.mid(r, need) != pat.mid(have)) continue;
            const qsizetype close = s.indexOf(u'>', r + need);
            if (close < 0) {
                out += s.mid(r);
                return;
            }
            out.truncate(i);
            r = close + 1;
            joined = true;
            break;
        }
        if (joined) continue;
        const qsizetype at = opening.indexIn(s, r);
        if (at < 0) {
            out += s.mid(r);
            return;
        }
        out += s.mid(r, at - r);
        const qsizetype close = s.indexOf(u'>', at + m);
        if (close < 0) {
            out += s.mid(at);
            return;
        }
        r = close + 1;
    }
}

} // namespace

QString CutOptionsTable(QStringView answer, bool* found) { return tableIn(answer, found).toString(); }

QString RemoveQuoteLinks(QStringView s)
{
    QString out;
    out.reserve(s.size());
    appendWithoutQuoteLinks(s, out);
    return out;
}

QString ReplaceServiceColour(QString html)
{
    // One pass leaves none: "COLOR=#4D4DFF" has its only "C" at its start and
    // "COLOR=darkblue" only at its own, so no replacement can make a new one with the
    // text before or after it, and a second pass would find nothing.
    html.replace(kServiceColour, kShownColour);
    Q_ASSERT(!html.contains(kServiceColour));
    return html;
}

OptionsPage OptionsPageFor(const QString& answer)
{
    if (answer.contains(kSymbolNotFound))
        return {OptionsOutcome::SymbolNotFound, OptionsRedPage(kSymbolNotFoundShown)};
    if (answer.contains(kNoOptionFound)) return {OptionsOutcome::NoOptions, OptionsRedPage(kNoOptionsShown)};
    if (answer.isEmpty()) return {OptionsOutcome::NoAnswer, {}};
    bool found = false;
    const QStringView table = tableIn(answer, &found);
    if (!found) return {OptionsOutcome::Unreadable, OptionsRedPage(kTableUnreadableShown)};
    // The links and colours of the table alone: the page around it holds neither, and
    // an unclosed link cannot reach into the closing tags.
    const QLatin1String head("<html><body>\r\n"), tail("</body></html>");
    QString html;
    html.reserve(head.size() + table.size() + tail.size());
    html += head;
    appendWithoutQuoteLinks(table, html);
    html += tail;
    return {OptionsOutcome::Table, ReplaceServiceColour(std::move(html))};
}

// ---------------------------------------------------------------- the bounds of the layout

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == QChar(0x3000) ||
           (c >= QChar(0x2000) && c <= QChar(0x200B));
}

// A tag's name in lower case ASCII (at most 10 letters; a longer one is none of ours).
struct TagName {
    char text[11] = {};
    int size = 0;
    bool is(const char* name) const { return std::strcmp(text, name) == 0; }
};

// Tags after which a new line begins, so a word ends there.
bool breaksWords(const TagName& n)
{
    static const char* const blocks[] = {"table", "tr", "td", "th", "p", "br", "div", "li", "ul", "ol", "dl", "dt",
                                         "dd", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "caption", "center",
                                         "blockquote", "pre", "thead", "tbody", "tfoot", "body", "html", "img"};
    if (n.size == 0) return false;
    for (const char* b : blocks)
        if (b[0] == n.text[0] && n.is(b)) return true;
    return false;
}

bool isAsciiAlnum(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); }

} // namespace

MarkupExcess OptionsMarkupExcess(QStringView html)
{
    const qsizetype n = html.size();
    int tables = 0;
    qsizetype elements = 0, word = 0;
    const char16_t* const text = html.utf16();
    for (qsizetype i = 0; i < n;) {
        // The common case first: a printable ASCII character of a word.
        const char16_t u = text[i];
        if (u > u' ' && u < 0x7F && u != u'<' && u != u'&') {
            if (++word > kMostWordChars) return MarkupExcess::Word;
            ++i;
            continue;
        }
        const QChar c(u);
        if (c != u'<') {
            if (isBlank(c)) {
                word = 0;
                ++i;
                continue;
            }
            if (++word > kMostWordChars) return MarkupExcess::Word;
            if (c == u'&') {
                // An entity is one character: up to its ";" when that comes soon.
                const qsizetype semi = html.mid(i, 12).indexOf(u';');
                i += semi > 0 ? semi + 1 : 1;
            } else {
                ++i;
            }
            continue;
        }
        if (html.mid(i, 4) == u"<!--") {
            const qsizetype end = html.indexOf(u"-->", i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        // A tag: its name, then up to its ">" outside quotes.
        qsizetype j = i + 1;
        const bool closing = j < n && html[j] == u'/';
        if (closing) ++j;
        TagName name;
        qsizetype length = 0;
        for (; j < n && isAsciiAlnum(html[j].unicode()); ++j, ++length)
            if (name.size < 10) name.text[name.size++] = char(html[j].unicode() | 0x20);
        if (length > 10) name = TagName();
        char16_t quote = 0;
        for (; j < n; ++j) {
            const char16_t t = html[j].unicode();
            if (quote) {
                if (t == quote) quote = 0;
            } else if (t == u'"' || t == u'\'') {
                quote = t;
            } else if (t == u'>') {
                break;
            }
        }
        i = j + 1;
        if (length == 0) continue;
        if (breaksWords(name)) word = 0;
        if (name.is("table")) {
            if (closing) tables = std::max(0, tables - 1);
            else if (++tables > kMostTableDepth) return MarkupExcess::TableDepth;
        }
        if (!closing && ++elements > kMostElements) return MarkupExcess::Elements;
    }
    return MarkupExcess::None;
}

QString OptionsExcessMessage(MarkupExcess excess)
{
    const QString head = QStringLiteral("Unable to access options quotes.  The options page that came ");
    const QString tail = QStringLiteral(", more than this window shows.");
    switch (excess) {
    case MarkupExcess::None: return {};
    case MarkupExcess::TableDepth:
        return head + QStringLiteral("nests tables more than %1 deep").arg(kMostTableDepth) + tail;
    case MarkupExcess::Elements:
        return head + QStringLiteral("holds more than %1 elements").arg(QLocale(QLocale::English).toString(kMostElements)) + tail;
    case MarkupExcess::Word:
        return head + QStringLiteral("holds a word longer than %1 characters").arg(QLocale(QLocale::English).toString(kMostWordChars)) + tail;
    }
    return {};
}

OptionsPage OptionsPageWithinBounds(const QString& answer)
{
    OptionsPage page = OptionsPageFor(answer);
    if (page.outcome != OptionsOutcome::Table) return page;
    const MarkupExcess excess = OptionsMarkupExcess(page.html);
    if (excess == MarkupExcess::None) return page;
    return {OptionsOutcome::PastBounds, {}, OptionsExcessMessage(excess)};
}

QString OptionsGivenUpMessage(int seconds)
{
    return QStringLiteral("Unable to access options quotes.  The options page that came could not be laid out "
                          "within %1.")
        .arg(seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds));
}

// ---------------------------------------------------------------- the window's size

OptionsLayout OptionsLayoutFor(QSize screenTwips)
{
    if (screenTwips == QSize(9600, 7200)) return {{9345, 6630}, {9135, 6255}};
    return {{12000, 7170}, {11895, 6735}};
}

} // namespace rk
