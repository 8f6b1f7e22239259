#include "tradelatch/QuoteParse.h"
#include "platform/Format.h"
#include <QStringView>
#include <cmath>
#include <string_view>

namespace tradelatch {

namespace {

const QLatin1String kShortSales("SHORT SALES IN THIS SECURITY");

bool isBlank(QChar c) { return c == QLatin1Char(' '); }

// Without leading and trailing blanks (blanks only: tabs and line breaks are gone
// once a section is cleaned).
QString trimBlanks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.mid(b, e - b).toString();
}

bool onlyBlanks(QStringView s)
{
    for (QChar c : s)
        if (!isBlank(c)) return false;
    return true;
}

// A decimal in its ordinary text form: up to 15 significant digits, no zero before
// the point (".375", "-.375"), exponent in capitals.
QString decimalText(double v)
{
    if (v == 0) return QStringLiteral("0");
    QString t = QString::number(v, 'g', 15).replace(QLatin1Char('e'), QLatin1Char('E'));
    if (t.startsWith(QLatin1String("0.")))
        t.remove(0, 1);
    else if (t.startsWith(QLatin1String("-0.")))
        t.remove(1, 1);
    return t;
}

QString startMarker(const BrokerConfig& cfg, const QString& symbol)
{
    return cfg.sectionPrefix + symbol + cfg.sectionSuffix;
}

void setError(ParseError* out, ParseError e)
{
    if (out) *out = e;
}

} // namespace

QString parseErrorText(ParseError error)
{
    switch (error) {
    case ParseError::None: return QString();
    case ParseError::MissingSymbolMarker: return QStringLiteral("the page does not hold the symbol's section");
    case ParseError::MissingNextMarker: return QStringLiteral("the page does not hold the next symbol's section");
    case ParseError::TextAfterLastTag: return QStringLiteral("the quote section ends in text after its last tag");
    case ParseError::DivisionByZero: return QStringLiteral("a fraction on the page divides by zero");
    case ParseError::Overflow: return QStringLiteral("a fraction on the page is not a number");
    }
    return QString();
}

SymbolSection CutSymbolSection(const BrokerConfig& cfg, const QString& page, const QString& symbol,
                               const QString& nextSymbol)
{
    SymbolSection out;
    // The page as fetched, compared with case: the marker texts are the broker's own.
    const qsizetype start = page.indexOf(startMarker(cfg, symbol));
    if (start < 0) {
        out.error = ParseError::MissingSymbolMarker;
        return out;
    }
    const QStringView section = QStringView(page).mid(start);
    // From the symbol's start to the end of the page: a not-found marker anywhere
    // after it means the broker does not know the symbol.
    if (section.contains(cfg.notFoundMarker())) {
        out.notFound = true;
        return out;
    }
    if (nextSymbol.isEmpty()) {
        out.text = section.toString();
        return out;
    }
    const qsizetype next = section.indexOf(startMarker(cfg, nextSymbol));
    if (next < 0) {
        out.error = ParseError::MissingNextMarker;
        return out;
    }
    out.text = section.left(next).toString();
    return out;
}

namespace {

// An ASCII letter in capitals; every other character as it is.
inline char16_t asciiUpper(char16_t c) { return char16_t(c - (char16_t(c - u'a') < 26 ? u'a' - u'A' : 0)); }

// Whether `tag` (capitals and punctuation) starts at p[i] of a text of n characters,
// its ASCII letters compared in capitals.
inline bool tagAt(const char16_t* p, qsizetype i, qsizetype n, std::u16string_view tag)
{
    const qsizetype len = qsizetype(tag.size());
    if (n - i < len) return false;
    for (qsizetype k = 0; k < len; ++k)
        if (asciiUpper(p[i + k]) != tag[size_t(k)]) return false;
    return true;
}

// The clean-up of p[0..n) written to out (room for n characters), the ASCII letters
// put in capitals as they are read. Returns the length written; `bits` gets every
// character's bits, which tell whether the text holds anything but ASCII.
qsizetype cleanWalk(const char16_t* p, qsizetype n, char16_t* out, char16_t& bits)
{
    qsizetype w = 0;
    for (qsizetype r = 0; r < n;) {
        const char16_t c = p[r];
        bits |= c;
        if (c == u'<') {
            qsizetype len = 0;
            if (tagAt(p, r, n, u"<SUP>") || tagAt(p, r, n, u"<SUB>")) len = 5;
            else if (tagAt(p, r, n, u"</SUP>") || tagAt(p, r, n, u"</SUB>")) len = 6;
            if (len) {   // ASCII, as the tag is
                out[w++] = u' ';
                r += len;
                continue;
            }
        } else if (c == u'&' && tagAt(p, r, n, u"&NBSP;")) {
            out[w++] = u' ';
            r += 6;
            continue;
        } else if (c == u'\t' || c == u'\r' || c == u'\n') {
            ++r;
            continue;
        }
        out[w++] = asciiUpper(c);
        ++r;
    }
    return w;
}

} // namespace

