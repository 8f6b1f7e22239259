#include "pollwright/basQuoteLine.h"
#include "platform/Format.h"
#include <QVarLengthArray>
#include <QUrl>
#include <cmath>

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

int fullYear(int y, int digits)
{
    if (digits <= 2) return y < 30 ? 2000 + y : 1900 + y;
    return y;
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
    y = fullYear(ys.toInt(), int(ys.size()));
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

QStringList requestForms(const QString& theExchange, const QString& s,
                         const std::function<bool(const QString&)>& isOtc)
{
    const auto ends = [&](const char* suffix) { return s.endsWith(QLatin1String(suffix)); };
    const bool asx = s.startsWith(QLatin1String("A."));
    QStringList forms;
    if (theExchange == kUS) {
        if (!ends(".L") && !ends(".TO") && !ends(".V") && !ends(".M") && !ends(".NZ") && !asx)
            forms << (isOtc && isOtc(s) ? s + ".OB" : s);
    } else if (theExchange == kCanada) {
        if (ends(".TO") || ends(".M") || ends(".V")) forms << s;
    } else if (theExchange == kLondon) {
        if (ends(".L") && !asx) forms << s;
    } else if (theExchange == kAustralia) {
        if (asx) forms << s.mid(2) + ".AX";
        if (ends(".NZ")) forms << s;
    }
    return forms;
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
    symbolList += encodeSymbol(requestForm) + '+';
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
    return realtimeList.contains(',' + symbol + ',');
}

// ---- The reply -------------------------------------------------------------------------

QString normalizeReply(const QString& reply, const std::function<void()>& yield)
{
    QString s = reply.toUpper();
    qsizetype from = 0;
    for (qsizetype i; (i = s.indexOf(QLatin1String(".OB"), from)) >= 0;) {
        if (yield) yield();
        s.remove(i, 3);
        if (yield) yield();
        from = std::max<qsizetype>(0, i - 2);
    }
    return s;
}

QString lineAt(const QString& reply, qsizetype pos, bool london, qsizetype& next)
{
    const qsizetype end = london ? reply.indexOf('\n', pos) : reply.indexOf(QLatin1String("\r\n"), pos);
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
    const qsizetype ax = line.indexOf(QLatin1String(".AX"));
    if (ax >= 1) line = QStringLiteral("\"A.") + line.mid(1, ax - 1) + line.mid(ax + 3);
    const qsizetype comma = line.indexOf(',');
    if (comma < 2) return std::nullopt;
    return line.mid(1, comma - 2);
}

// ---- One quote line ----------------------------------------------------------------

QList<FieldText> readQuoteLine(const QString& line, const QString& theExchange, const QString& rowSymbol,
                               const QDate& today)
{
    QList<FieldText> out;
    auto constants = [&out] {
        out << FieldText{11, QStringLiteral("0")} << FieldText{12, QStringLiteral("0")}
            << FieldText{13, QStringLiteral(" ")} << FieldText{14, QStringLiteral("0")};
    };

    if (isLondon(theExchange)) {
        QString l = line;
        l.remove('"');
        const QStringList f = l.split(',');
        auto at = [&f](qsizetype i) { return i < f.size() ? std::optional<QString>(f[i]) : std::nullopt; };
        out << FieldText{2, at(1)};
        qsizetype next = 3;
        std::optional<QString> time;
        if (f.size() > 2) {
            if (f[2].contains('/')) {
                time = at(3);
                next = 4;
            } else {
                time = f[2];
            }
        }
        out << FieldText{5, time ? std::optional<QString>(londonQuoteTime(*time, today)) : std::nullopt};
        out << FieldText{6, at(next)};
        out << FieldText{7, at(next + 1), true} << FieldText{8, at(next + 2), true}
            << FieldText{9, at(next + 3), true};
        std::optional<QString> volume;
        if (f.size() > next + 4) {
            volume = f.mid(next + 4).join(',');
            if (volume->endsWith('\r')) volume->chop(1);
        }
        out << FieldText{10, volume};
        constants();
        return out;
    }

    const QStringList f = line.split(',');
    auto at = [&f](qsizetype i) { return i < f.size() ? std::optional<QString>(f[i]) : std::nullopt; };
    out << FieldText{2, at(1)};
    out << FieldText{5, f.size() > 3 ? std::optional<QString>(quoteTime(f[2], f[3], rowSymbol)) : std::nullopt};
    out << FieldText{6, at(4)};
    if (f.size() > 5 && f[5] == QLatin1String("N/A")) return out;
    out << FieldText{7, at(5)} << FieldText{8, at(6)} << FieldText{9, at(7)};
    out << FieldText{10, f.size() > 8 ? std::optional<QString>(f.mid(8).join(',')) : std::nullopt};
    constants();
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

    const double a = plat::val(datePart.left(s1));
    const double b = plat::val(datePart.mid(s1 + 1, s2 - s1 - 1));
    const double y = plat::val(datePart.mid(s2 + 1));
    if (a != std::floor(a) || b != std::floor(b) || y != std::floor(y) || y < 0) return std::nullopt;

    const bool dayFirst = quoteSymbol.endsWith(QLatin1String(".L"));
    const int day = int(dayFirst ? a : b);
    const int month = int(dayFirst ? b : a);
    if (month < 1 || month > 12) return std::nullopt;
    int year = int(y);
    const int yearDigits = int(QString::number(year).size());
    if (year < 100) year = fullYear(year, yearDigits);
    const QDate date(year, month, day);
    if (!date.isValid()) return std::nullopt;
    return QStringLiteral("%1/%2/%3 ")
               .arg(day, 2, 10, QChar('0'))
               .arg(QLatin1String(kMonths[month - 1]))
               .arg(year, 4, 10, QChar('0'))
           + timePart;
}

std::optional<QTime> readTimeOfDay(const QString& text)
{
    const QStringView t = QStringView(text).trimmed();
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

QString numberText(double v)
{
    QString s = QString::number(v, 'g', 15);
    s.replace('e', 'E');
    return s;
}

QStringList alertTexts(const AlertRow& r)
{
    auto num = [](const QVariant& v) -> std::optional<double> {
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
    if (volume && watchVolume && float(*watchVolume) < float(*volume))
        out << r.symbol + " volume is at " + numberText(*volume) + " with a watch volume of " + numberText(*watchVolume);
    if (low && price && float(*low) >= float(*price))
        out << r.symbol + " is at " + numberText(*price) + " with a low watch price of " + numberText(*low);
    if (high && price && float(*high) <= float(*price))
        out << r.symbol + " is at " + numberText(*price) + " with a high watch price of " + numberText(*high);
    return out;
}

// ---- Index lines -------------------------------------------------------------------------

std::optional<IndexLine> takeIndexLine(QString& rest, const QDate& today)
{
    if (!rest.contains(',')) {
        rest.clear();
        return std::nullopt;
    }
    // The line runs to the first CR LF; without one, to the first LF; else to the end.
    qsizetype len = rest.indexOf(QLatin1String("\r\n")), skip = len + 2;
    if (len < 0) {
        len = rest.indexOf('\n');
        skip = len + 1;
    }
    if (len < 0) len = skip = rest.size();
    const QString line = rest.left(len);
    rest.remove(0, skip);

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
