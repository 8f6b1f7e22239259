// Fuzz target for the reading of a market symbol list: the input as one line of every
// layout, in both texts a list can be, and as a whole list read line by line as the
// load reads it (the byte-order mark, the line reader, the start line, each line by
// the layout of each list), without the database.
//
// A line that fits gives a symbol that is not empty and holds no control or invisible
// format character, and a name of at most kSymbolNameMax characters; a line of a
// UTF-8 list fits only when it is UTF-8.
#include "ravenmark/marketdata/fncSymbolLists.h"
#include "ravenmark/marketdata/fncTextLines.h"
#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace rk;

namespace {

void expect(bool sound)
{
    if (!sound) __builtin_trap();
}

const ListLayout kLayouts[] = {ListLayout::Exchange, ListLayout::SP, ListLayout::Comma, ListLayout::TableRow,
                               ListLayout::FirstWord};

void parse(const SymbolListInfo* list, ListLayout layout, QByteArrayView line, FileText text)
{
    const ParsedSymbolLine p = ParseSymbolLine(layout, line, text);
    if (p.fit != ParsedSymbolLine::Fit::Fits) {
        expect(p.symbol.isEmpty() && p.name.isEmpty());
        return;
    }
    expect(!p.symbol.isEmpty());
    // No control or invisible format character, beyond the first plane neither.
    const QList<uint> codePoints = p.symbol.toUcs4();
    expect(std::none_of(codePoints.cbegin(), codePoints.cend(), [](uint u) {
        const QChar::Category c = QChar::category(char32_t(u));
        return c == QChar::Other_Control || c == QChar::Other_Format;
    }));
    expect(p.name.size() <= kSymbolNameMax);
    expect(layout != ListLayout::SP || p.name.isEmpty());
    if (text == FileText::Utf8) expect(IsUtf8Text(FirstLineOf(line)));
    if (list) expect(!NewRowMarket(*list, p.symbol).isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    // The input as one line (up to its first line end) of every layout and text.
    for (const ListLayout layout : kLayouts)
        for (const FileText text : {FileText::Windows1252, FileText::Utf8}) parse(nullptr, layout, input, text);

    // The input as a list: each line through each list's layout, as the load reads it.
    QBuffer device;
    device.setData(input);
    device.open(QIODevice::ReadOnly);
    const FileText text = SkipByteOrderMark(device);
    TextLineReader lines(device, 256, 64);
    QByteArrayView line;
    for (int calls = 0;; ++calls) {
        expect(calls <= input.size() + 1);
        const TextLineReader::Status s = lines.next(line);
        if (s == TextLineReader::Status::End) break;
        expect(s != TextLineReader::Status::Failed);
        if (s != TextLineReader::Status::Line) continue;
        expect(line.size() <= 256);
        if (line.startsWith("Item Name")) continue;
        for (const SymbolListInfo& list : SymbolLists()) parse(&list, list.layout, line, text);
    }
    return 0;
}
