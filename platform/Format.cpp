/*
 * Turns numbers and dates into text by masks, and reads numbers, dates and times back from text.
 * formatNumber converts the value to a Decimal of at most fifteen significant digits, rounds that
 * digit string with roundTo and lays it out by the mask's digit places. formatDate splits its mask
 * into tokens and fills each code from the date or time. val reads a leading number leniently,
 * while toNumber accepts only a text that is wholly a number. toDateTime and toDay share
 * readDateTime, which tries ISO first and then three date pieces with an optional time, taking
 * two-digit years through fullYear's window.
 */
#include "platform/Format.h"
#include "platform/Clock.h"
#include <QStringList>
#include <cmath>
#include <limits>
#include <cstdio>
#include <string>

namespace plat {
namespace {

// ---------------------------------------------------------------- numbers

// A non-negative value as decimal digits: value = 0.<digits> x 10^exp.
// Fifteen significant digits, as a double holds reliably: 2.675 reads as 2.675,
// not as 2.67499999..., so rounding at the last shown place works on the decimal
// value the user sees.
struct Decimal {
    std::string digits;   // no leading zeros; empty for zero
    int exp = 0;
};

// Reads the digits out of printf's scientific form: 2.675 prints as 2.67500000000000e+00, giving
// digits "2675" once trailing zeros go and exp 0 + 1 = 1. Zero, infinity and NaN give the empty
// Decimal, which the steps below read as zero.
Decimal toDecimal(double v)
{
    Decimal d;
    if (v == 0) return d;
    if (!std::isfinite(v)) return d;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", v);   // d.dddddddddddddde±XX
    const std::string s(buf);
    const auto e = s.find('e');
    if (e == std::string::npos || e < 2) return d;
    // The leading digit plus the fourteen after the point; the point itself, at index 1, is
    // skipped.
    d.digits = s.substr(0, 1) + s.substr(2, e - 2);
    // printf's exponent counts from one digit before the point, the Decimal's from the point
    // before all digits, hence the + 1.
    d.exp = std::stoi(s.substr(e + 1)) + 1;
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Rounds to `decimals` places after the point, halves away from zero.
void roundTo(Decimal& d, int decimals)
{
    // For digits "2675", exp 1 and two decimals, keep is 3; the fourth digit, 5, rounds "267" up
    // to "268", that is 2.68.
    const int keep = d.exp + decimals;   // digits that stay
    if (keep >= int(d.digits.size())) return;
    // The whole value lies below a tenth of the last kept place, so under half of it, and rounds
    // to zero: 0.004 (digits "4", exp -2) at one decimal gives keep -1.
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    const bool up = d.digits[size_t(keep)] >= '5';
    d.digits.resize(size_t(keep));
    if (up) {
        // The carry runs left over nines; when every kept digit was a nine a leading 1 goes in
        // front and the exponent grows: 0.9996 at three decimals, digits "9996" exp 0, ends as "1"
        // with exp 1, that is 1.
        int i = keep - 1;
        while (i >= 0 && d.digits[size_t(i)] == '9') d.digits[size_t(i--)] = '0';
        if (i >= 0) ++d.digits[size_t(i)];
        else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exp;
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    // An emptied string goes back to exp 0, the same form toDecimal gives zero.
    if (d.digits.empty()) d.exp = 0;
}

char digitAt(const Decimal& d, int pos)   // pos 0 = first digit after 0.
{
    // Positions outside the stored digits read as '0', supplying the zeros before the first digit
    // of a small value and after the last of a short one.
    return pos >= 0 && pos < int(d.digits.size()) ? d.digits[size_t(pos)] : '0';
}

// Inserts a comma wherever the digits still to come are a multiple of three: "1234567" becomes
// "1,234,567".
QString groupThousands(const QString& digits)
{
    QString out;
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Fifteen significant digits in Qt's 'g' form with the exponent letter upper-cased, so 1e20 gives
// "1E+20".
QString generalNumber(double v)
{
    QString s = QString::number(v, 'g', 15);
    s.replace("e+", "E+").replace("e-", "E-");
    return s;
}

// ---------------------------------------------------------------- dates

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
// Monday first, so Qt's dayOfWeek, 1 for Monday, indexes it after subtracting one.
const char* const kDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Zero-pads to at least two digits; longer numbers pass unchanged.
QString two(int n) { return QString::number(n).rightJustified(2, '0'); }

// Month 1..12 from an English name or its first three letters; 0 when none.
int monthFromName(const QString& s)
{
    // Any match needs at least the three-letter form, so shorter text fails at once.
    if (s.size() < 3) return 0;
    for (int m = 0; m < 12; ++m) {
        const QString name = QString::fromLatin1(kMonths[m]);
        if (s.compare(name, Qt::CaseInsensitive) == 0 || s.compare(name.left(3), Qt::CaseInsensitive) == 0)
            return m + 1;
    }
    // The four-letter "Sept" matches neither the full name nor the three-letter form, so it is
    // taken separately.
    if (s.compare("Sept", Qt::CaseInsensitive) == 0) return 9;
    return 0;
}

bool allDigits(const QString& s)
{
    if (s.isEmpty()) return false;
    // Only ASCII 0-9 count, since QChar::isDigit alone also accepts digits of other scripts.
    for (QChar c : s)
        if (!c.isDigit() || c.unicode() > 127) return false;
    return true;
}

// A year field of the date forms read here: two or four digits; -1 otherwise.
int yearOfField(const QString& s)
{
    // One, two or four digits: a one- or two-digit field goes through fullYear's window, a
    // four-digit one is the year as written.
    if (!allDigits(s) || s.size() == 3 || s.size() > 4) return -1;
    return plat::fullYear(s.toInt(), int(s.size()));
}

// "h:mm", "h:mm:ss", each optionally followed by AM or PM (with or without a
// blank), or "h AM". Empty text is midnight.
std::optional<QTime> parseTime(QString t)
{
    t = t.trimmed();
    if (t.isEmpty()) return QTime(0, 0);
    int half = 0;   // 1 AM, 2 PM
    const QString up = t.toUpper();
    // A trailing AM or PM, or the bare letter A or P, in either case, sets the half of the day and
    // is cut off before the numbers are split.
    if (up.endsWith("AM") || up.endsWith("PM")) {
        half = up.endsWith("AM") ? 1 : 2;
        t.chop(2);
        t = t.trimmed();
    } else if (up.endsWith('A') || up.endsWith('P')) {
        half = up.endsWith('A') ? 1 : 2;
        t.chop(1);
        t = t.trimmed();
    }
    const QStringList parts = t.split(':');
    // A bare hour is allowed only with a half of the day, as in "5 PM"; more than two colons fail.
    if (parts.size() > 3 || (parts.size() == 1 && !half)) return std::nullopt;
    int v[3] = {0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        // Each field must be one or two ASCII digits, so an empty field, as in "5:", fails.
        if (!allDigits(parts[i]) || parts[i].size() > 2) return std::nullopt;
        v[i] = parts[i].toInt();
    }
    int h = v[0];
    if (half) {
        if (h > 12) return std::nullopt;
        // 12 AM is hour 0 and 12 PM stays 12; other PM hours gain twelve, so "1:30 PM" is 13:30.
        if (half == 1 && h == 12) h = 0;
        if (half == 2 && h < 12) h += 12;
    }
    if (h > 23 || v[1] > 59 || v[2] > 59) return std::nullopt;
    return QTime(h, v[1], v[2]);
}

// A date of three parts: numbers in month, day, year order (year, month, day
// when the first has four digits), or with the month as a name, first (mmm dd yyyy)
// or second (dd mmm yyyy).
std::optional<QDate> parseDate(const QStringList& p)
{
    if (p.size() != 3) return std::nullopt;
    int y = -1, m = 0, d = 0;
    // A month name in the first or second piece decides the order before the all-digit forms are
    // tried; a day piece that is not one or two digits becomes 0, which QDate rejects below.
    if (int mn = monthFromName(p[0])) {
        m = mn;
        d = allDigits(p[1]) && p[1].size() <= 2 ? p[1].toInt() : 0;
        y = yearOfField(p[2]);
    } else if (int mn = monthFromName(p[1])) {
        m = mn;
        d = allDigits(p[0]) && p[0].size() <= 2 ? p[0].toInt() : 0;
        y = yearOfField(p[2]);
    } else if (allDigits(p[0]) && allDigits(p[1]) && allDigits(p[2])) {
        // A four-digit first piece reads as year, month, day ("2024/05/31"); otherwise month, day,
        // year ("05/31/24").
        if (p[0].size() == 4) {
            y = p[0].toInt();
            if (p[1].size() > 2 || p[2].size() > 2) return std::nullopt;
            m = p[1].toInt();
            d = p[2].toInt();
        } else {
            if (p[0].size() > 2 || p[1].size() > 2) return std::nullopt;
            m = p[0].toInt();
            d = p[1].toInt();
            y = yearOfField(p[2]);
        }
    }
    // y stays -1 when no form matched or the year field was bad; QDate then also rejects days past
    // the month's end, as in 02/30/2024.
    if (y < 0) return std::nullopt;
    const QDate date(y, m, d);
    if (!date.isValid()) return std::nullopt;
    return date;
}

} // namespace

// ---------------------------------------------------------------- public

QString formatNumber(double v, const QString& mask)
{
    if (!std::isfinite(v)) return {};
    if (mask.isEmpty()) return generalNumber(v);

    QString m = mask;
    if (m.compare("Percent", Qt::CaseInsensitive) == 0) m = "0.00%";
    else if (m.compare("Fixed", Qt::CaseInsensitive) == 0) m = "0.00";
    else if (m.compare("Standard", Qt::CaseInsensitive) == 0) m = "#,##0.00";
    else if (m.compare("General Number", Qt::CaseInsensitive) == 0) return generalNumber(v);

    // Read the mask: literal text before and after the digit places, the digit
    // places before and after the point, grouping, percent.
    const auto isPlace = [](QChar c) { return c == '#' || c == '0' || c == ',' || c == '.'; };
    // first and last mark the outermost place characters: in "$#,##0.00 USD" the prefix is "$" and
    // the suffix " USD".
    int first = -1, last = -1;
    for (int i = 0; i < m.size(); ++i)
        if (isPlace(m[i])) {
            if (first < 0) first = i;
            last = i;
        }
    // The '%' itself stays in the prefix or suffix as literal text; here it only turns on the
    // hundredfold scaling.
    const bool percent = m.contains('%');
    if (first < 0) return m;   // nothing but literal text
    QString prefix = m.left(first), suffix = m.mid(last + 1);
    const QString body = m.mid(first, last - first + 1);
    const int point = int(body.indexOf('.'));
    const QString intPart = point < 0 ? body : body.left(point);
    const QString fracPart = point < 0 ? QString() : body.mid(point + 1);
    // The '0' places before the point are the least count of integer digits: "000" writes 5 as
    // "005".
    const int minInt = int(intPart.count('0'));
    const bool grouping = intPart.contains(',') && (intPart.count('#') + minInt) > 0;
    int maxDec = 0, minDec = 0;
    // maxDec counts every digit place after the point and minDec those up to the last '0', so
    // ".0#0#" keeps at least three and at most four decimals.
    for (QChar c : fracPart) {
        if (c == '#' || c == '0') ++maxDec;
        if (c == '0') minDec = maxDec;
    }

    const bool negative = v < 0;
    // A percent whose hundredfold overflows moves the point of its digits instead.
    const double scaled = std::fabs(v) * (percent ? 100.0 : 1.0);
    Decimal d = toDecimal(std::isfinite(scaled) ? scaled : std::fabs(v));
    // Two more on the exponent multiply the digits by 100: 1e307, digits "1" exp 308, becomes exp
    // 310.
    if (!std::isfinite(scaled) && !d.digits.empty()) d.exp += 2;
    // Rounding works on the decimal digits at the mask's widest decimals: 0.12345 with "0.00%"
    // scales to 12.345, digits "12345" exp 2, and rounds to "1235", laid out below as "12.35%".
    roundTo(d, maxDec);

    QString intDigits;
    // The first exp digits lie before the point; a value under one has exp 0 or less and no
    // integer digits, so "#.##" writes 0.5 as ".5".
    for (int i = 0; i < d.exp; ++i) intDigits += QChar(digitAt(d, i));
    if (intDigits.size() < minInt) intDigits = QString(minInt - intDigits.size(), '0') + intDigits;
    if (grouping) intDigits = groupThousands(intDigits);

    QString frac;
    // Fraction digits start at position exp: 0.005 (digits "5", exp -2) at three places reads
    // positions -2, -1 and 0 as "005".
    for (int i = 0; i < maxDec; ++i) frac += QChar(digitAt(d, d.exp + i));
    while (frac.size() > minDec && frac.endsWith('0')) frac.chop(1);

    QString out = intDigits;
    // A mask with a point writes it even when no fraction digit is left: "#.##" writes 2 as "2.".
    if (point >= 0) out += '.' + frac;
    // The minus sign goes before the prefix: -5 with "$0" gives "-$5".
    return (negative ? "-" : "") + prefix + out + suffix;
}

QString formatDate(const QDateTime& dt, const QString& mask)
{
    if (!dt.isValid()) return {};
    const QDate date = dt.date();
    const QTime time = dt.time();
    const QString lower = mask.toLower();
    // Decided once for the whole mask, so an AM/PM code anywhere makes every h code twelve-hour.
    const bool twelveHour = lower.contains("ampm") || lower.contains("am/pm") || lower.contains("a/p");

    // Tokenise first, so that "m" after an hour or before seconds reads as minutes.
    struct Tok { QString text; bool literal; };
    QList<Tok> toks;
    // Each token is a quoted literal (an unclosed quote runs to the end), a backslash-escaped
    // character, an AM/PM code, a run of one code letter in any case, or one other character kept
    // as text.
    for (int i = 0; i < mask.size();) {
        const QChar c = mask[i].toLower();
        if (mask[i] == '"') {
            const int end = int(mask.indexOf('"', i + 1));
            toks.append({mask.mid(i + 1, (end < 0 ? mask.size() : end) - i - 1), true});
            i = end < 0 ? int(mask.size()) : end + 1;
        } else if (mask[i] == '\\' && i + 1 < mask.size()) {
            toks.append({mask.mid(i + 1, 1), true});
            i += 2;
        } else if (lower.mid(i, 4) == "ampm" || lower.mid(i, 5) == "am/pm") {
            const int len = lower.mid(i, 4) == "ampm" ? 4 : 5;
            toks.append({mask.mid(i, len), false});
            i += len;
        } else if (lower.mid(i, 3) == "a/p") {
            toks.append({mask.mid(i, 3), false});
            i += 3;
        } else if (c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 'n' || c == 's') {
            int j = i;
            while (j < mask.size() && mask[j].toLower() == c) ++j;
            // Code runs are stored in lower case; the AM/PM tokens above keep the mask's case,
            // which the output reads.
            toks.append({lower.mid(i, j - i), false});
            i = j;
        } else {
            toks.append({QString(mask[i]), true});
            ++i;
        }
    }

    // prevCode and nextCode skip literal tokens and give the first letter of the nearest code on
    // that side, or a null QChar past either end.
    const auto prevCode = [&](int k) -> QChar {
        for (int i = k - 1; i >= 0; --i)
            if (!toks[i].literal) return toks[i].text[0];
        return {};
    };
    const auto nextCode = [&](int k) -> QChar {
        for (int i = k + 1; i < toks.size(); ++i)
            if (!toks[i].literal) return toks[i].text[0];
        return {};
    };

    QString out;
    for (int k = 0; k < toks.size(); ++k) {
        const QString& t = toks[k].text;
        if (toks[k].literal) {
            out += t;
            continue;
        }
        const QString tl = t.toLower();
        if (tl == "ampm" || tl == "am/pm") {
            const QString s = time.hour() < 12 ? "AM" : "PM";
            // Only a lower-case "am/pm" writes "am" or "pm"; "ampm" writes upper case in any case.
            out += t[0].isLower() && tl == "am/pm" ? s.toLower() : s;
        } else if (tl == "a/p") {
            const QString s = time.hour() < 12 ? "A" : "P";
            out += t[0].isLower() ? s.toLower() : s;
        } else if (tl[0] == 'd') {
            if (tl.size() == 1) out += QString::number(date.day());
            else if (tl.size() == 2) out += two(date.day());
            else if (tl.size() == 3) out += QString::fromLatin1(kDays[date.dayOfWeek() - 1]).left(3);
            else out += QString::fromLatin1(kDays[date.dayOfWeek() - 1]);
        } else if (tl[0] == 'm') {
            // An m or mm right after an hour or right before seconds, literals between ignored, is
            // minutes: in "hh:mm" it is minutes, in "mm/dd/yy" the month.
            const bool minutes = tl.size() <= 2 && (prevCode(k) == 'h' || nextCode(k) == 's');
            if (minutes) out += tl.size() == 1 ? QString::number(time.minute()) : two(time.minute());
            else if (tl.size() == 1) out += QString::number(date.month());
            else if (tl.size() == 2) out += two(date.month());
            else if (tl.size() == 3) out += QString::fromLatin1(kMonths[date.month() - 1]).left(3);
            else out += QString::fromLatin1(kMonths[date.month() - 1]);
        } else if (tl[0] == 'y') {
            // yyy or longer writes the full year padded to four digits, yy its last two, and a
            // single y the day of the year.
            if (tl.size() >= 3) out += QString::number(date.year()).rightJustified(4, '0');
            else if (tl.size() == 2) out += two(date.year() % 100);
            else out += QString::number(date.dayOfYear());
        } else if (tl[0] == 'h') {
            int h = time.hour();
            // Twelve-hour hours run 12, 1 to 11: hour 0 writes 12 and hour 13 writes 1.
            if (twelveHour) h = h % 12 == 0 ? 12 : h % 12;
            out += tl.size() == 1 ? QString::number(h) : two(h);
        } else if (tl[0] == 'n') {
            out += tl.size() == 1 ? QString::number(time.minute()) : two(time.minute());
        } else if (tl[0] == 's') {
            out += tl.size() == 1 ? QString::number(time.second()) : two(time.second());
        }
    }
    return out;
}

QString formatDate(const QDate& d, const QString& mask)
{
    if (!d.isValid()) return {};
    // A bare date is formatted as midnight, so time codes write zeros and AM/PM codes write AM.
    return formatDate(QDateTime(d, QTime(0, 0)), mask);
}

double val(const QString& text)
{
    // Blanks, tabs and line feeds are ignored anywhere, as the classic reader does.
    std::string s;
    // Blanks are removed rather than skipped, so "1 2 3" reads as 123; a non-ASCII character
    // becomes a byte no rule below accepts, ending the number there.
    for (QChar c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') s += c.unicode() < 128 ? char(c.unicode()) : '\x01';

    size_t i = 0;
    std::string num;
    // One sign, only at the start, and only the first point belong to the number; reading stops at
    // any other character.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) num += s[i++];
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(s[i]))) {
            num += s[i];
            digits = true;
        } else if (s[i] == '.' && !point) {
            num += '.';
            point = true;
        } else {
            break;
        }
    }
    // No digit at all, as in "-", "." or "abc", gives 0.
    if (!digits) return 0;
    // Exponent: E or D, optional sign, digits.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        size_t j = i + 1;
        std::string ex = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ex += s[j++];
        size_t k = j;
        while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ex += s[k++];
        // An exponent letter without digits after it is left off: "1.5E" reads 1.5, while "1.5D3"
        // reads 1500.
        if (k > j) num += ex;
    }
    const double v = std::strtod(num.c_str(), nullptr);
    // A number too large for a double, such as "1E400", gives 0 rather than infinity.
    return std::isfinite(v) ? v : 0;
}

std::optional<double> toNumber(const QString& text)
{
    // Unlike val, the whole trimmed text must be the number, blanks inside are not allowed, and
    // there is no D exponent.
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    std::string s;
    int i = 0;
    if (t[0] == '+' || t[0] == '-') s += char(t[i++].unicode());
    bool intDigits = false, fracDigits = false, point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c.isDigit() && c.unicode() < 128) {
            s += char(c.unicode());
            (point ? fracDigits : intDigits) = true;
        } else if (c == ',' && intDigits && !point) {
            continue;   // thousands separator
        } else if (c == '.' && !point) {
            s += '.';
            point = true;
        } else {
            break;
        }
    }
    // At least one digit on either side of the point: "5." and ".5" read, "." and "-" do not.
    if (!intDigits && !fracDigits) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        s += 'e';
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) s += char(t[i++].unicode());
        bool expDigits = false;
        for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i) {
            s += char(t[i].unicode());
            expDigits = true;
        }
        // An E must be followed by digits: "1e" and "1e+" fail.
        if (!expDigits) return std::nullopt;
    }
    // Anything left after the number fails the whole text, as in "12abc".
    if (i != t.size()) return std::nullopt;
    const double v = std::strtod(s.c_str(), nullptr);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

