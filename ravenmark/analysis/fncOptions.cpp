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

// Blanks as the page's reader takes them between the parts of a tag: every Unicode
// blank; before a tag's name and around an attribute's "=", all but the paragraph
// separator.
bool isSpace(char16_t c) { return QChar::isSpace(c); }
bool isLeadingSpace(char16_t c) { return c != 0x2029 && QChar::isSpace(c); }

// A tag's name in lower case (at most 10 characters; a longer one is none of ours).
struct TagName {
    char text[11] = {};
    int size = 0;
    bool ours = true;      // false: past 10 characters, or one not ASCII
    bool empty = true;     // no character at all
    void add(char32_t c)
    {
        empty = false;
        if (!ours) return;
        if (c >= u'A' && c <= u'Z') c |= 0x20;
        if (c > 0x7F || size == 10) {
            ours = false;
            return;
        }
        text[size++] = char(c);
    }
    bool is(const char* name) const { return ours && std::strcmp(text, name) == 0; }
};

// Tags after which a new line begins, so a word ends there.
bool breaksWords(const TagName& n)
{
    static const char* const blocks[] = {"table", "tr", "td", "th", "p", "br", "div", "li", "ul", "ol", "dl", "dt",
                                         "dd", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "caption", "center",
                                         "blockquote", "pre", "thead", "tbody", "tfoot", "body", "html", "img"};
    if (!n.ours || n.size == 0) return false;
    for (const char* b : blocks)
        if (b[0] == n.text[0] && n.is(b)) return true;
    return false;
}

// The page read as the text view's reader reads it: every "<" begins a tag; blanks
// may stand between "<" and the name (not between "</" and the name); a name or an
// attribute value may be quoted; a name is read through entities and compared without
// case; an attribute value in quotes may hold a ">", a quote anywhere else is a
// character; a "/" after the attributes closes the element at once; "<td>" and
// "<tr>" outside a table open one.
class MarkupReader {
public:
    explicit MarkupReader(QStringView html) : t_(html.utf16()), n_(html.size()) {}

    // An entity at i (just after its "&") that the reader replaces by a character:
    // up to a ";" within the next 9 characters, no blank before it, a number (decimal,
    // or hexadecimal after "x") or one of the common names. The position after its ";"
    // and its character; -1 for an "&" that stands as itself.
    qsizetype entity(qsizetype i, char32_t* c) const
    {
        qsizetype k = i;
        for (;; ++k) {
            if (k >= n_ || k - i >= 9 || isSpace(t_[k])) return -1;
            if (t_[k] == u';') break;
        }
        if (k == i) return -1;
        QStringView name(t_ + i, k - i);
        if (name.size() > 1 && name[0] == u'#') {
            name = name.mid(1);
            int base = 10;
            if (name[0] == u'x' || name[0] == u'X') {
                name = name.mid(1);
                base = 16;
            }
            bool ok = false;
            const uint code = name.toUInt(&ok, base);
            if (!ok) return -1;
            *c = code >= 0x80 && code < 0xA0 ? 0x80 : code;   // a Windows-1252 character: none of ASCII
            return k + 1;
        }
        static const struct { const char16_t* name; char16_t c; } known[] = {
            {u"nbsp", 0xA0}, {u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}};
        for (const auto& e : known)
            if (name == QStringView(e.name)) {
                *c = e.c;
                return k + 1;
            }
        // Another name the reader may know gives no ASCII letter: "&" and the rest as
        // they stand count no fewer characters.
        return -1;
    }

    // A word of a tag from i: quoted ("..." through entities, '...' to a quote not
    // after a backslash), or up to a blank, "<", "=", ">" or "/>". The position after it.
    qsizetype word(qsizetype i, TagName* name) const
    {
        if (i < n_ && t_[i] == u'"') {
            for (++i; i < n_;) {
                const char16_t c = t_[i++];
                if (c == u'"') break;
                addChar(c, &i, name);
            }
            return i;
        }
        if (i < n_ && t_[i] == u'\'') {
            for (++i; i < n_;) {
                const char16_t c = t_[i++];
                if (c == u'\'' && t_[i - 2] != u'\\') break;
                name->add(c);
            }
            return i;
        }
        while (i < n_) {
            const char16_t c = t_[i];
            if (c == u'>' || c == u'<' || c == u'=' || isSpace(c) || (c == u'/' && i + 1 < n_ && t_[i + 1] == u'>'))
                break;
            ++i;
            addChar(c, &i, name);
        }
        return i;
    }

