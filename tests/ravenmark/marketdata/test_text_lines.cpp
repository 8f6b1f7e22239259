// The bounded line reader of history and list files: CR LF, LF and a lone CR each
// end a line, also when a read ends between the CR and the LF, whatever the size of
// the reader's chunk; a line past the limit is stepped over in a buffer that keeps
// its size, first in the file or later, a chunk a call; a read that fails is told
// apart from the end of the file and never gives the line it cut.
#include "ravenmark/marketdata/fncSymbolLists.h"
#include "ravenmark/marketdata/fncTextLines.h"
#include "tests/ravenmark/marketdata/MadeDevice.h"
#include <gtest/gtest.h>

namespace {

using rk::TextLineReader;
using Status = TextLineReader::Status;

// Every line as "number:text" (or "number:<too long>"), then "<end>" or "<failed>".
// The pieces of a line too long are checked on the way: each comes with the number of
// the line it belongs to, which then ends too long (or the read fails); a call never
// reads more than the buffer holds (and the LF of a CR LF the reads split), and after
// a piece no more than one chunk.
QStringList readAll(TextLineReader& r, const testdevice::MadeDevice& d, int* pieces = nullptr)
{
    QStringList out;
    QByteArrayView line;
    qint64 inPieces = 0;   // the line being stepped over in pieces
    for (;;) {
        const qint64 before = d.delivered();
        const Status s = r.next(line);
        const qint64 got = d.delivered() - before;
        EXPECT_LE(got, inPieces ? r.chunk() : r.capacity() + 1);   // the LF of a CR LF split before it
        if (s != Status::Piece && s != Status::Failed && inPieces) {
            EXPECT_EQ(s, Status::TooLong) << "a line in pieces ends too long";
            EXPECT_EQ(r.lineNumber(), inPieces);
            inPieces = 0;
        }
        switch (s) {
        case Status::Line: out << QString::number(r.lineNumber()) + ":" + QString::fromLatin1(line); break;
        case Status::TooLong: out << QString::number(r.lineNumber()) + ":<too long>"; break;
        case Status::Piece:
            EXPECT_TRUE(line.isEmpty());
            if (inPieces) EXPECT_EQ(r.lineNumber() + 1, inPieces);
            inPieces = r.lineNumber() + 1;
            if (pieces) ++*pieces;
            break;
        case Status::End: out << "<end>"; return out;
        case Status::Failed: out << "<failed>"; return out;
        }
    }
}

// Reads `text` with a line limit of 8 in chunks of every size from one byte up, so
// that the end of the buffer falls at every place of a line (the last chunk holds a
// short text whole), the device giving at most each of `reads` bytes a read (0: all).
void expectLines(const QByteArray& text, const QStringList& want, std::initializer_list<qint64> reads)
{
    for (qsizetype chunk : {1, 2, 3, 4, 5, 6, 7, 9, 64 * 1024}) {
        for (qint64 atMost : reads) {
            testdevice::MadeDevice d;
            d.text(text).atMost(atMost);
            ASSERT_TRUE(d.open());
            TextLineReader r(d, 8, chunk);
            EXPECT_EQ(readAll(r, d), want) << text.toStdString() << " in chunks of " << chunk << ", read " << atMost << " at a time";
            QByteArrayView line;
            EXPECT_EQ(r.next(line), Status::End);
        }
    }
}

TEST(TextLines, EveryLineEndEndsOneLineWhereverTheReadsEnd)
{
    struct Case { QByteArray text; QStringList want; };
    const Case cases[] = {
        {"a,1\r\nb,2\r\n", {"1:a,1", "2:b,2", "<end>"}},
        {"a,1\nb,2\n", {"1:a,1", "2:b,2", "<end>"}},
        {"a,1\rb,2\r", {"1:a,1", "2:b,2", "<end>"}},
        {"a,1\rb,2", {"1:a,1", "2:b,2", "<end>"}},
        {"a,1\rb,2\r\nc,3\nd,4", {"1:a,1", "2:b,2", "3:c,3", "4:d,4", "<end>"}},
        {"a\r\rb\r\n\r\nc", {"1:a", "2:", "3:b", "4:", "5:c", "<end>"}},
        {"a\r\rb\n\nc\r\n\r\nd", {"1:a", "2:", "3:b", "4:", "5:c", "6:", "7:d", "<end>"}},
        {"a\n\rb", {"1:a", "2:", "3:b", "<end>"}},   // LF then CR: two line ends
        {"\r\n", {"1:", "<end>"}},
        {"\r", {"1:", "<end>"}},
        {"", {"<end>"}},
    };
    for (const Case& c : cases) expectLines(c.text, c.want, {1, 2, 3, 0});
}

TEST(TextLines, ALinePastTheLimitIsSteppedOverAndTheNextReads)
{
    struct Case { QByteArray text; QStringList want; };
    const Case cases[] = {
        {"12345678\n123456789\nok", {"1:12345678", "2:<too long>", "3:ok", "<end>"}},
        {"123456789012345678901234567890\r\nok\r\n", {"1:<too long>", "2:ok", "<end>"}},
        {"ok\r123456789", {"1:ok", "2:<too long>", "<end>"}},
        {"1234567890123\r\n", {"1:<too long>", "<end>"}},
        {"12345678\r\n123456789\r\nok\r123456789012345678901234567890\nend",
         {"1:12345678", "2:<too long>", "3:ok", "4:<too long>", "5:end", "<end>"}},
    };
    for (const Case& c : cases) expectLines(c.text, c.want, {1, 5, 0});
}

// A line past the limit comes back a piece per call, a chunk at most each, however
// the line ends (CR LF split between two reads at every place, LF, CR, the end of the
// file) and however the device cuts its reads; the lines after it keep their numbers.
TEST(TextLines, ALinePastTheLimitIsSteppedOverAChunkAtATime)
{
    constexpr qsizetype kLimit = 8, kChunk = 4;
    for (const QByteArray end : {"\r\n", "\n", "\r", ""}) {
        for (qsizetype length = 40; length < 48; ++length) {
            for (qint64 atMost : {1, 3, 0}) {
                testdevice::MadeDevice d;
                d.text("ok\n").run('x', length).text(end);
                if (!end.isEmpty()) d.text("next\r\n");
                d.atMost(atMost);
                ASSERT_TRUE(d.open());
                TextLineReader r(d, kLimit, kChunk);
                int pieces = 0;
                const QStringList want = end.isEmpty() ? QStringList{"1:ok", "2:<too long>", "<end>"}
                                                       : QStringList{"1:ok", "2:<too long>", "3:next", "<end>"};
                EXPECT_EQ(readAll(r, d, &pieces), want) << length << " " << atMost << " " << end.toStdString();
                // The first piece holds what the buffer held, each later one a chunk at most.
                EXPECT_GE(pieces, (length - r.capacity()) / kChunk) << length << " " << atMost;
            }
        }
    }
}

TEST(TextLines, ALineOf100MBFirstOrSecondIsReadThroughInTheBufferOfFixedSize)
{
    const qint64 huge = qint64(100) << 20;
    const qsizetype bound = TextLineReader::kMaxLine + TextLineReader::kChunk;
    for (bool second : {false, true}) {
        testdevice::MadeDevice d;
        if (second) d.text("IBM,1\r\n");
        d.run('7', huge).text("\r\nIBM,2\rIBM,3");
        ASSERT_TRUE(d.open());
        TextLineReader r(d);
        ASSERT_EQ(r.capacity(), bound);
        const QStringList want = second ? QStringList{"1:IBM,1", "2:<too long>", "3:IBM,2", "4:IBM,3", "<end>"}
                                        : QStringList{"1:<too long>", "2:IBM,2", "3:IBM,3", "<end>"};
        int pieces = 0;
        EXPECT_EQ(readAll(r, d, &pieces), want);
        EXPECT_EQ(d.delivered(), huge + (second ? 7 : 0) + 13);
        // Stepped over a chunk a call: the caller sees it go by in hundreds of pieces.
        EXPECT_GE(pieces, huge / TextLineReader::kChunk - 2);
        EXPECT_LE(pieces, huge / TextLineReader::kChunk);
        // The buffer never grew, and no read asked for more than it holds.
        EXPECT_EQ(r.capacity(), bound);
        EXPECT_LE(d.largestRead(), bound);
    }
}

TEST(TextLines, AFailedReadIsNotTheEndAndDropsTheLineItCut)
{
    struct Case { QByteArray text; qint64 failAt; QStringList want; qint64 lastWhole; };
    const Case cases[] = {
        {"a,1\r\nb,2\r\nc,3\r\n", 13, {"1:a,1", "2:b,2", "<failed>"}, 2},   // in the middle of c,3
        {"a,1\r\nb,2\r\nc,3\r\n", 10, {"1:a,1", "2:b,2", "<failed>"}, 2},   // just after a line end
        {"a,1\rb,2", 6, {"1:a,1", "<failed>"}, 1},
        {"a,1", 0, {"<failed>"}, 0},
        // In the middle of a line too long, after some of its pieces.
        {"a,1\r\n" + QByteArray(TextLineReader::kMaxLine + 5 * TextLineReader::kChunk, 'x') + "\r\nb,2",
         3 * TextLineReader::kChunk, {"1:a,1", "<failed>"}, 1},
    };
    for (const Case& c : cases) {
        testdevice::MadeDevice d;
        d.text(c.text).failAt(c.failAt);
        ASSERT_TRUE(d.open());
        TextLineReader r(d);
        EXPECT_EQ(readAll(r, d), c.want) << c.text.toStdString();
        EXPECT_EQ(r.lineNumber(), c.lastWhole) << c.text.toStdString();
        EXPECT_EQ(r.errorString(), "Input/output error");
        QByteArrayView line;
        EXPECT_EQ(r.next(line), Status::Failed);
    }
}

} // namespace

