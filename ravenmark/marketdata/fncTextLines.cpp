#include "ravenmark/marketdata/fncTextLines.h"
#include "platform/Codepage.h"
#include <QIODevice>
#include <QStringDecoder>
#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rk {

namespace {

// The first CR or LF in [p, end), or end.
const char* findLineEnd(const char* p, const char* end)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned hits = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        if (hits) return p + std::countr_zero(hits);
    }
#endif
    while (p < end && *p != '\n' && *p != '\r') ++p;
    return p;
}

} // namespace

QByteArrayView FirstLineOf(QByteArrayView text)
{
    return text.first(findLineEnd(text.data(), text.data() + text.size()) - text.data());
}

FileText SkipByteOrderMark(QIODevice& device)
{
    if (device.peek(kUtf8ByteOrderMark.size()) != kUtf8ByteOrderMark) return FileText::Windows1252;
    device.skip(kUtf8ByteOrderMark.size());
    return FileText::Utf8;
}

bool IsUtf8Text(QByteArrayView bytes)
{
    return bytes.isValidUtf8();
}

QString DecodeFileText(QByteArrayView bytes, FileText text)
{
    if (text == FileText::Windows1252) return plat::fromWindows1252(bytes);
    // QString::fromUtf8 drops a byte-order mark that starts its bytes; here the mark
    // is text like any other character (the file's own is passed over before).
    if (bytes.startsWith(kUtf8ByteOrderMark))
        return QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom)(bytes);
    return QString::fromUtf8(bytes);
}

QByteArrayView FirstBytesOf(QByteArrayView bytes, qsizetype size, FileText text)
{
    if (size >= bytes.size()) return bytes;
    if (text == FileText::Utf8)
        while (size > 0 && (uchar(bytes[size]) & 0xC0) == 0x80) --size;   // a continuation byte: inside a character
    return bytes.first(size);
}

QString CountOf(qint64 n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QString NamedAndMore(const QStringList& named, qint64 total, const char* one, const char* many)
{
    QString text = named.join(QLatin1String(", "));
    const qint64 more = total - named.size();
    if (more <= 0) return text;
    text += QStringLiteral(" and %1 more").arg(more);
    if (one) text += QLatin1Char(' ') + QLatin1String(more == 1 ? one : many);
    return text;
}

TextLineReader::TextLineReader(QIODevice& device, qsizetype maxLine, qsizetype chunk)
    : device_(device), maxLine_(maxLine), chunk_(chunk), buf_(maxLine + chunk, Qt::Uninitialized)
{
}

TextLineReader::Status TextLineReader::endLine(qsizetype end, qsizetype next, QByteArrayView& line)
{
    ++number_;
    const bool tooLong = tooLong_ || end - begin_ > maxLine_;
    line = tooLong ? QByteArrayView() : QByteArrayView(buf_.constData() + begin_, end - begin_);
    begin_ = scan_ = next;
    tooLong_ = false;
    return tooLong ? Status::TooLong : Status::Line;
}

TextLineReader::Status TextLineReader::next(QByteArrayView& line)
{
    bool read = false;   // this call has read a chunk
    for (;;) {
        const char* data = buf_.constData();
        const char* hit = findLineEnd(data + scan_, data + end_);
        if (hit < data + end_) {
            const qsizetype at = hit - data;
            qsizetype after = at + 1;
            if (*hit == '\r') {
                if (after < end_) {
                    if (data[after] == '\n') ++after;
                } else {
                    lfAfterCR_ = true;   // the LF of a CR LF may start the next chunk
                }
            }
            return endLine(at, after, line);
        }
        scan_ = end_;
        if (failed_) return Status::Failed;
        if (atEnd_) {
            if (begin_ == end_ && !tooLong_) return Status::End;
            return endLine(end_, end_, line);   // the last line has no line end
        }
        // Past the limit the line's bytes are dropped as they come; below it, what was
        // read of it moves to the front, so the buffer holds at most the limit and a chunk.
        if (tooLong_ || end_ - begin_ > maxLine_) {
            tooLong_ = true;
            begin_ = end_;
            // A line past the limit is stepped over a chunk a call: the caller looks up
            // between its pieces as between lines.
            if (read) {
                line = QByteArrayView();
                return Status::Piece;
            }
        }
        const qsizetype kept = end_ - begin_;
        if (begin_ > 0 && kept > 0) std::memmove(buf_.data(), data + begin_, size_t(kept));
        begin_ = 0;
        scan_ = end_ = kept;
        // A line past the limit is read a chunk at a time, so that a piece of it is a chunk at most.
        const qint64 room = buf_.size() - end_;
        const qint64 got = device_.read(buf_.data() + end_, tooLong_ ? std::min<qint64>(room, chunk_) : room);
        if (got < 0) {
            failed_ = true;
            error_ = device_.errorString();
            begin_ = scan_ = end_ = 0;
            return Status::Failed;
        }
        if (got == 0) {
            atEnd_ = true;
            lfAfterCR_ = false;
            continue;
        }
        end_ += got;
        read = true;
        if (lfAfterCR_) {
            lfAfterCR_ = false;
            if (buf_.at(0) == '\n') begin_ = scan_ = 1;
        }
    }
}

} // namespace rk