    qsizetype skipLeadingSpace(qsizetype i) const
    {
        while (i < n_ && isLeadingSpace(t_[i])) ++i;
        return i;
    }
    qsizetype past(qsizetype i, char16_t c) const
    {
        while (i < n_ && t_[i] != c) ++i;
        return std::min(i + 1, n_);
    }

    // The attributes from i (at a blank after the name), then the rest up to the
    // tag's ">". The position after it; *closed when a "/" stood in the rest.
    qsizetype attributesAndEnd(qsizetype i, bool* closed) const
    {
        if (i < n_ && isSpace(t_[i])) {
            while (i < n_) {
                i = skipLeadingSpace(i);
                if (i < n_ && (t_[i] == u'>' || t_[i] == u'/')) break;
                TagName key;
                i = word(i, &key);
                if (key.empty) break;
                i = skipLeadingSpace(i);
                if (i < n_ && t_[i] == u'=') {
                    TagName value;
                    i = word(skipLeadingSpace(i + 1), &value);
                }
            }
        }
        *closed = false;
        for (; i < n_ && t_[i] != u'>'; ++i)
            if (t_[i] == u'/') *closed = true;
        return std::min(i + 1, n_);
    }

    const char16_t* t_;
    qsizetype n_;

private:
    void addChar(char16_t c, qsizetype* i, TagName* name) const
    {
        char32_t decoded = c;
        if (c == u'&') {
            const qsizetype end = entity(*i, &decoded);
            if (end < 0) decoded = c;
            else *i = end;
        }
        name->add(decoded);
    }
};

} // namespace

MarkupExcess OptionsMarkupExcess(QStringView html)
{
    const MarkupReader r(html);
    const qsizetype n = html.size();
    const char16_t* const text = r.t_;
    int tables = 0;
    qsizetype elements = 0, word = 0;
    for (qsizetype i = 0; i < n;) {
        // The common case first: a printable ASCII character of a word.
        const char16_t u = text[i];
        if (u > u' ' && u < 0x7F && u != u'<' && u != u'&') {
            if (++word > kMostWordChars) return MarkupExcess::Word;
            ++i;
            continue;
        }
        if (u != u'<') {
            if (isBlank(QChar(u))) {
                word = 0;
                ++i;
                continue;
            }
            if (++word > kMostWordChars) return MarkupExcess::Word;
            char32_t c = 0;
            const qsizetype end = u == u'&' ? r.entity(i + 1, &c) : -1;
            i = end > 0 ? end : i + 1;
            continue;
        }
        qsizetype j = r.skipLeadingSpace(i + 1);
        if (j < n && text[j] == u'!') {
            // A comment, or a declaration up to its ">"; blanks after it are passed over.
            if (j + 2 < n && text[j + 1] == u'-' && text[j + 2] == u'-') {
                const qsizetype end = html.indexOf(u"-->", j + 3);
                j = end < 0 ? n : end + 3;
            } else {
                j = r.past(j + 1, u'>');
            }
            i = r.skipLeadingSpace(j);
            continue;
        }
        TagName name;
        if (j < n && text[j] == u'/') {
            j = r.word(j + 1, &name);
            i = r.past(j, u'>');
            // A quoted name is read without the blanks around it.
            if (name.ours) {
                int from = 0, to = name.size;
                while (from < to && isSpace(name.text[from])) ++from;
                while (to > from && isSpace(name.text[to - 1])) --to;
                std::memmove(name.text, name.text + from, to - from);
                name.text[to - from] = 0;
                name.size = to - from;
            }
            if (breaksWords(name)) word = 0;
            if (name.is("table")) tables = std::max(0, tables - 1);
            continue;
        }
        j = r.word(j, &name);
        bool closed = false;
        i = r.attributesAndEnd(j, &closed);
        if (++elements > kMostElements) return MarkupExcess::Elements;
        if (breaksWords(name)) word = 0;
        if (name.is("table") && !closed) {
            if (++tables > kMostTableDepth) return MarkupExcess::TableDepth;
        } else if ((name.is("td") || name.is("tr")) && tables == 0) {
            tables = 1;   // a cell or a row outside a table stands in a table of its own
        }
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
