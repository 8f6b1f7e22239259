#include "ravenmark/marketdata/fncImportLines.h"
#include "ravenmark/marketdata/fncSymbolLists.h"
#include "platform/Codepage.h"
#include "platform/Format.h"
#include <QDate>
#include <charconv>
#include <cmath>
#include <cstring>

namespace rk {

namespace importline {

namespace {

bool isImportDigit(char c) { return c >= '0' && c <= '9'; }

const Slot kValueSlots[5] = {slHigh, slLow, slOpen, slClose, slVolume};

bool dayOf(int y, int m, int d, char* iso)
{
    if (y < 1 || y > 9999 || !QDate::isValid(y, m, d)) return false;
    for (int i = 3; i >= 0; --i, y /= 10) iso[i] = char('0' + y % 10);
    iso[4] = '-';
    iso[5] = char('0' + m / 10);
    iso[6] = char('0' + m % 10);
    iso[7] = '-';
    iso[8] = char('0' + d / 10);
    iso[9] = char('0' + d % 10);
    iso[10] = 0;
    return true;
}

enum class Walk { Whole, TooFewFields, OpenQuote };

// One field as the walk finds it: its text as it stands, or for a quoted field the
// text between its quotes (`doubled` when a doubled quote stands in it for one) and
// what follows the closing quote up to the delimiter (`after`, most often nothing).
struct RawField {
    QByteArrayView text;
    QByteArrayView after;
    bool quoted = false;
    bool doubled = false;
    bool plain() const { return !doubled && after.isEmpty(); }
};

// A field as it reads: the text of a quoted field without its quotes, a doubled quote
// read as one quote and what follows the closing quote appended. Bytes are copied into
// `store` only when the field does not stand in the line as it reads.
QByteArrayView fieldText(const RawField& f, QByteArray& store)
{
    if (f.plain()) return f.text;
    store.resize(0);
    store.reserve(f.text.size() + f.after.size());
    for (qsizetype i = 0; i < f.text.size(); ++i) {
        store.append(f.text[i]);
        if (f.text[i] == '"') ++i;   // the second quote of a doubled one
    }
    store.append(f.after);
    return store;
}

// Where the quote of a quoted field stands: the field's first character other than a
// blank (space or tab) is a double quote, and no delimiter begins among those blanks.
// -1 when the field is not quoted.
qsizetype openingQuote(QByteArrayView line, QByteArrayView delim, qsizetype start)
{
    for (qsizetype p = start; p < line.size(); ++p) {
        if (line[p] == '"') return p;
        if ((line[p] != ' ' && line[p] != '\t') || line.sliced(p).startsWith(delim)) return -1;
    }
    return -1;
}

// Walks a line entry by entry: each entry takes the text up to the next occurrence of
// the delimiter, stepped over whole; the last entry may also end at the end of the
// line (the delimiter is taken as appended to it). A field whose first character
// other than a blank is a double quote runs to its closing quote, delimiters within
// it included ("" inside is a quote of the text), and then to the next delimiter; the
// blanks before the quote are no part of it. Unless the delimiter holds a double
// quote itself, or there is none (the line is one field). TooFewFields when an entry
// finds no field, OpenQuote when an entry's quote does not close on the line.
template <class F>
Walk walkFields(QByteArrayView line, QByteArrayView delim, int entries, F&& take)
{
    const bool quoting = !delim.isEmpty() && !delim.contains('"');
    qsizetype start = 0;
    for (int i = 0; i < entries; ++i) {
        RawField field;
        qsizetype from = start;   // where the delimiter that ends the field is looked for
        if (const qsizetype open = quoting && start < line.size() ? openingQuote(line, delim, start) : -1; open >= 0) {
            start = open;
            qsizetype q = start + 1;
            for (;; q += 2) {
                q = line.indexOf('"', q);
                if (q < 0) return Walk::OpenQuote;
                if (q + 1 >= line.size() || line[q + 1] != '"') break;
                field.doubled = true;
            }
            field.quoted = true;
            field.text = line.sliced(start + 1, q - start - 1);
            from = q + 1;
        }
        qsizetype end = delim.isEmpty() ? -1 : line.indexOf(delim, from);
        if (end < 0) {
            if (start > line.size() || i < entries - 1) return Walk::TooFewFields;
            end = line.size();
        }
        if (field.quoted) field.after = line.sliced(from, end - from);
        else field.text = line.sliced(start, end - start);
        take(i, field);
        start = end + delim.size();
    }
    return Walk::Whole;
}

Walk splitInto(QByteArrayView line, QByteArrayView delim, const std::vector<Slot>& entrySlots, LineFields& out)
{
    return walkFields(line, delim, int(entrySlots.size()), [&](int i, const RawField& field) {
        const Slot s = entrySlots[size_t(i)];
        if (s != slSkip) {
            out.f[s] = fieldText(field, out.store[s]);
            out.has[s] = true;
        }
    });
}

} // namespace

DateLayout dateLayoutOf(const QString& format)
{
    DateLayout l;
    if (format.compare(QLatin1String("mm/dd/yy"), Qt::CaseInsensitive) == 0
        || format.compare(QLatin1String("mm/dd/yyyy"), Qt::CaseInsensitive) == 0) {
        l.monthFirst = l.valid = true;
        return l;
    }
    l.length = int(format.size());
    bool twice = false;
    for (int i = 0; i < format.size();) {
        auto at = [&](const char* token) { return format.mid(i, int(strlen(token))).compare(QLatin1String(token), Qt::CaseInsensitive) == 0; };
        if (at("yyyy") || at("yy")) {
            twice = twice || l.yearPos >= 0;
            l.yearPos = i;
            l.yearLen = at("yyyy") ? 4 : 2;
            i += l.yearLen;
        } else if (at("mm")) {
            twice = twice || l.monthPos >= 0;
            l.monthPos = i;
            i += 2;
        } else if (at("dd")) {
            twice = twice || l.dayPos >= 0;
            l.dayPos = i;
            i += 2;
        } else {
            ++i;
        }
    }
    l.valid = !twice && l.yearPos >= 0 && l.monthPos >= 0 && l.dayPos >= 0;
    return l;
}

bool digitsOf(QByteArrayView s, int& value)
{
    if (s.isEmpty()) return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool readDate(QByteArrayView text, const DateLayout& l, char* iso)
{
    if (!l.valid) return false;
    if (l.monthFirst) {
        const char sep = text.contains('-') && !text.contains('/') ? '-' : '/';
        int parts[3] = {0, 0, 0}, k = 0, digits = 0;
        for (char ch : text) {
            if (ch == sep) {
                if (digits == 0 || ++k > 2) return false;
                digits = 0;
            } else if (ch >= '0' && ch <= '9') {
                if (++digits > 4 || (k < 2 && digits > 2)) return false;
                parts[k] = parts[k] * 10 + (ch - '0');
            } else {
                return false;
            }
        }
        if (k != 2 || digits == 0) return false;
        return dayOf(plat::fullYear(parts[2], digits), parts[0], parts[1], iso);
    }
    if (text.size() != l.length) return false;
    int y = 0, m = 0, d = 0;
    if (!digitsOf(text.sliced(l.yearPos, l.yearLen), y) || !digitsOf(text.sliced(l.monthPos, 2), m)
        || !digitsOf(text.sliced(l.dayPos, 2), d))
        return false;
    return dayOf(plat::fullYear(y, l.yearLen), m, d, iso);
}

NumberRead readNumber(QByteArrayView text, double& out)
{
    text = text.trimmed();
    if (text.isEmpty()) return NumberRead::Empty;
    QByteArrayView t = text.front() == '+' ? text.sliced(1) : text;
    if (t.isEmpty()) return NumberRead::Unreadable;
    auto convert = [&out](const char* from, const char* to) {
        const auto [end, ec] = std::from_chars(from, to, out);
        return ec == std::errc() && end == to && std::isfinite(out) ? NumberRead::Number : NumberRead::Unreadable;
    };
    if (!t.contains(',')) return convert(t.data(), t.data() + t.size());
    char plain[64];
    qsizetype n = 0, i = 0;
    if (t.front() == '-') plain[n++] = t[i++];
    // A first group that begins with 0 is a decimal comma ("0,750" is three quarters
    // in a file written for a decimal comma), never a thousands form.
    if (i < t.size() && t[i] == '0') return NumberRead::Unreadable;
    qsizetype lead = 0;
    while (i < t.size() && isImportDigit(t[i]) && lead < 4) plain[n++] = t[i++], ++lead;
    if (lead < 1 || lead > 3) return NumberRead::Unreadable;
    while (i < t.size() && t[i] == ',') {
        if (t.size() - i < 4 || !isImportDigit(t[i + 1]) || !isImportDigit(t[i + 2]) || !isImportDigit(t[i + 3])) return NumberRead::Unreadable;
        if (n + 3 > qsizetype(sizeof plain)) return NumberRead::Unreadable;
        plain[n++] = t[i + 1], plain[n++] = t[i + 2], plain[n++] = t[i + 3];
        i += 4;
    }
    const QByteArrayView rest = t.sliced(i);
    if ((!rest.isEmpty() && isImportDigit(rest.front())) || rest.contains(',') || n + rest.size() > qsizetype(sizeof plain))
        return NumberRead::Unreadable;
    std::memcpy(plain + n, rest.data(), size_t(rest.size()));
    n += rest.size();
    return convert(plain, plain + n);
}

const char* const kSlotNames[kSlots] = {"Symbol", "Date", "Open", "High", "Low", "Close", "Volume", "Time", "Current"};

Slot slotOf(const QString& name)
{
    for (int i = 0; i < kSlots; ++i)
        if (name == QLatin1String(kSlotNames[i])) return Slot(i);
    return slSkip;
}

ImportLayout importLayoutOf(const TransferChoices& c, FileText text)
{
    ImportLayout l;
    l.text = text;
    l.delimiter = text == FileText::Utf8 ? c.delimiter.toUtf8() : plat::toWindows1252(c.delimiter);
    for (const QString& name : c.order) {
        Slot s = slotOf(name);
        if (s == slTime || s == slCurrent) s = slSkip;
        l.entrySlots.push_back(s);
    }
    l.date = dateLayoutOf(c.dateFormat);
    return l;
}

const char* problemText(LineProblem p)
{
    switch (p) {
    case LineProblem::NotUtf8: return "not UTF-8 text";
    case LineProblem::TooFewFields: return "too few fields";
    case LineProblem::OpenQuote: return "a double quote (\") that does not close";
    case LineProblem::NoSymbol: return "no symbol";
    case LineProblem::ControlInSymbol: return "a control character in the symbol";
    case LineProblem::FormatInSymbol: return "an invisible format character in the symbol";
    case LineProblem::BadDate: return "the date does not read";
    default: return "";
    }
}

QString symbolOf(QByteArrayView line, const ImportLayout& l)
{
    LineFields f;
    splitInto(line, l.delimiter, l.entrySlots, f);
    return DecodeFileText(f.f[slSymbol], l.text);
}

LineProblem checkLine(QByteArrayView line, const ImportLayout& l, LineFields& fields, char* iso)
{
    for (int s = 0; s < kSlots; ++s) {
        fields.f[s] = QByteArrayView();
        fields.has[s] = false;
    }
    // A line of a UTF-8 file that is not UTF-8 would be stored mangled: it is refused.
    if (l.text == FileText::Utf8 && !IsUtf8Text(line)) return LineProblem::NotUtf8;
    switch (splitInto(line, l.delimiter, l.entrySlots, fields)) {
    case Walk::Whole: break;
    case Walk::TooFewFields: return LineProblem::TooFewFields;
    case Walk::OpenQuote: return LineProblem::OpenQuote;
    }
    if (fields.f[slSymbol].isEmpty()) return LineProblem::NoSymbol;
    // A symbol that shows as another could never be typed or matched (SymbolFlawOf).
    switch (SymbolFlawOf(fields.f[slSymbol], l.text)) {
    case SymbolFlaw::None: break;
    case SymbolFlaw::Control: return LineProblem::ControlInSymbol;
    case SymbolFlaw::Format: return LineProblem::FormatInSymbol;
    }
    if (!readDate(fields.f[slDate], l.date, iso)) return LineProblem::BadDate;
    return LineProblem::None;
}


LineBytes bytesOfLine(const QString& line)
{
    if (line.startsWith(QChar(0xFEFF))) return {QStringView(line).sliced(1).toUtf8(), FileText::Utf8};
    static const QString asRead = plat::fromWindows1252(kByteOrderMark);
    if (line.startsWith(asRead)) return {plat::toWindows1252(QStringView(line).sliced(asRead.size())), FileText::Utf8};
    return {plat::toWindows1252(line), FileText::Windows1252};
}

// The five number columns of a line; `unread` gets a bit (1 << slot) for each field
// that is not a number.
ImportValues valuesOf(const LineFields& f, unsigned& unread)
{
    ImportValues r;
    unread = 0;
    for (int i = 0; i < 5; ++i) {
        const Slot s = kValueSlots[i];
        r.v[i] = 0;
        const NumberRead n = f.has[s] ? readNumber(f.f[s], r.v[i]) : NumberRead::Empty;
        r.set[i] = n == NumberRead::Number || (n == NumberRead::Empty && s != slClose);
        if (n == NumberRead::Unreadable) unread |= 1u << s;
    }
    return r;
}

// The fields of `unread` as the closing message names them, in file order:
// Close "12,5".
QStringList unreadFields(const LineFields& f, unsigned unread, const ImportLayout& l)
{
    QStringList out;
    for (const Slot s : l.entrySlots) {
        if (s == slSkip || !(unread & (1u << s))) continue;
        unread &= ~(1u << s);
        const QByteArrayView v = f.f[s];
        QString shown = DecodeFileText(FirstBytesOf(v, 24, l.text), l.text);
        if (v.size() > 24) shown += QStringLiteral("...");
        out << QString::fromLatin1(kSlotNames[s]) + QStringLiteral(" \"") + shown + QLatin1Char('"');
    }
    return out;
}


std::optional<QString> previewOf(QByteArrayView bytes, const TransferChoices& c, const ImportLayout& l)
{
    const QByteArrayView first = FirstLineOf(bytes);
    LineFields fields;
    char iso[11];
    if (checkLine(first, l, fields, iso) != LineProblem::None) return std::nullopt;
    const std::optional<std::vector<QByteArray>> parts = SplitImportLine(first, l.delimiter, int(l.entrySlots.size()));
    if (!parts) return std::nullopt;
    QStringList lines;
    for (int i = 0; i < c.order.size(); ++i) {
        const QString field = DecodeFileText((*parts)[size_t(i)], l.text);
        const QString& name = c.order[i];
        if (l.entrySlots[size_t(i)] == slSkip) {
            lines << QStringLiteral("Skipped\t(") + field + QLatin1Char(')');
        } else if (l.entrySlots[size_t(i)] == slDate) {
            char one[11];
            readDate((*parts)[size_t(i)], l.date, one);
            const QDate d = QDate::fromString(QString::fromLatin1(one, 10), Qt::ISODate);
            lines << name + QLatin1Char('\t') + (l.date.monthFirst ? field : plat::formatDate(d, QStringLiteral("mm/dd/yyyy")));
        } else {
            lines << name + QLatin1Char('\t') + field;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

bool isHeaderLine(QByteArrayView bytes, const ImportLayout& l)
{
    const QByteArrayView first = FirstLineOf(bytes);
    if (l.text == FileText::Utf8 && !IsUtf8Text(first)) return false;
    const std::optional<std::vector<QByteArray>> parts = SplitImportLine(first, l.delimiter, int(l.entrySlots.size()));
    if (!parts) return false;
    bool any = false;
    for (size_t i = 0; i < parts->size(); ++i) {
        if (l.entrySlots[i] == slSkip) continue;
        const QByteArray& f = (*parts)[i];
        double v = 0;
        char iso[11];
        if (f.trimmed().isEmpty() || readNumber(f, v) != NumberRead::Unreadable || readDate(f, l.date, iso)
            || plat::toDay(DecodeFileText(f, l.text)))
            return false;
        any = true;
    }
    return any;
}

} // namespace importline

std::optional<std::vector<QByteArray>> SplitImportLine(QByteArrayView line, QByteArrayView delimiter, int entries)
{
    std::vector<QByteArray> out;
    QByteArray store;
    const importline::Walk w = importline::walkFields(line, delimiter, entries, [&](int, const importline::RawField& field) {
        out.push_back(importline::fieldText(field, store).toByteArray());
    });
    if (w != importline::Walk::Whole) return std::nullopt;
    return out;
}

std::optional<QDate> ParseImportDate(const QString& text, const QString& format)
{
    char iso[11];
    if (!importline::readDate(plat::toWindows1252(text), importline::dateLayoutOf(format), iso)) return std::nullopt;
    return QDate::fromString(QString::fromLatin1(iso, 10), Qt::ISODate);
}

std::optional<QString> PreviewImportRecord(const QString& line, const TransferChoices& c)
{
    const importline::LineBytes b = importline::bytesOfLine(line);
    return importline::previewOf(b.bytes, c, importline::importLayoutOf(c, b.text));
}

bool IsImportHeader(const QString& line, const TransferChoices& c)
{
    const importline::LineBytes b = importline::bytesOfLine(line);
    return importline::isHeaderLine(b.bytes, importline::importLayoutOf(c, b.text));
}

} // namespace rk
