#include "pollwright/basQuoteLine.h"
#include "platform/Format.h"
#include <QVarLengthArray>
#include <QUrl>
#include <cmath>
#include <string_view>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pollwright {

namespace {

const QString kUS = QStringLiteral("U.S.");
const QString kCanada = QStringLiteral("Canada");
const QString kLondon = QStringLiteral("London");
const QString kAustralia = QStringLiteral("Australia");

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QString unquote(const QString& s)
{
    if (s.size() >= 2 && s.startsWith('"') && s.endsWith('"')) return s.mid(1, s.size() - 2);
    return s;
}

QStringView unquote(QStringView s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.mid(1, s.size() - 2);
    return s;
}

// The comma-separated fields of a line, as views. Only the first kMax fields are
// kept apart; the rest of the line from any of them on is one view.
struct Fields {
    static constexpr int kMax = 10;
    QStringView line;
    qsizetype start[kMax] = {};
    qsizetype end[kMax] = {};
    qsizetype count = 0;

    explicit Fields(QStringView l) : line(l)
    {
        const char16_t* c = line.utf16();
        const qsizetype n = line.size();
        start[0] = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (c[i] != u',') continue;
            if (count < kMax) end[count] = i;
            if (++count < kMax) start[count] = i + 1;
        }
        if (count < kMax) end[count] = n;
        ++count;
    }
    QStringView operator[](qsizetype i) const { return QStringView(line.utf16() + start[i], end[i] - start[i]); }
    std::optional<QStringView> at(qsizetype i) const
    {
        return i < count ? std::optional<QStringView>((*this)[i]) : std::nullopt;
    }
    // Field i and all after it, commas included.
    QStringView restFrom(qsizetype i) const { return QStringView(line.utf16() + start[i], line.size() - start[i]); }
};

// Writes "YYYY-MM-DD HH:MM:SS" of a date that exists into out, reusing its buffer
// (as isoText: empty for a year it cannot write).
void writeIso(QString& out, int year, int month, int day, int hour, int minute, int second)
{
    if (year < 0 || year > 9999) {
        out.resize(0);
        return;
    }
    out.resize(19);
    QChar* buf = out.data();
    auto put = [buf](int at, int v, int digits) {
        for (int i = digits - 1; i >= 0; --i, v /= 10) buf[at + i] = QChar(char16_t('0' + v % 10));
    };
    put(0, year, 4);
    buf[4] = u'-';
    put(5, month, 2);
    buf[7] = u'-';
    put(8, day, 2);
    buf[10] = u' ';
    put(11, hour, 2);
    buf[13] = u':';
    put(14, minute, 2);
    buf[16] = u':';
    put(17, second, 2);
}

// Month number of a month name ("Jan", "JAN", "January"), 0 when it is none.
int monthOfName(const QString& s)
{
    if (s.size() < 3) return 0;
    for (int m = 0; m < 12; ++m)
        if (s.startsWith(QLatin1String(kMonths[m]), Qt::CaseInsensitive)) return m + 1;
    return 0;
}

bool allDigits(const QString& s)
{
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<QDate> dateOfParts(const QStringList& p, bool dayFirst)
{
    if (p.size() != 3) return std::nullopt;
    int d = 0, m = 0, y = 0;
    QString ys;
    if (int mm = monthOfName(p[1]); mm && allDigits(p[0])) {
        m = mm;
        d = p[0].toInt();
        ys = p[2];
    } else if (int mm0 = monthOfName(p[0]); mm0 && allDigits(p[1])) {
        m = mm0;
        d = p[1].toInt();
        ys = p[2];
    } else if (allDigits(p[0]) && allDigits(p[1]) && allDigits(p[2])) {
        if (p[0].size() == 4) {
            y = p[0].toInt();
            m = p[1].toInt();
            d = p[2].toInt();
            const QDate date(y, m, d);
            return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
        }
        d = (dayFirst ? p[0] : p[1]).toInt();
        m = (dayFirst ? p[1] : p[0]).toInt();
        ys = p[2];
    } else {
        return std::nullopt;
    }
    if (!allDigits(ys) || ys.size() > 4) return std::nullopt;
    y = plat::fullYear(ys.toInt(), int(ys.size()));
    const QDate date(y, m, d);
    if (!date.isValid()) return std::nullopt;
    return date;
}

bool isDigit(QChar c) { return c >= '0' && c <= '9'; }

// Length of an AM/PM marker ("AM", "PM", "A", "P", any case) at i, 0 when none.
qsizetype amPmAt(QStringView s, qsizetype i)
{
    if (i >= s.size()) return 0;
    const QChar c = s[i].toUpper();
    if (c != 'A' && c != 'P') return 0;
    if (i + 1 < s.size() && s[i + 1].toUpper() == 'M') return 2;
    return 1;
}

bool isAmPm(QStringView s) { return !s.isEmpty() && amPmAt(s, 0) == s.size(); }

// A token that begins a time of day: "4:01", "16:35:10", "4PM", "4:15pm".
bool looksLikeTime(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && i < 2 && isDigit(s[i])) ++i;
    if (i == 0) return false;
    if (i < s.size() && s[i] == ':') return i + 1 < s.size() && isDigit(s[i + 1]);
    while (i < s.size() && s[i] == ' ') ++i;
    return i < s.size() && amPmAt(s, i) == s.size() - i;
}