QString CleanQuoteHtml(const QString& text)
{
    // Superscript and subscript tags part a whole number from its fraction:
    // "12<SUP>1/2</SUP>" reads "12 1/2 ". One walk over the text does every
    // replacement and removal. Replacing the tags and "&NBSP;" one after another
    // and then removing tabs and line breaks gives the same text: no two of the
    // searched texts can overlap, and a blank, which none of them holds, never
    // joins characters into a new one. A tag that only a tab or line break parts
    // ("<SU\tP>") is not one and keeps its characters.
    //
    // Pages are ASCII as a rule, and ASCII letters are put in capitals during the
    // walk. A text that turns out to hold other characters (some have capitals of
    // more than one letter, or an ASCII one) is put in capitals whole first and
    // walked again.
    QString out(text.size(), Qt::Uninitialized);
    char16_t bits = 0;
    qsizetype w = cleanWalk(reinterpret_cast<const char16_t*>(text.constData()), text.size(),
                            reinterpret_cast<char16_t*>(out.data()), bits);
    if (bits >= 0x80) {
        const QString upper = text.toUpper();
        out = QString(upper.size(), Qt::Uninitialized);
        w = cleanWalk(reinterpret_cast<const char16_t*>(upper.constData()), upper.size(),
                      reinterpret_cast<char16_t*>(out.data()), bits);
    }
    out.truncate(w);
    return out;
}

std::array<QString, 11> ParseQuoteFields(const BrokerConfig& cfg, const QString& section,
                                         const QString& negativePrefix, ParseError* error)
{
    setError(error, ParseError::None);
    std::array<QString, 11> values;

    // Each slot's chunk number, the offset already taken off.
    std::array<double, 11> wanted{};
    for (int k = 0; k < 11; ++k) wanted[k] = plat::val(cfg.fieldPos[k]) - double(cfg.positionOffset);

    // The walk keeps, for the current place, the next "<", the next non-blank and
    // the next short-sale notice, each moving only forward: a page with many ">"
    // before its next "<" is walked in one pass, not once per ">".
    const QStringView text(section);
    const qsizetype n = text.size();
    qsizetype nextLt = -1, nextNonBlank = -1, nextNotice = -1;
    bool noMoreNotices = false;
    double counter = 1;   // numbers the non-empty chunks from 1
    qsizetype p = 0;
    while (p < n) {
        if (nextLt < p) {
            nextLt = text.indexOf(QLatin1Char('<'), p);
            if (nextLt < 0) {
                // Blanks after the last tag end the section as its end does.
                if (onlyBlanks(text.mid(p))) break;
                setError(error, ParseError::TextAfterLastTag);
                return values;
            }
        }
        const qsizetype lt = nextLt;
        if (nextNonBlank < p) {
            nextNonBlank = p;
            while (nextNonBlank < n && isBlank(text[nextNonBlank])) ++nextNonBlank;
        }
        bool counts = nextNonBlank < lt;
        if (counts && !noMoreNotices) {
            if (nextNotice < p) {
                nextNotice = text.indexOf(kShortSales, p);
                noMoreNotices = nextNotice < 0;
            }
            if (!noMoreNotices && nextNotice + kShortSales.size() <= lt) counts = false;
        }
        if (counts) {
            QString chunk;   // made only for a slot that takes it
            for (int k = 0; k < 11; ++k) {
                if (wanted[k] != counter) continue;
                if (chunk.isNull()) chunk = trimBlanks(text.mid(p, lt - p));
                QString v = chunk;
                v.remove(QLatin1Char(','));
                const QString& label = cfg.fieldLabel[k];
                if (label == QLatin1String("Tick")) {
                    const QString upper = v.toUpper();
                    if (upper != QLatin1String("UP") && upper != QLatin1String("DOWN")) {
                        qsizetype s = 0;
                        while (s < v.size() && (v[s] == QLatin1Char('+') || v[s] == QLatin1Char('-'))) ++s;
                        if (s < v.size()) {
                            // Not a tick mark: the page has an extra chunk here.
                            v.clear();
                            counter += 1;
                        }
                    }
                } else if (label == QLatin1String("Time")) {
                    if (v.endsWith(QLatin1String(" EDT")) || v.endsWith(QLatin1String(" EST"))) v.chop(4);
                }
                values[k] = v;
            }
            counter += 1;
        }
        const qsizetype gt = text.indexOf(QLatin1Char('>'), p);
        if (gt < 0) break;
        p = gt + 1;
    }

    for (int k = 0; k < 11; ++k) {
        QString& v = values[k];
        const QString& label = cfg.fieldLabel[k];
        if (v.isEmpty()) v = QStringLiteral("0");
        if (!cfg.fieldExtract[k].isEmpty()) v = ApplyExtractCommands(cfg.fieldExtract[k], v);
        if (v.contains(QLatin1Char('/')) && label != QLatin1String("Time")) {
            ParseError e = ParseError::None;
            v = FractionToDecimal(v, &e);
            if (e != ParseError::None) {
                setError(error, e);
                return values;
            }
        }
        if (v.endsWith(QLatin1Char('%'))) v.chop(1);
        if ((label == QLatin1String("Chg%") || label == QLatin1String("Chg ")) && !negativePrefix.isEmpty()) {
            // The page marks the change as negative: its own sign gives way.
            qsizetype s = 0;
            while (s < v.size() && (v[s] == QLatin1Char('+') || v[s] == QLatin1Char('-'))) ++s;
            v = negativePrefix + v.mid(s);
        }
    }
    return values;
}