namespace {

// toDateTime, with or without the reading of a time alone.
std::optional<QDateTime> readDateTime(const QString& text, bool timeAlone)
{
    QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;

    // ISO: YYYY-MM-DD, then optionally a blank or "T" and the time.
    if (t.size() >= 10 && allDigits(t.left(4)) && t[4] == '-' && t[7] == '-') {
        const QDate d(t.left(4).toInt(), allDigits(t.mid(5, 2)) ? t.mid(5, 2).toInt() : 0,
                      allDigits(t.mid(8, 2)) ? t.mid(8, 2).toInt() : 0);
        if (!d.isValid()) return std::nullopt;
        QString rest = t.mid(10);
        if (rest.startsWith('T')) rest = rest.mid(1);
        // A time must follow a 'T' or a blank: "2024-05-01T09:30" and "2024-05-01 09:30" read,
        // "2024-05-0109:30" does not; nothing after the date gives midnight.
        if (!rest.isEmpty() && !rest[0].isSpace() && t[10] != 'T') return std::nullopt;
        QString r = rest.trimmed();
        // Fractions are cut only from h:mm:ss.fff, and a trailing Z is dropped with the time read
        // as written.
        if (const int dot = int(r.indexOf('.')); dot >= 0 && r.count(':') == 2) r = r.left(dot);   // fractions of a second
        if (r.endsWith('Z')) r.chop(1);
        const auto time = parseTime(r);
        if (!time) return std::nullopt;
        return QDateTime(d, *time);
    }

    // Split the date part into three pieces at "/", "-", ".", "," or blanks; the
    // time is what follows the third piece.
    QStringList parts;
    int i = 0;
    const auto isSep = [](QChar c) { return c == '/' || c == '-' || c == '.' || c == ',' || c.isSpace(); };
    // A piece that runs into ':' is a time where a date piece was due, ending the split early;
    // "Jan 5, 2024 9:30" gives "Jan", "5", "2024" and leaves " 9:30" from i.
    while (parts.size() < 3 && i < t.size()) {
        while (i < t.size() && isSep(t[i])) ++i;
        const int start = i;
        while (i < t.size() && !isSep(t[i]) && t[i] != ':') ++i;
        if (i < t.size() && t[i] == ':') break;   // a time where a date piece was due
        if (i > start) parts.append(t.mid(start, i - start));
    }
    if (parts.size() == 3) {
        const auto date = parseDate(parts);
        if (!date) return std::nullopt;
        // Whatever follows the third piece must be a time or nothing, so "12/25/2024 noon" fails.
        const auto time = parseTime(t.mid(i));
        if (!time) return std::nullopt;
        return QDateTime(*date, *time);
    }
    // A time alone is a time on the zero date, as the classic conversion gives it.
    if (timeAlone &&
        (t.contains(':') || t.endsWith("AM", Qt::CaseInsensitive) || t.endsWith("PM", Qt::CaseInsensitive))) {
        // "5 PM" splits into only two pieces and reads here as 17:00 on the zero date; toDay
        // passes false and gets nullopt instead.
        if (const auto time = parseTime(t)) return QDateTime(QDate(1899, 12, 30), *time);
    }
    return std::nullopt;
}

} // namespace