// Reads 1 or 2 digits at i; -1 when there is none.
int twoDigits(QStringView s, qsizetype& i)
{
    int v = -1;
    for (int n = 0; n < 2 && i < s.size() && isDigit(s[i]); ++n, ++i) v = (v < 0 ? 0 : v * 10) + s[i].digitValue();
    return v;
}

} // namespace

// ---- The exchange table --------------------------------------------------------------

bool isKnownExchange(const QString& e) { return e == kUS || e == kCanada || e == kLondon || e == kAustralia; }
bool isLondon(const QString& e) { return e == kLondon; }

namespace {

// Calls form(text) for each form in which the pass of theExchange asks for s.
template <typename Form>
void forEachRequestForm(const QString& theExchange, const QString& s, const std::function<bool(const QString&)>& isOtc,
                        Form&& form)
{
    // Suffixes are compared with case, as the symbols are kept.
    const std::u16string_view sv(reinterpret_cast<const char16_t*>(s.constData()), size_t(s.size()));
    const auto ends = [sv](std::u16string_view suffix) { return sv.ends_with(suffix); };
    const bool asx = sv.starts_with(u"A.");
    if (theExchange == kUS) {
        if (!ends(u".L") && !ends(u".TO") && !ends(u".V") && !ends(u".M") && !ends(u".NZ") && !asx) {
            if (isOtc && isOtc(s)) form(s + QStringLiteral(".OB"));
            else form(s);
        }
    } else if (theExchange == kCanada) {
        if (ends(u".TO") || ends(u".M") || ends(u".V")) form(s);
    } else if (theExchange == kLondon) {
        if (ends(u".L") && !asx) form(s);
    } else if (theExchange == kAustralia) {
        if (asx) form(s.mid(2) + QStringLiteral(".AX"));
        if (ends(u".NZ")) form(s);
    }
}

} // namespace

QStringList requestForms(const QString& theExchange, const QString& s,
                         const std::function<bool(const QString&)>& isOtc)
{
    QStringList forms;
    forEachRequestForm(theExchange, s, isOtc, [&forms](const QString& f) { forms << f; });
    return forms;
}

void appendRequestForms(QString& symbolList, const QString& theExchange, const QString& symbol,
                        const std::function<bool(const QString&)>& isOtc)
{
    forEachRequestForm(theExchange, symbol, isOtc, [&symbolList](const QString& f) { appendRequested(symbolList, f); });
}

QString exchangeIndexSymbols(const QString& e)
{
    if (e == kUS) return QStringLiteral("^DJI+^IXIC+^SPX");
    if (e == kCanada) return QStringLiteral("^TSE");
    if (e == kLondon) return QStringLiteral("UKX.L+CAC.PA+DAX.FX");
    return {};
}

QString exchangeServiceKey(const QString& e)
{
    if (e == kUS || e == kCanada) return QStringLiteral("QuoteUS");
    if (e == kLondon) return QStringLiteral("QuoteUK");
    if (e == kAustralia) return QStringLiteral("QuoteAU");
    return {};
}

QString exchangeSuffix(const QString& e)
{
    if (e == kLondon) return QStringLiteral("&m=l&f=sl1d1t1c1ohgv&e=.csv");
    return QStringLiteral("&f=sl1d1t1c1ohgv&e=.csv");
}

QString encodeSymbol(const QString& symbol) { return QString::fromLatin1(QUrl::toPercentEncoding(symbol)); }

void appendRequested(QString& symbolList, const QString& requestForm)
{
    // Letters, digits and "-._~" stand for themselves; a symbol made of nothing else
    // is appended as it is, which is what the encoding would give.
    bool plain = true;
    for (const QChar c : requestForm) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.'
              || u == '_' || u == '~')) {
            plain = false;
            break;
        }
    }
    if (plain) symbolList += requestForm;
    else symbolList += encodeSymbol(requestForm);
    symbolList += u'+';
}

void appendIndexSymbols(QString& symbolList, const QString& theExchange)
{
    const QString idx = exchangeIndexSymbols(theExchange);
    if (idx.isEmpty()) return;
    QStringList parts = idx.split('+');
    for (QString& p : parts) p = encodeSymbol(p);
    symbolList += parts.join('+');
}