QString QuoteRecord(const QString& symbol, const std::array<QString, 11>& values)
{
    QString r = symbol;
    for (const auto& v : values)
        r += QLatin1Char('|') + v;
    return r;
}

QString ApplyExtractCommands(const QString& extract, const QString& value)
{
    // Searches for an empty text find it at the first position of any text.
    QString v = value;
    QStringView list(extract);
    for (;;) {
        const qsizetype bar = list.indexOf(QLatin1Char('|'));
        if (list.startsWith(QLatin1Char('b'))) {
            // Everything after the "b" to the end of the list is the search text.
            const qsizetype at = v.indexOf(list.mid(1));
            if (at >= 0) v = v.left(at);
            v = trimBlanks(v);
        } else if (list.startsWith(QLatin1Char('a'))) {
            const QStringView ch = list.mid(1, 1);
            const qsizetype at = v.indexOf(ch);
            if (at >= 0) v = v.mid(at + ch.size());
            v = trimBlanks(v);
        } else if (bar < 0) {
            // The last command is a pair: after its first character, before its last.
            const QStringView x = list.left(1), y = list.right(1);
            const qsizetype from = v.indexOf(x);
            if (from >= 0) v = v.mid(from + x.size());
            const qsizetype to = v.indexOf(y);
            if (to >= 0) v = v.left(to);
            break;
        }
        if (bar < 0) break;
        list = list.mid(bar + 1);
    }
    return trimBlanks(v);
}

QString FractionToDecimal(const QString& value, ParseError* error)
{
    setError(error, ParseError::None);
    if (value == QLatin1String("n/a") || value == QLatin1String("N/A")) return value;
    QString t = trimBlanks(value);
    if (t.startsWith(QLatin1Char('+'))) t = trimBlanks(QStringView(t).mid(1));

    QString whole, fraction;
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        whole = t.left(blank);
        fraction = t.mid(blank + 1);
    } else {
        fraction = t;
    }
    const qsizetype slash = fraction.indexOf(QLatin1Char('/'));
    const double numerator = plat::val(slash < 0 ? fraction : fraction.left(slash));
    const double denominator = slash < 0 ? 0 : plat::val(fraction.mid(slash + 1));
    const double decimal = denominator == 0 ? 0 : numerator / denominator;
    if (denominator == 0 || !std::isfinite(decimal)) {
        setError(error, denominator == 0 && numerator != 0 ? ParseError::DivisionByZero : ParseError::Overflow);
        return value;
    }
    if (whole.startsWith(QLatin1Char('+'))) whole.remove(0, 1);
    return trimBlanks(whole) + decimalText(decimal);
}

} // namespace tradelatch