namespace {

// The pacer at a pace of 0 ms (due whenever it looks at the clock) and at one never
// reached: it looks every 64 lines and at every piece of a line too long, and a
// piece starts the count of lines again.
TEST(TextLines, ThePacerLooksUpEvery64LinesAndAtEveryPiece)
{
    rk::LinePacer now(0), never(1 << 30);
    QString seen;
    auto step = [&](bool piece) {
        const bool due = piece ? now.duePiece() : now.due();
        EXPECT_FALSE(piece ? never.duePiece() : never.due());
        seen += due ? (piece ? "P" : "L") : "";
    };
    for (int i = 0; i < 130; ++i) step(false);   // due at the 64th and 128th line
    for (int i = 0; i < 3; ++i) step(true);      // due at each piece
    for (int i = 0; i < 64; ++i) step(false);    // the 64th line after the pieces
    EXPECT_EQ(seen, "LLPPPL");
}

} // namespace

// Control and invisible format characters in a symbol are found by code point, in
// the first plane and beyond it (where each is two UTF-16 units, neither a format
// character on its own), each named as what it is; letters, marks and symbols of any
// plane are neither.
TEST(TextLines, ControlAndFormatCharactersAreFoundByCodePoint)
{
    struct Case {
        const char* what;
        char32_t c;
        rk::SymbolFlaw flaw;
    };
    using F = rk::SymbolFlaw;
    const Case cases[] = {
        {"NUL", 0x0000, F::Control},
        {"DEL", 0x007F, F::Control},
        {"a control of the second set", 0x0085, F::Control},
        {"a soft hyphen", 0x00AD, F::Format},
        {"a zero-width space", 0x200B, F::Format},
        {"a byte-order mark", 0xFEFF, F::Format},
        {"the first tag character", 0xE0001, F::Format},
        {"TAG LATIN CAPITAL LETTER A", 0xE0041, F::Format},
        {"CANCEL TAG", 0xE007F, F::Format},
        {"a shorthand format overlap", 0x1BCA0, F::Format},
        {"the last shorthand format control", 0x1BCA3, F::Format},
        {"MUSICAL SYMBOL BEGIN BEAM", 0x1D173, F::Format},
        {"MUSICAL SYMBOL END PHRASE", 0x1D17A, F::Format},
        {"a letter", U'A', F::None},
        {"an accented letter", 0x00C9, F::None},
        {"a mathematical bold letter", 0x1D400, F::None},
        {"a musical symbol next to the beams", 0x1D172, F::None},
        {"an emoji", 0x1F600, F::None},
        {"a variation selector beyond the first plane (a mark)", 0xE0100, F::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One character: one UTF-16 unit, or two (fromUcs4 would drop a byte-order mark).
        const QString one = QChar::requiresSurrogates(c.c) ? QString(QChar(QChar::highSurrogate(c.c))) + QChar(QChar::lowSurrogate(c.c))
                                                           : QString(QChar(char16_t(c.c)));
        EXPECT_EQ(rk::SymbolFlawOf(one), c.flaw);
        EXPECT_EQ(rk::SymbolFlawOf(QString("IB") + one + "M"), c.flaw);
        EXPECT_EQ(rk::SymbolFlawOf(QString("IBM") + one), c.flaw);
    }
    EXPECT_EQ(rk::SymbolFlawOf(u"IBM"), F::None);
    EXPECT_EQ(rk::SymbolFlawOf(u""), F::None);
    // Both in one symbol: the control character names it, wherever it stands.
    EXPECT_EQ(rk::SymbolFlawOf(QString("I") + QChar(0x200B) + "B\tM"), F::Control);
    EXPECT_EQ(rk::SymbolFlawOf(QString("I\tB") + QChar(0x200B) + "M"), F::Control);
}