QString requestUrl(const QString& endpoint, const QString& theExchange, const QString& symbolList)
{
    return endpoint + QStringLiteral("/d/quotes.csv?s=") + symbolList + exchangeSuffix(theExchange);
}

bool inRealtimeList(const QString& realtimeList, const QString& symbol)
{
    // "," + symbol + "," without building that text.
    const QStringView list(realtimeList);
    const qsizetype n = symbol.size();
    for (qsizetype i = list.indexOf(symbol); i >= 0; i = list.indexOf(symbol, i + 1))
        if (i > 0 && list[i - 1] == u',' && i + n < list.size() && list[i + n] == u',') return true;
    return false;
}

// ---- The reply -------------------------------------------------------------------------

QString normalizeReply(const QString& reply, const std::function<void()>& yield)
{
    QString s = reply;
    normalizeReplyInPlace(s, [&yield] {
        if (yield) yield();
        return true;
    });
    return s;
}

namespace {
// Where the first ".OB" of the text starts; -1 when there is none. Eight places
// are tested at once where the processor has vectors for it.
qsizetype firstDotOB(const QString& s)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(s.constData());
    const qsizetype n = s.size();
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i dot = _mm_set1_epi16('.'), o = _mm_set1_epi16('O'), b = _mm_set1_epi16('B');
    for (; i + 10 <= n; i += 8) {
        const __m128i at0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i at1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const __m128i at2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 2));
        const __m128i hit = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi16(at0, dot), _mm_cmpeq_epi16(at1, o)),
                                          _mm_cmpeq_epi16(at2, b));
        if (_mm_movemask_epi8(hit)) break;   // the place is found below
    }
#endif
    for (; i + 2 < n; ++i)
        if (p[i] == u'.' && p[i + 1] == u'O' && p[i + 2] == u'B') return i;
    return -1;
}
} // namespace

bool normalizeReplyInPlace(QString& s, const std::function<bool()>& keepGoing)
{
    // keepGoing is asked after every this many characters.
    constexpr qsizetype kStep = qsizetype(1) << 18;
    const qsizetype n = s.size();
    // Replies are plain ASCII as a rule: their letters are upper-cased in place,
    // and a reply that turns out to hold other characters is upper-cased whole
    // after that (which the ASCII letters already done do not change).
    {
        char16_t all = 0;   // every character's bits: tells whether one is not ASCII
        char16_t* p = reinterpret_cast<char16_t*>(s.data());
        for (qsizetype i = 0; i < n; ++i) {   // without branches, so that it runs in vectors
            const char16_t c = p[i];
            all |= c;
            p[i] = char16_t(c - (char16_t(c - u'a') < 26 ? u'a' - u'A' : 0));
        }
        if (all >= 0x80) s = std::move(s).toUpper();
    }
    // Removing the leftmost ".OB" again and again, searching on from just before
    // each, keeps the text before the next match free of ".OB" at every step. So
    // the characters are copied forward one by one and a ".OB" is dropped the
    // moment its "B" lands after ".O": the same text, in one pass, which starts at
    // the first ".OB" (the text before it stays as it is).
    const qsizetype len = s.size();
    const qsizetype first = firstDotOB(s);
    if (first < 0) return !keepGoing || keepGoing();
    char16_t* p = reinterpret_cast<char16_t*>(s.data());
    qsizetype w = first;
    for (qsizetype r = first; r < len; ++r) {
        const char16_t c = p[r];
        p[w++] = c;
        if (c == u'B' && w >= 3 && p[w - 2] == u'O' && p[w - 3] == u'.') w -= 3;
        if ((r + 1) % kStep == 0 && keepGoing && !keepGoing()) return false;
    }
    s.truncate(w);
    if (keepGoing && !keepGoing()) return false;
    return true;
}

QString lineAt(const QString& reply, qsizetype pos, bool london, qsizetype& next)
{
    return lineViewAt(reply, pos, london, next).toString();
}

QStringView lineViewAt(QStringView reply, qsizetype pos, bool london, qsizetype& next)
{
    qsizetype end = reply.indexOf(london ? u'\n' : u'\r', pos);
    if (!london)
        while (end >= 0 && (end + 1 >= reply.size() || reply[end + 1] != u'\n')) end = reply.indexOf(u'\r', end + 1);
    if (end < 0) {
        next = reply.size();
        return reply.mid(pos);
    }
    next = end + (london ? 1 : 2);
    return reply.mid(pos, end - pos);
}

QString firstLine(const QString& rest, bool london)
{
    qsizetype next = 0;
    return lineAt(rest, 0, london, next);
}

