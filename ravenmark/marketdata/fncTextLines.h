#pragma once
// Reading a text file line by line in a buffer of fixed size, and naming the lines it
// skipped in the message at the end of a run.
//
// CR LF, LF and a lone CR each end a line, so a file from an old Macintosh program or
// a line pasted with a stray CR reads as the lines it shows. A line longer than the
// limit is stepped over without ever being held whole, a piece (at most one chunk read)
// per call, so that a caller keeps its pace however long the line is; its end is
// reported as too long, and the next line reads as usual. A failed read is told apart
// from the end of the file: the line it cut is never handed out. Each byte is looked
// at once, however long its line, and the buffer never grows.
#include <QByteArray>
#include <QElapsedTimer>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

class QIODevice;

namespace rk {

class TextLineReader {
public:
    static constexpr qsizetype kMaxLine = 64 * 1024;   // bytes of one line, its line end apart
    static constexpr qsizetype kChunk = 256 * 1024;    // bytes asked of the device at a time

    enum class Status {
        Line,      // `line` holds the next line, without its line end
        TooLong,   // the next line was longer than the limit and was stepped over
        Piece,     // a piece of a line longer than the limit was stepped over; the line
                   // (number lineNumber() + 1) goes on, and ends in TooLong or Failed
        End,       // no more lines
        Failed,    // the device failed to read; what it had begun of a line is dropped
    };

    // Reads `device`, which is open for reading and positioned where reading starts.
    // A read that gives nothing is the end of the file.
    explicit TextLineReader(QIODevice& device, qsizetype maxLine = kMaxLine, qsizetype chunk = kChunk);

    // The next line; the view is valid until the next call (empty for TooLong and
    // Piece). Once a line is past the limit, a call reads at most one chunk of it.
    // After End or Failed every further call gives the same.
    Status next(QByteArrayView& line);

    // The number of the line last handed out or stepped over (the first line is 1);
    // after Piece, the line being stepped over is lineNumber() + 1, and after Failed
    // the line in which the read failed.
    qint64 lineNumber() const { return number_; }
    // The most bytes the reader ever holds: the limit and one chunk.
    qsizetype capacity() const { return buf_.size(); }
    qsizetype maxLine() const { return maxLine_; }
    qsizetype chunk() const { return chunk_; }
    // The device's description of a failed read.
    QString errorString() const { return error_; }

private:
    Status endLine(qsizetype end, qsizetype next, QByteArrayView& line);

    QIODevice& device_;
    qsizetype maxLine_;
    qsizetype chunk_;
    QByteArray buf_;           // allocated once: maxLine_ + chunk bytes
    qsizetype begin_ = 0;      // start of the line being read
    qsizetype scan_ = 0;       // next byte to look at
    qsizetype end_ = 0;        // end of the bytes read
    bool tooLong_ = false;     // the line being read passed the limit; its bytes are dropped
    bool lfAfterCR_ = false;   // the last chunk ended with a CR: an LF at the start of the next ends nothing
    bool atEnd_ = false;
    bool failed_ = false;
    qint64 number_ = 0;
    QString error_;
};

// How the bytes of a text file read as characters: Windows-1252, unless the file
// begins with a UTF-8 byte-order mark (a spreadsheet's "CSV UTF-8" file, an editor's
// UTF-8 with signature): then UTF-8, every line of it. No other guess is made.
enum class FileText { Windows1252, Utf8 };

// A UTF-8 byte-order mark, as its bytes.
inline constexpr QByteArrayView kUtf8ByteOrderMark("\xEF\xBB\xBF");

// Passes over a UTF-8 byte-order mark where `device` stands (the start of the file)
// and tells how the text after it reads.
FileText SkipByteOrderMark(QIODevice& device);

// Whether `bytes` are well-formed UTF-8 (no stray, cut, overlong or surrogate
// sequence); ASCII is.
bool IsUtf8Text(QByteArrayView bytes);

// The bytes as characters, each one (a byte-order mark among them, first or not). A
// malformed UTF-8 sequence reads as U+FFFD: for text that is shown only, never stored.
QString DecodeFileText(QByteArrayView bytes, FileText text);

// Whether a character, by its code point, is a control character (C0, DEL, C1) or an
// invisible format character (a byte-order mark, a soft hyphen, a zero-width or
// direction mark, a tag character).
inline bool IsControlOrFormat(char32_t u)
{
    const QChar::Category c = QChar::category(u);
    return c == QChar::Other_Control || c == QChar::Other_Format;
}

// The longest start of `bytes` of at most `size` bytes that does not cut a UTF-8
// character (for Windows-1252 text, simply `size` bytes).
QByteArrayView FirstBytesOf(QByteArrayView bytes, qsizetype size, FileText text);

// A text up to its first line end (CR or LF), or the whole text when it has none.
QByteArrayView FirstLineOf(QByteArrayView text);

// A count and its noun: "1 line", "3 lines".
QString CountOf(qint64 n, const char* one, const char* many);

// The first few of `total` things, named and joined by ", ", then " and N more" for
// those not named, with the noun when one is given: "2, 4 and 3 more",
// "line 2 (no date) and 1 more line".
QString NamedAndMore(const QStringList& named, qint64 total, const char* one = nullptr, const char* many = nullptr);

// Tells a long reader of lines when to look up from them (commit, show progress,
// let the window's events and other programs' writes in, see Cancel): every line read
// counts, empty or stepped over, so a run of lines without data keeps the pace too,
// and so does every piece of a line too long. The clock is read every `lookEvery`
// lines and at every piece (a read of up to a chunk, as slow as the device); due
// once `ms` have passed since the last time it was due.
class LinePacer {
public:
    explicit LinePacer(int ms, unsigned lookEvery = 64) : ms_(ms), lookEvery_(lookEvery ? lookEvery : 1)
    {
        timer_.start();
    }
    // After a line.
    bool due()
    {
        if (++count_ % lookEvery_ != 0) return false;
        return elapsed();
    }
    // After a piece of a line too long (TextLineReader::Status::Piece).
    bool duePiece()
    {
        count_ = 0;
        return elapsed();
    }

private:
    bool elapsed()
    {
        if (timer_.elapsed() < ms_) return false;
        timer_.restart();
        return true;
    }

    QElapsedTimer timer_;
    qint64 ms_;
    unsigned lookEvery_;
    unsigned count_ = 0;
};

} // namespace rk
