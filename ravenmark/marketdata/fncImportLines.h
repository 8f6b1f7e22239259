#pragma once
// One line of an end-of-day import file read by the window's choices: its fields by
// the field order, the date forms, the number forms, the byte-order mark before a
// first line, the header and the preview of the first data line. Plain functions over
// the line's bytes, with no window and no database: the import (fncImportExport.cpp)
// reads its lines through them, and so does the fuzz target of the import's lines.
#include "ravenmark/marketdata/fncImportExport.h"
#include "ravenmark/marketdata/fncTextLines.h"
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace rk::importline {

// ---- Dates

struct DateLayout {
    bool monthFirst = false;   // "mm/dd/yy", "mm/dd/yyyy": month/day/year as written
    bool valid = false;
    int length = 0;
    int yearPos = -1, yearLen = 0, monthPos = -1, dayPos = -1;
};

// A date format as the places of its tokens (ParseImportDate tells the forms).
DateLayout dateLayoutOf(const QString& format);

// Whether `s` is one or more ASCII digits, and their value in `value`.
bool digitsOf(QByteArrayView s, int& value);

// A date field as ISO text in iso[11]; false when it does not read.
bool readDate(QByteArrayView text, const DateLayout& l, char* iso);

// ---- Numbers

enum class NumberRead { Empty, Number, Unreadable };

// A number field: blanks around it, a sign, a fraction and an exponent as usual; a
// comma only as a thousands separator, after one to three digits and before groups
// of exactly three ("1,234,567.5"), the first group not beginning with 0. A decimal
// comma ("12,5", "0,750") does not read, nor does "012,345". A number is finite.
NumberRead readNumber(QByteArrayView text, double& out);

// ---- Field orders

enum Slot { slSkip = -1, slSymbol, slDate, slOpen, slHigh, slLow, slClose, slVolume, slTime, slCurrent, kSlots };

extern const char* const kSlotNames[kSlots];

// The slot of a field name of the order; slSkip for "SkipField" and any other name.
Slot slotOf(const QString& name);

struct ImportLayout {
    FileText text = FileText::Windows1252;
    QByteArray delimiter;   // in the file's text
    std::vector<Slot> entrySlots;   // per entry of the order
    DateLayout date;
};

// How the import reads the lines of a file of `text` by the choices (Time and
// Current are not imported: skipped).
ImportLayout importLayoutOf(const TransferChoices& c, FileText text = FileText::Windows1252);

// A line's fields by slot (the later of two entries of one name wins), as they read:
// a quoted field without its quotes. A field is a view of the line, or of `store`
// when its text does not stand in the line as it reads (a doubled quote inside).
struct LineFields {
    QByteArrayView f[kSlots];
    bool has[kSlots] = {};
    QByteArray store[kSlots];
};

enum class LineProblem { None, NotUtf8, TooFewFields, OpenQuote, NoSymbol, ControlInSymbol, FormatInSymbol, BadDate };

// The reason a line is skipped, as the closing message names it.
const char* problemText(LineProblem p);

// The symbol field of a line as characters ("" when the line has none).
QString symbolOf(QByteArrayView line, const ImportLayout& l);

// A line checked and taken apart into `fields`, its date as ISO text in iso[11].
LineProblem checkLine(QByteArrayView line, const ImportLayout& l, LineFields& fields, char* iso);

constexpr QByteArrayView kByteOrderMark = kUtf8ByteOrderMark;

// A line given as characters, as the bytes of a file and how they read. A leading
// byte-order mark, the character itself or its three bytes read as Windows-1252 text,
// makes the line UTF-8 (the rest of a line read that way is UTF-8 read as
// Windows-1252, and goes back to its bytes); without one it is Windows-1252.
struct LineBytes {
    QByteArray bytes;
    FileText text;
};
LineBytes bytesOfLine(const QString& line);

// ---- Values

// The five number columns of a line as bound: a value, or null where the field was
// not a number (the column keeps what it holds).
struct ImportValues {
    double v[5];
    bool set[5];
};

// The five number columns of a line; `unread` gets a bit (1 << slot) for each field
// that is not a number.
ImportValues valuesOf(const LineFields& f, unsigned& unread);

// The fields of `unread` as the closing message names them, in file order:
// Close "12,5".
QStringList unreadFields(const LineFields& f, unsigned unread, const ImportLayout& l);

// ---- The first line

// The preview of a first data line given as the file's bytes, read by `l`.
std::optional<QString> previewOf(QByteArrayView bytes, const TransferChoices& c, const ImportLayout& l);

// Whether a first line given as the file's bytes is a header, read by `l`.
bool isHeaderLine(QByteArrayView bytes, const ImportLayout& l);

} // namespace rk::importline