void dropFirstLine(QString& rest, bool london)
{
    qsizetype next = 0;
    lineAt(rest, 0, london, next);
    rest.remove(0, next);
}

std::optional<QString> lineSymbol(QString& line)
{
    QStringView view(line);
    QString rewritten;
    const auto symbol = lineSymbol(view, rewritten);
    if (view.data() == rewritten.constData()) line = rewritten;
    if (!symbol) return std::nullopt;
    return symbol->toString();
}

std::optional<QStringView> lineSymbol(QStringView& line, QString& rewritten)
{
    // The first ".AX" in the line.
    qsizetype ax = -1;
    const char16_t* c = line.utf16();
    for (qsizetype i = 0; i + 2 < line.size(); ++i)
        if (c[i] == u'.' && c[i + 1] == u'A' && c[i + 2] == u'X') {
            ax = i;
            break;
        }
    if (ax >= 1) {
        rewritten.clear();
        rewritten += u"\"A.";
        rewritten += line.mid(1, ax - 1);
        rewritten += line.mid(ax + 3);
        line = rewritten;
    }
    const qsizetype comma = line.indexOf(u',');
    if (comma < 2) return std::nullopt;
    return line.mid(1, comma - 2);
}

// ---- One quote line ----------------------------------------------------------------

void readQuoteFields(QStringView line, const QString& theExchange, QStringView rowSymbol, const QDate& today,
                     QuoteFields& out)
{
    out.clear();
    auto constants = [&out] {
        out.add(11, QStringView(u"0"));
        out.add(12, QStringView(u"0"));
        out.add(13, QStringView(u" "));
        out.add(14, QStringView(u"0"));
    };

    if (isLondon(theExchange)) {
        out.unquoted.clear();
        for (const QChar c : line)
            if (c != u'"') out.unquoted += c;
        const Fields f(out.unquoted);
        out.add(2, f.at(1));
        qsizetype next = 3;
        std::optional<QStringView> time;
        if (f.count > 2) {
            if (f[2].contains(u'/')) {
                time = f.at(3);
                next = 4;
            } else {
                time = f[2];
            }
        }
        out.timeFrom.reset();
        if (time) {
            const auto t = readTimeOfDay(*time);
            if (t && today.isValid())
                writeIso(out.time, today.year(), today.month(), today.day(), t->hour(), t->minute(), t->second());
            else out.time.resize(0);
            out.add(5, QStringView(out.time));
        } else {
            out.add(5, std::nullopt);
        }
        out.add(6, f.at(next));
        out.add(7, f.at(next + 1), true);
        out.add(8, f.at(next + 2), true);
        out.add(9, f.at(next + 3), true);
        std::optional<QStringView> volume;
        if (f.count > next + 4) {
            volume = f.restFrom(next + 4);
            if (volume->endsWith(u'\r')) volume->chop(1);
        }
        out.add(10, volume);
        constants();
        return;
    }

    const Fields f(line);
    out.add(2, f.at(1));
    if (f.count > 3) {
        // Most quotes of a reply share their date and time: read once (the symbol
        // counts only for whether the date is day first).
        const bool dayFirst = rowSymbol.endsWith(u".L");
        const auto& from = out.timeFrom;
        if (!from || from->date != f[2] || from->time != f[3] || from->dayFirst != dayFirst) {
            quoteTime(f[2], f[3], rowSymbol, out.time);
            out.timeFrom = QuoteFields::TimeFrom{f[2].toString(), f[3].toString(), dayFirst};
        }
        out.add(5, QStringView(out.time));
    } else {
        out.add(5, std::nullopt);
    }
    out.add(6, f.at(4));
    if (f.count > 5 && f[5] == u"N/A") return;
    out.add(7, f.at(5));
    out.add(8, f.at(6));
    out.add(9, f.at(7));
    out.add(10, f.count > 8 ? std::optional<QStringView>(f.restFrom(8)) : std::nullopt);
    constants();
}

QList<FieldText> readQuoteLine(const QString& line, const QString& theExchange, const QString& rowSymbol,
                               const QDate& today)
{
    QuoteFields q;
    readQuoteFields(line, theExchange, rowSymbol, today, q);
    QList<FieldText> out;
    for (const QuoteFields::Field& f : q.fields())
        out << FieldText{f.ordinal, f.text ? std::optional<QString>(f.text->toString()) : std::nullopt,
                         f.historyTakesText};
    return out;
}

// ---- Quote times -------------------------------------------------------------------------

