// Fuzz target for the reading of an end-of-day import file: its lines as the line
// reader cuts them (checked against a plain cut of the same bytes, a line too long
// stepped over in pieces), and one line as the import reads it by the window's
// choices: the byte-order mark, the fields by the field order, the date forms, the
// number forms, the header test and the preview of the first data line.
//
// Input: three selector characters, then the text. The first picks the field order,
// the second the delimiter and the third the date format ('0' the first of each,
// '1' the next, and so on round). The text is read whole as a file, and its first
// line as the line of the import, also by a date format made of the line's start.
#include "ravenmark/marketdata/fncImportLines.h"
#include "ravenmark/marketdata/fncTextLines.h"
#include <QBuffer>
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace rk;
using namespace rk::importline;

namespace {

const QStringList kOrders[] = {
    {"Symbol", "Date", "Open", "High", "Low", "Close", "Volume"},
    {"Symbol", "SkipField", "Date", "Open", "High", "Low", "Close", "Volume", "SkipField"},
    {"Date", "Symbol", "Close"},
    {"Symbol", "Date", "Close", "Time", "Current", "SkipField"},
    {"Symbol", "Date", "Close", "Close", "Symbol"},
    {"Symbol"},
    {},
};
const char* const kDelimiters[] = {",", ";", "\t", " ", "", "||", "\xC3\xA9", ",,"};
const char* const kDateFormats[] = {"mm/dd/yy", "mm/dd/yyyy", "yyyymmdd", "yyyy-mm-dd", "dd.mm.yy",
                                    "yymmdd",   "",           "MMDDYYYY", "yyyy",       "ddmmyyyyyy"};

template <class T, size_t N>
const T& pick(const T (&table)[N], char selector)
{
    return table[uchar(selector - '0') % N];
}

void expect(bool sound)
{
    if (!sound) __builtin_trap();
}

// A date read must be a day of the calendar in years 1 to 9999.
void checkDate(QByteArrayView text, const DateLayout& layout)
{
    char iso[11];
    if (!readDate(text, layout, iso)) return;
    const QDate d = QDate::fromString(QString::fromLatin1(iso, 10), Qt::ISODate);
    expect(d.isValid() && d.year() >= 1 && d.year() <= 9999);
}

void checkNumber(QByteArrayView text)
{
    double v = 0;
    if (readNumber(text, v) == NumberRead::Number) expect(std::isfinite(v));
}

// The lines of `text` cut by hand: CR LF, LF and a lone CR each end one; a last line
// without a line end counts when it has bytes. A line longer than `maxLine` is null.
std::vector<QByteArray> plainCut(QByteArrayView text, qsizetype maxLine)
{
    std::vector<QByteArray> lines;
    qsizetype start = 0;
    auto end = [&](qsizetype at) {
        const qsizetype n = at - start;
        lines.push_back(n > maxLine ? QByteArray() : text.sliced(start, n).toByteArray());
        if (n <= maxLine && lines.back().isNull()) lines.back() = QByteArray("");
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            end(i);
            start = i + 1;
        } else if (text[i] == '\r') {
            end(i);
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) end(text.size());
    return lines;
}

// The line reader over the whole text in small chunks, against the plain cut.
void readLines(const QByteArray& text, qsizetype maxLine, qsizetype chunk)
{
    QBuffer device;
    device.setData(text);
    device.open(QIODevice::ReadOnly);
    TextLineReader reader(device, maxLine, chunk);
    const std::vector<QByteArray> want = plainCut(text, maxLine);
    size_t n = 0;
    qint64 pieceOf = 0;
    QByteArrayView line;
    for (qsizetype calls = 0;; ++calls) {
        expect(calls <= text.size() + 2);   // every call reads a byte or ends a line
        const TextLineReader::Status s = reader.next(line);
        if (s == TextLineReader::Status::End) break;
        expect(s != TextLineReader::Status::Failed);
        if (s == TextLineReader::Status::Piece) {
            expect(line.isEmpty() && (pieceOf == 0 || pieceOf == reader.lineNumber() + 1));
            pieceOf = reader.lineNumber() + 1;
            continue;
        }
        expect(n < want.size() && reader.lineNumber() == qint64(n) + 1);
        if (s == TextLineReader::Status::TooLong) {
            expect(want[n].isNull() && (pieceOf == 0 || pieceOf == reader.lineNumber()));
        } else {
            expect(pieceOf == 0 && !want[n].isNull() && line == want[n]);
        }
        pieceOf = 0;
        ++n;
    }
    expect(n == want.size() && pieceOf == 0);
}

// One line as the import reads it, in the file's text `text`.
void readLine(QByteArrayView line, const TransferChoices& c, FileText text)
{
    const ImportLayout layout = importLayoutOf(c, text);
    LineFields fields;
    char iso[11];
    const LineProblem problem = checkLine(line, layout, fields, iso);
    symbolOf(line, layout);
    if (problem == LineProblem::None) {
        expect(!fields.f[slSymbol].isEmpty());
        const QDate d = QDate::fromString(QString::fromLatin1(iso, 10), Qt::ISODate);
        expect(d.isValid());
        unsigned unread = 0;
        const ImportValues values = valuesOf(fields, unread);
        for (int i = 0; i < 5; ++i) expect(!values.set[i] || std::isfinite(values.v[i]));
        unreadFields(fields, unread, layout);
    } else {
        problemText(problem);
    }
    for (int s = 0; s < kSlots; ++s)
        if (fields.has[s]) checkNumber(fields.f[s]), checkDate(fields.f[s], layout.date);
    // A line with a preview is one the import takes.
    if (previewOf(line, c, layout)) expect(problem == LineProblem::None);
    isHeaderLine(line, layout);
    // The split the preview shows gives the fields the import reads, quoted ones too.
    const auto parts = SplitImportLine(line, layout.delimiter, int(layout.entrySlots.size()));
    if (problem == LineProblem::TooFewFields || problem == LineProblem::OpenQuote) expect(!parts);
    if (problem != LineProblem::None) return;
    expect(parts.has_value() && parts->size() == layout.entrySlots.size());
    for (size_t i = 0; i < layout.entrySlots.size(); ++i) {
        const Slot s = layout.entrySlots[i];
        bool later = false;
        for (size_t j = i + 1; j < layout.entrySlots.size(); ++j) later = later || layout.entrySlots[j] == s;
        if (s != slSkip && !later) expect(fields.has[s] && fields.f[s] == QByteArrayView((*parts)[i]));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool selected = input.size() >= 3;
    const QByteArray text = selected ? input.sliced(3) : input;
    TransferChoices c;
    c.order = pick(kOrders, selected ? input[0] : '0');
    c.delimiter = QString::fromUtf8(pick(kDelimiters, selected ? input[1] : '0'));
    c.dateFormat = QString::fromLatin1(pick(kDateFormats, selected ? input[2] : '0'));

    // The whole text as a file, in chunks of a few bytes and of more, with limits
    // that its lines pass.
    readLines(text, 8, 3);
    readLines(text, 64, 16);
    readLines(text, 1024, 256);

    // Its start as a file's: a byte-order mark makes the file UTF-8 text.
    QBuffer device;
    device.setData(text);
    device.open(QIODevice::ReadOnly);
    const FileText fileText = SkipByteOrderMark(device);
    expect((fileText == FileText::Utf8) == text.startsWith(kUtf8ByteOrderMark));
    const QByteArrayView first = FirstLineOf(QByteArrayView(text).sliced(fileText == FileText::Utf8 ? 3 : 0));
    readLine(first, c, fileText);
    readLine(first, c, FileText::Windows1252);

    // The same line as characters, as the window's preview and header test take it.
    const QString shownAs[] = {QString::fromLatin1(text), QString::fromUtf8(text), DecodeFileText(text, FileText::Windows1252),
                               QString(QChar(0xFEFF)) + QString::fromUtf8(text)};
    for (const QString& shown : shownAs) {
        PreviewImportRecord(shown, c);
        IsImportHeader(shown, c);
    }

    // The first 64 fields of the line as numbers and as dates of every format, and by
    // a format of the line's own start.
    const DateLayout byText = dateLayoutOf(QString::fromLatin1(first.first(std::min<qsizetype>(first.size(), 64))));
    static const std::vector<DateLayout> layouts = [] {
        std::vector<DateLayout> all;
        for (const char* format : kDateFormats) all.push_back(dateLayoutOf(QString::fromLatin1(format)));
        return all;
    }();
    const int fields = std::min(int(std::count(first.begin(), first.end(), ',')) + 1, 64);
    for (const QByteArray& field : SplitImportLine(first, ",", fields).value_or(std::vector<QByteArray>{first.toByteArray()})) {
        checkNumber(field);
        for (const DateLayout& layout : layouts) checkDate(field, layout);
        checkDate(field, byText);
        ParseImportDate(QString::fromLatin1(field), c.dateFormat);
    }
    return 0;
}