std::optional<QDateTime> toDateTime(const QString& text) { return readDateTime(text, true); }

std::optional<QDate> toDay(const QString& text)
{
    const auto dt = readDateTime(text, false);
    if (!dt) return std::nullopt;
    return dt->date();
}

int yearInWindow(int twoDigitYear, int currentYear)
{
    if (twoDigitYear < 0 || twoDigitYear > 99) return twoDigitYear;
    // The window runs from currentYear - 80 to currentYear + 19.
    int year = currentYear - currentYear % 100 + twoDigitYear;
    if (year > currentYear + 19) year -= 100;
    else if (year < currentYear - 80) year += 100;
    return year;
}

int fullYear(int year, int fieldDigits)
{
    if (fieldDigits > 2) return year;
    return yearInWindow(year, currentYear());
}

QString isoDate(const QDate& d)
{
    if (!d.isValid()) return {};
    // The year is zero-padded to four digits, so year 5 writes as 0005.
    return QString("%1-%2-%3").arg(d.year(), 4, 10, QChar('0')).arg(two(d.month()), two(d.day()));
}

QString isoDateTime(const QDateTime& dt)
{
    if (!dt.isValid()) return {};
    const QTime t = dt.time();
    // Seconds are the smallest unit written; milliseconds are dropped.
    return isoDate(dt.date()) + ' ' + two(t.hour()) + ':' + two(t.minute()) + ':' + two(t.second());
}

long long roundHalfEven(double v)
{
    // Outside the range of long long (and NaN) the cast would be undefined: clamp.
    constexpr double kLimit = 9223372036854775808.0;   // 2^63
    if (std::isnan(v)) return 0;
    if (v >= kLimit) return std::numeric_limits<long long>::max();
    if (v < -kLimit) return std::numeric_limits<long long>::min();
    const double f = std::floor(v);
    const double diff = v - f;
    long long r = static_cast<long long>(f);
    // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 floors to -3 with diff
    // 0.5, odd, so -2; the test is != 0 because -3 % 2 is -1.
    if (diff > 0.5 || (diff == 0.5 && (r % 2 != 0))) ++r;
    return r;
}

} // namespace plat