std::optional<QString> NormalizeQuoteDate(const QString& dateTime, const QString& quoteSymbol)
{
    const qsizetype blank = dateTime.indexOf(' ');
    if (blank < 0) return QString();
    QChar sep;
    if (dateTime.contains('-')) sep = '-';
    else if (dateTime.contains('/')) sep = '/';
    else return std::nullopt;

    const QString datePart = dateTime.left(blank);
    const QString timePart = dateTime.mid(blank + 1);
    const qsizetype s1 = datePart.indexOf(sep);
    if (s1 < 0) return std::nullopt;
    const qsizetype s2 = datePart.indexOf(sep, s1 + 1);
    if (s2 < 0) return std::nullopt;

    // A part the number reading cannot hold (its value is given as 0, "1e400") is
    // out of range as well.
    bool overflow = false;
    const auto part = [&overflow](const QString& t) {
        const double v = plat::val(t);
        if (v == 0)
            for (const QChar c : t)
                if (c >= u'1' && c <= u'9') overflow = true;
        return v;
    };
    const double a = part(datePart.left(s1));
    const double b = part(datePart.mid(s1 + 1, s2 - s1 - 1));
    const double y = part(datePart.mid(s2 + 1));
    if (overflow) return std::nullopt;
    // A part no date can have (and any that an int cannot hold) makes the date unreadable.
    const auto inRange = [](double v, double max) { return v >= 0 && v <= max; };
    if (!inRange(b, 31) || !inRange(a, 31) || !inRange(y, 9999)) return std::nullopt;
    if (a != std::floor(a) || b != std::floor(b) || y != std::floor(y)) return std::nullopt;

    const bool dayFirst = quoteSymbol.endsWith(QLatin1String(".L"));
    const int day = int(dayFirst ? a : b);
    const int month = int(dayFirst ? b : a);
    if (month < 1 || month > 12) return std::nullopt;
    int year = int(y);
    if (year < 100) year = plat::fullYear(year, 2);
    const QDate date(year, month, day);
    if (!date.isValid()) return std::nullopt;
    return QStringLiteral("%1/%2/%3 ")
               .arg(day, 2, 10, QChar('0'))
               .arg(QLatin1String(kMonths[month - 1]))
               .arg(year, 4, 10, QChar('0'))
           + timePart;
}

std::optional<QTime> readTimeOfDay(const QString& text) { return readTimeOfDay(QStringView(text)); }

std::optional<QTime> readTimeOfDay(QStringView text)
{
    const QStringView t = text.trimmed();
    qsizetype i = 0;
    const int h = twoDigits(t, i);
    if (h < 0) return std::nullopt;
    int m = 0, sec = 0;
    bool colon = false;
    if (i < t.size() && t[i] == ':') {
        colon = true;
        ++i;
        m = twoDigits(t, i);
        if (m < 0) return std::nullopt;
        if (i < t.size() && t[i] == ':') {
            ++i;
            sec = twoDigits(t, i);
            if (sec < 0) return std::nullopt;
        }
    }
    while (i < t.size() && t[i].isSpace()) ++i;
    const qsizetype ampm = amPmAt(t, i);
    if (i + ampm != t.size() || (!colon && !ampm)) return std::nullopt;
    int hour = h;
    if (ampm) {
        if (h > 12) return std::nullopt;
        hour = h % 12 + (t[i].toUpper() == 'P' ? 12 : 0);
    }
    if (hour > 23 || m > 59 || sec > 59) return std::nullopt;
    return QTime(hour, m, sec);
}

std::optional<QDateTime> readDateTime(const QString& text, bool dayFirst)
{
    const auto dt = readDateAndTime(text, dayFirst);
    if (!dt) return std::nullopt;
    return QDateTime(dt->first, dt->second);
}

std::optional<std::pair<QDate, QTime>> readDateAndTime(const QString& text, bool dayFirst)
{
    QVarLengthArray<QStringView, 8> tokens;
    const QStringView all(text);
    for (qsizetype i = 0; i < all.size();) {
        while (i < all.size() && all[i].isSpace()) ++i;
        const qsizetype start = i;
        while (i < all.size() && !all[i].isSpace()) ++i;
        if (i > start) tokens.append(all.mid(start, i - start));
    }
    if (tokens.isEmpty()) return std::nullopt;
    QStringList dateTokens;
    QString timeText;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QStringView tk = tokens[i];
        if (timeText.isEmpty() && looksLikeTime(tk)) {
            timeText = tk.toString();
            if (i + 1 < tokens.size() && isAmPm(tokens[i + 1])) timeText += ' ' + tokens[++i].toString();
        } else {
            dateTokens << tk.toString();
        }
    }
    QStringList parts;
    if (dateTokens.size() == 1) {
        const QString& d = dateTokens[0];
        const QChar sep = d.contains('/') ? QChar('/') : QChar('-');
        parts = d.split(sep);
    } else if (dateTokens.size() == 3) {
        parts = dateTokens;
    } else {
        return std::nullopt;
    }
    const auto date = dateOfParts(parts, dayFirst);
    if (!date) return std::nullopt;
    QTime time(0, 0);
    if (!timeText.isEmpty()) {
        const auto t = readTimeOfDay(timeText);
        if (!t) return std::nullopt;
        time = *t;
    }
    return std::make_pair(*date, time);
}

QString isoText(const QDate& d, const QTime& t)
{
    if (!d.isValid() || !t.isValid() || d.year() < 0 || d.year() > 9999) return {};
    char buf[20];
    auto put = [&buf](int at, int v, int digits) {
        for (int i = digits - 1; i >= 0; --i, v /= 10) buf[at + i] = char('0' + v % 10);
    };
    put(0, d.year(), 4);
    buf[4] = '-';
    put(5, d.month(), 2);
    buf[7] = '-';
    put(8, d.day(), 2);
    buf[10] = ' ';
    put(11, t.hour(), 2);
    buf[13] = ':';
    put(14, t.minute(), 2);
    buf[16] = ':';
    put(17, t.second(), 2);
    return QString::fromLatin1(buf, 19);
}

namespace {

// Reads up to max digits at i; -1 when there are fewer than min.
int digitsAt(QStringView s, qsizetype& i, int min, int max)
{
    int v = 0, n = 0;
    for (; n < max && i < s.size() && isDigit(s[i]); ++n, ++i) v = v * 10 + (s[i].unicode() - '0');
    return n < min ? -1 : v;
}

// The quote time in its usual shape, "m/d/yyyy" with "h:mm" and an optional AM/PM
// marker ("4:01PM", "4:01P", "16:05"), read directly: exactly what the general
// reading below makes of such texts. False when the texts have any other shape
// (or a date that does not exist): the general reading decides those.
bool quickQuoteTime(QStringView d, QStringView t, bool dayFirst, QString& out)
{
    qsizetype i = 0;
    const int a = digitsAt(d, i, 1, 2);
    if (a < 0 || i >= d.size() || d[i++] != u'/') return false;
    const int b = digitsAt(d, i, 1, 2);
    if (b < 0 || i >= d.size() || d[i++] != u'/') return false;
    int year = digitsAt(d, i, 1, 4);
    if (year < 0 || i != d.size()) return false;
    const int month = dayFirst ? b : a, day = dayFirst ? a : b;
    if (month < 1 || month > 12) return false;
    if (year < 100) year = plat::fullYear(year, 2);
    if (!QDate::isValid(year, month, day)) return false;

    qsizetype j = 0;
    const int h = digitsAt(t, j, 1, 2);
    if (h < 0 || j >= t.size() || t[j++] != u':') return false;
    const int m = digitsAt(t, j, 2, 2);
    if (m < 0) return false;
    char16_t marker = 0;
    if (j < t.size()) {
        marker = QChar(t[j++]).toUpper().unicode();
        if (marker != u'A' && marker != u'P') return false;
        if (j < t.size() && QChar(t[j]).toUpper() == u'M') ++j;
        if (j != t.size()) return false;
    }
    // With a marker the hour counts from 1 to 12. A time that does not exist
    // ("13:00PM", "24:00", "4:60PM") gives no quote time.
    int hour = h;
    if (marker) hour = h > 12 ? -1 : h % 12 + (marker == u'P' ? 12 : 0);
    if (hour < 0 || hour > 23 || m > 59) out.resize(0);
    else writeIso(out, year, month, day, hour, m, 0);
    return true;
}

} // namespace

void quoteTime(QStringView dateField, QStringView timeField, QStringView rowSymbol, QString& out)
{
    if (quickQuoteTime(unquote(dateField), unquote(timeField), rowSymbol.endsWith(u".L"), out)) return;
    out = quoteTime(dateField.toString(), timeField.toString(), rowSymbol.toString());
}

QString quoteTime(const QString& dateField, const QString& timeField, const QString& rowSymbol)
{
    const QString d = unquote(dateField);
    QString t = unquote(timeField);
    // "4:01PM" loses its last character ("4:01P"); a 24-hour time keeps all its digits.
    if (t.endsWith(QLatin1String("AM"), Qt::CaseInsensitive) || t.endsWith(QLatin1String("PM"), Qt::CaseInsensitive))
        t.chop(1);
    const QString dt = d + ' ' + t;
    const auto normalized = NormalizeQuoteDate(dt, rowSymbol);
    const auto read = readDateAndTime(normalized ? *normalized : dt);
    if (!read) return {};
    // Stored to the minute, as the quote time is formatted "dd/mmm/yyyy hh:mm".
    return isoText(read->first, QTime(read->second.hour(), read->second.minute()));
}

QString londonQuoteTime(const QString& timeText, const QDate& today)
{
    const auto t = readTimeOfDay(timeText);
    if (!t || !today.isValid()) return {};
    return isoText(today, *t);
}

// ---- Alerts ----------------------------------------------------------------------------

namespace {
// numberText(v) appended to `out`.
void appendNumberText(QString& out, double v)
{
    // Prices and volumes are nearly always whole cents: the double nearest to a
    // decimal of at most 13 significant digits, two of them decimals. Rounded to 15
    // significant digits such a value gives back that decimal, so its text is
    // written here directly, as the general formatting would write it (no trailing
    // zeros, no exponent below 1e11). Everything else goes the general way.
    if (std::isfinite(v) && std::abs(v) < 1e11 && !(v == 0 && std::signbit(v))) {
        const double scaled = std::round(v * 100);
        const long long cents = (long long)scaled;
        if (double(cents) / 100 == v) {
            const unsigned long long a = cents < 0 ? 0ull - (unsigned long long)cents : (unsigned long long)cents;
            char buf[32];
            char* e = buf + sizeof buf;
            char* p = e;
            const unsigned frac = unsigned(a % 100);
            unsigned long long whole = a / 100;
            if (frac) {
                if (frac % 10) *--p = char('0' + frac % 10);
                *--p = char('0' + frac / 10);
                *--p = '.';
            }
            do {
                *--p = char('0' + whole % 10);
                whole /= 10;
            } while (whole);
            if (cents < 0) *--p = '-';
            out.append(QLatin1String(p, e - p));
            return;
        }
    }
    QString s = QString::number(v, 'g', 15);
    s.replace('e', 'E');
    out.append(s);
}
} // namespace

QString numberText(double v)
{
    QString s;
    appendNumberText(s, v);
    return s;
}

QStringList alertTexts(const AlertRow& r)
{
    auto num = [](const QVariant& v) -> std::optional<double> {
        // The stored forms directly; anything else as QVariant converts it.
        if (v.typeId() == QMetaType::Double) return *static_cast<const double*>(v.constData());
        if (v.typeId() == QMetaType::LongLong) return double(*static_cast<const qlonglong*>(v.constData()));
        if (!v.isValid() || v.isNull()) return std::nullopt;
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok) return std::nullopt;
        return d;
    };
    QStringList out;
    const auto disabled = num(r.watchDisabled);
    if (!disabled || *disabled != 0) return out;
    const auto low = num(r.watchLow), price = num(r.currentPrice), high = num(r.watchHigh);
    const auto volume = num(r.dayVolume), watchVolume = num(r.watchVolume);
    // "<symbol><is at><a><with><b>", made in one string.
    auto text = [&r](QLatin1String isAt, double a, QLatin1String with, double b) {
        QString t;
        t.reserve(r.symbol.size() + isAt.size() + with.size() + 48);
        t.append(r.symbol);
        t.append(isAt);
        appendNumberText(t, a);
        t.append(with);
        appendNumberText(t, b);
        return t;
    };
    if (volume && watchVolume && float(*watchVolume) < float(*volume))
        out << text(QLatin1String(" volume is at "), *volume, QLatin1String(" with a watch volume of "), *watchVolume);
    if (low && price && float(*low) >= float(*price))
        out << text(QLatin1String(" is at "), *price, QLatin1String(" with a low watch price of "), *low);
    if (high && price && float(*high) <= float(*price))
        out << text(QLatin1String(" is at "), *price, QLatin1String(" with a high watch price of "), *high);
    return out;
}

// ---- Index lines -------------------------------------------------------------------------

namespace {
IndexLine readIndexLine(const QString& line, const QDate& today);
} // namespace

std::optional<IndexLine> takeIndexLine(QString& rest, const QDate& today)
{
    IndexLineReader reader(rest);
    auto line = reader.next(today);
    rest.remove(0, reader.position());
    return line;
}

qsizetype IndexLineReader::nextOf(qsizetype& cached, QStringView what)
{
    // A position found before stays the first one at or after pos_, which only grows.
    if (cached < pos_) {
        cached = text_.indexOf(what, pos_);
        if (cached < 0) cached = text_.size();
    }
    return cached;
}

std::optional<IndexLine> IndexLineReader::next(const QDate& today)
{
    const qsizetype n = text_.size();
    if (nextOf(comma_, u",") >= n) {
        pos_ = n;
        return std::nullopt;
    }
    // The line runs to the first CR LF; without one, to the first LF; else to the end.
    qsizetype len, skip;
    if (const qsizetype e = nextOf(crlf_, u"\r\n"); e < n) {
        len = e - pos_;
        skip = len + 2;
    } else if (const qsizetype l = nextOf(lf_, u"\n"); l < n) {
        len = l - pos_;
        skip = len + 1;
    } else {
        len = skip = n - pos_;
    }
    const QString line = text_.mid(pos_, len).toString();
    pos_ += skip;
    return readIndexLine(line, today);
}

namespace {

IndexLine readIndexLine(const QString& line, const QDate& today)
{
    IndexLine out;
    const QStringList f = line.split(',');
    out.symbol = f[0];
    out.index = indexByLineSymbol(out.symbol.toStdString());
    if (!out.index) return out;
    auto at = [&f](qsizetype i) { return i < f.size() ? std::optional<QString>(f[i]) : std::nullopt; };
    out.value = at(1);

    const bool european = out.index->region == IndexRegion::European;
    const QString rowCode = QString::fromLatin1(out.index->rowCode.data(), qsizetype(out.index->rowCode.size()));
    qsizetype changeAt = 4;
    if (european && f.size() > 2 && !f[2].contains('/') && readTimeOfDay(f[2])) {
        // The London service's short line: a bare time where the date stands and
        // no separate time field, so the change follows the time directly.
        out.time = isoText(today, *readTimeOfDay(f[2]));
        changeAt = 3;
    } else if (f.size() > 3) {
        const QString d = f[2] + ' ' + f[3];
        if (european) {
            if (d.contains('/')) {
                // The U.K. service writes its dates day first.
                if (const auto dt = readDateAndTime(d, true)) out.time = isoText(dt->first, dt->second);
                else out.timeUnreadable = true;
            } else if (const auto t = readTimeOfDay(f[3])) {
                out.time = isoText(today, *t);
            }
        } else if (readDateAndTime(d, false)) {
            const auto normalized = NormalizeQuoteDate(d, rowCode);
            const auto dt = normalized ? readDateAndTime(*normalized) : std::nullopt;
            if (dt) out.time = isoText(dt->first, dt->second);
            else out.timeUnreadable = true;
        }
    }
    out.change = at(changeAt);
    out.missingFields = !out.change.has_value();
    if (!european) {
        const auto open = at(changeAt + 1);
        if (open && plat::val(*open) != 0) out.open = open;
    }
    return out;
}

} // namespace

// ---- The Australasian index page ---------------------------------------------------------

std::optional<AustralianIndexes> readAustralianPage(const QString& page, int year)
{
    QString front = page;
    // Cuts front up to and including `marker`; false when it is not there.
    auto cutPast = [&front](const QString& marker) {
        const qsizetype i = front.indexOf(marker);
        if (i < 0) return false;
        front.remove(0, i + marker.size());
        return true;
    };
    if (!cutPast(QStringLiteral("<small>")) || !cutPast(QStringLiteral(" "))) return std::nullopt;

    qsizetype end = front.indexOf(QLatin1String("AEST"));
    if (end < 0) end = front.indexOf(QLatin1String("AEDT"));
    if (end < 0) return std::nullopt;
    const QString s = front.left(end);
    const qsizetype b1 = s.indexOf(' ');
    if (b1 < 0) return std::nullopt;
    const QString w1 = s.left(b1);
    const QString r = s.mid(b1 + 1).trimmed();
    const qsizetype b2 = r.indexOf(' ');
    if (b2 < 0) return std::nullopt;
    const QString w2 = r.left(b2);
    const QString w3 = r.mid(b2 + 1);
    if (w1.isEmpty() || w2.isEmpty() || w3.isEmpty()) return std::nullopt;

    AustralianIndexes out;
    out.stamp = w3 + ' ' + w1 + ' ' + w2 + ' ' + QString::number(year);

    const char* markers[3] = {"^AORD", "NZ Top 40", "Hang Seng"};
    for (int k = 0; k < 3; ++k) {
        const qsizetype m = front.indexOf(QLatin1String(markers[k]));
        if (m < 0) return std::nullopt;
        front.remove(0, m);
        if (!cutPast(QStringLiteral("<b>"))) return std::nullopt;
        const qsizetype vEnd = front.indexOf(QLatin1String("</b>"));
        if (vEnd < 0) return std::nullopt;
        out.value[k] = front.left(vEnd);
        if (k == 1) {
            if (!cutPast(QStringLiteral("<small"))) return std::nullopt;
            if (front.isEmpty()) return std::nullopt;
            front.remove(0, 1);
        } else if (!cutPast(QStringLiteral("<small>"))) {
            return std::nullopt;
        }
        if (front.startsWith(QLatin1String("<font color=")) && !cutPast(QStringLiteral(">"))) return std::nullopt;
        const qsizetype paren = front.indexOf('(');
        if (paren < 0) return std::nullopt;
        out.change[k] = front.left(paren);
    }
    return out;
}

} // namespace pollwright
