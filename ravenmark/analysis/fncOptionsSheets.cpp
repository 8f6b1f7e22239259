// The sheets the options window shows, built from the page's tree, and their bytes
// as the page's reader hands them to the window (fncOptions.h).
#include "ravenmark/analysis/fncOptions.h"
#include <algorithm>
#include <cstring>

namespace rk {

// ---------------------------------------------------------------- the sheets

namespace {

using Kind = OptionsNode::Kind;

// The text of a cell's content: lines parted by "\n"; a table in it a line per row,
// its cells parted by tabs, a table within that by blanks.
void flatten(const std::vector<OptionsNode>& items, QString& out, int level)
{
    const auto lineEnd = [&] {
        if (level > 0) {
            if (!out.isEmpty() && !out.endsWith(u' ') && !out.endsWith(u'\t')) out += u' ';
        } else if (!out.isEmpty() && !out.endsWith(u'\n')) {
            out += u'\n';
        }
    };
    for (const OptionsNode& item : items) {
        switch (item.kind) {
        case Kind::Text: out += item.text; break;
        case Kind::Break: lineEnd(); break;
        case Kind::Table:
            lineEnd();
            for (const OptionsNode& row : item.children) {
                bool first = true;
                for (const OptionsNode& cell : row.children) {
                    if (!first) out += level == 0 ? u'\t' : u' ';
                    first = false;
                    flatten(cell.children, out, level + 1);
                }
                lineEnd();
            }
            break;
        case Kind::Row:
        case Kind::Cell: break;
        }
    }
}

const OptionsNode* firstText(const std::vector<OptionsNode>& items)
{
    for (const OptionsNode& item : items) {
        if (item.kind == Kind::Text) return &item;
        if (item.kind == Kind::Table)
            for (const OptionsNode& row : item.children)
                for (const OptionsNode& cell : row.children)
                    if (const OptionsNode* t = firstText(cell.children)) return t;
    }
    return nullptr;
}

// A cell of a sheet made ready for its next content: every field as a new cell has
// it, the room of its text kept.
void clearCell(OptionsSheetCell& cell)
{
    cell.row = 0;
    cell.column = 0;
    cell.rowspan = cell.colspan = 1;
    cell.text.truncate(0);
    cell.lines = 1;
    cell.header = cell.bold = cell.italic = false;
    if (!cell.background.isNull()) cell.background = QString();
    if (!cell.colour.isNull()) cell.colour = QString();
    cell.align = OptionsAlign::None;
    cell.valign = OptionsVAlign::None;
}

// The sheets of a tree, each handed to the sink as it is made: sink.sheet(head,
// cells) with the sheet's fields but its cells, then sink.cell(cell) for each of its
// cells in turn (the sink may take the cell's text).
template <class Sink>
void walkSheets(const OptionsTree& tree, Sink& sink)
{
    const std::vector<OptionsNode>& body = tree.body;
    OptionsSheetCell cell;
    for (size_t i = 0; i < body.size();) {
        const OptionsNode& item = body[i];
        if (item.kind == Kind::Table) {
            ++i;
            if (item.children.empty()) continue;
            OptionsSheet sheet;
            sheet.background = item.colour;
            sheet.align = item.align;
            sheet.border = item.border;
            sheet.padding = item.padding;
            sheet.spacing = item.spacing;
            sheet.rows = int(item.children.size());
            qsizetype cells = 0;
            for (const OptionsNode& row : item.children) {
                cells += qsizetype(row.children.size());
                for (const OptionsNode& node : row.children)
                    sheet.columns = std::max(sheet.columns, int(node.column) + int(node.colspan));
            }
            sink.sheet(sheet, cells);
            for (int r = 0; r < sheet.rows; ++r) {
                for (const OptionsNode& node : item.children[size_t(r)].children) {
                    // Placed by the tree's reader.
                    clearCell(cell);
                    cell.row = r;
                    cell.column = node.column;
                    cell.colspan = node.colspan;
                    cell.rowspan = std::clamp<int>(node.rowspan, 1, sheet.rows - r);
                    flatten(node.children, cell.text, 0);
                    while (cell.text.endsWith(u'\n') || cell.text.endsWith(u' ')) cell.text.chop(1);
                    cell.lines = int(cell.text.count(u'\n')) + 1;
                    cell.header = node.header;
                    const OptionsNode* text = firstText(node.children);
                    cell.bold = node.header || (text && text->bold);
                    cell.italic = text && text->italic;
                    if (text) cell.colour = text->colour;
                    cell.background = node.colour;
                    cell.align = node.align;
                    cell.valign = node.valign;
                    sink.cell(cell);
                }
            }
            continue;
        }
        // The page's own text up to the next table: a sheet of lines. A line break
        // ends a line (an empty one when none is open); a text opens a line, which
        // takes its format, or goes on the open one.
        size_t end = i;
        int lines = 0;
        bool open = false;
        for (; end < body.size() && body[end].kind != Kind::Table; ++end) {
            if (body[end].kind == Kind::Break) {
                if (!open) ++lines;
                open = false;
            } else if (body[end].kind == Kind::Text && !open) {
                ++lines;
                open = true;
            }
        }
        OptionsSheet sheet;
        sheet.lines = true;
        sheet.columns = 1;
        sheet.rows = lines;
        sink.sheet(sheet, lines);
        int row = 0;
        open = false;
        for (; i < end; ++i) {
            const OptionsNode& line = body[i];
            if (line.kind == Kind::Break) {
                if (!open) {
                    clearCell(cell);
                    cell.row = row++;
                }
                sink.cell(cell);
                open = false;
                continue;
            }
            if (line.kind != Kind::Text) continue;
            if (!open) {
                clearCell(cell);
                cell.row = row++;
                cell.bold = line.bold;
                cell.italic = line.italic;
                cell.colour = line.colour;
                open = true;
            }
            cell.text += line.text;
        }
        if (open) sink.cell(cell);
    }
}

struct SheetsSink {
    std::vector<OptionsSheet>& sheets;
    void sheet(const OptionsSheet& head, qsizetype cells)
    {
        sheets.push_back(head);
        sheets.back().cells.reserve(size_t(cells));
    }
    void cell(OptionsSheetCell& cell) { sheets.back().cells.push_back(std::move(cell)); }
};

} // namespace

std::vector<OptionsSheet> OptionsSheetsFor(const OptionsTree& tree)
{
    std::vector<OptionsSheet> sheets;
    SheetsSink sink{sheets};
    walkSheets(tree, sink);
    return sheets;
}

namespace {

constexpr char kSheetsMagic[8] = {'R', 'K', 'S', 'H', 'E', 'E', 'T', '1'};
// A cell's text and a colour, at most (in UTF-8 bytes): a row of the page is at most
// kMostRowChars characters; a line of the page's own text at most kMostLineChars.
constexpr qsizetype kMostCellBytes = 4 * (kMostRowChars + kMostSpan * kMostColumns) + 64;
constexpr qsizetype kMostColourBytes = 32;

// The bytes of the sheets as they are written: room made ahead, by doubling, and
// written through a pointer.
class SheetBytes {
public:
    explicit SheetBytes(qsizetype room) { bytes_.resize(std::max<qsizetype>(room, 64)); }
    void put(const void* p, qsizetype n) { std::memcpy(room(n), p, size_t(n)), at_ += n; }
    void putU32(quint32 v) { put(&v, sizeof v); }
    void putU8(quint8 v) { *room(1) = char(v), ++at_; }
    void putString(const QString& s)
    {
        // ASCII text (most of a page of quotes) goes as it is, without a copy of its own.
        const qsizetype n = s.size();
        const char16_t* p = reinterpret_cast<const char16_t*>(s.constData());
        char* to = room(4 + n) + 4;
        qsizetype i = 0;
        for (; i < n && p[i] < 0x80; ++i) to[i] = char(p[i]);
        if (i == n) {
            putU32(quint32(n));
            at_ += n;
            return;
        }
        const QByteArray u = s.toUtf8();
        putU32(quint32(u.size()));
        put(u.constData(), u.size());
    }
    // The bytes written, at `at` a count written over.
    void putU32At(qsizetype at, quint32 v) { std::memcpy(bytes_.data() + at, &v, sizeof v); }
    qsizetype size() const { return at_; }
    QByteArray take()
    {
        bytes_.truncate(at_);
        return std::move(bytes_);
    }

private:
    char* room(qsizetype n)
    {
        if (at_ + n > bytes_.size()) bytes_.resize(std::max(at_ + n, 2 * bytes_.size()));
        return bytes_.data() + at_;
    }
    QByteArray bytes_;
    qsizetype at_ = 0;
};

struct BytesSink {
    SheetBytes& out;
    void sheet(const OptionsSheet& sheet, qsizetype cells)
    {
        ++sheets;
        out.putU8(sheet.lines ? 1 : 0);
        out.putU32(quint32(sheet.rows));
        out.putU32(quint32(sheet.columns));
        out.putString(sheet.background);
        out.putU8(quint8(sheet.align));
        out.putU8(quint8(sheet.border));
        out.putU8(quint8(sheet.padding));
        out.putU8(quint8(sheet.spacing));
        out.putU32(quint32(cells));
    }
    void cell(const OptionsSheetCell& c)
    {
        out.putU32(quint32(c.row));
        out.putU32(quint32(c.column));
        out.putU8(quint8(c.rowspan));
        out.putU8(quint8(c.colspan));
        out.putU8(quint8((c.header ? 1 : 0) | (c.bold ? 2 : 0) | (c.italic ? 4 : 0)));
        out.putU8(quint8(c.align));
        out.putU8(quint8(c.valign));
        out.putString(c.background);
        out.putString(c.colour);
        out.putString(c.text);
    }
    quint32 sheets = 0;   // the sheets written
};

} // namespace

QByteArray WriteOptionsSheets(const OptionsTree& tree)
{
    // Room for about a cell of a few characters per element; more is made as needed.
    SheetBytes out(tree.excess == MarkupExcess::None ? 64 + 32 * tree.elements : 64);
    out.put(kSheetsMagic, sizeof kSheetsMagic);
    out.putU8(quint8(tree.excess));
    const qsizetype countAt = out.size();
    out.putU32(0);
    if (tree.excess != MarkupExcess::None) return out.take();
    BytesSink sink{out};
    walkSheets(tree, sink);
    out.putU32At(countAt, sink.sheets);
    return out.take();
}

OptionsSheetReader::OptionsSheetReader(QByteArray bytes) : bytes_(std::move(bytes))
{
    char magic[sizeof kSheetsMagic];
    quint8 excess = 0;
    if (!take(magic, sizeof magic) || std::memcmp(magic, kSheetsMagic, sizeof magic) != 0 || !take(&excess, 1) ||
        excess > quint8(MarkupExcess::Nesting) || !take(&sheetsLeft_, 4) || sheetsLeft_ > quint32(kMostElements)) {
        bad_ = true;
        return;
    }
    excess_ = MarkupExcess(excess);
}

bool OptionsSheetReader::take(void* to, qsizetype n)
{
    if (bad_ || bytes_.size() - at_ < n) return !(bad_ = true);
    std::memcpy(to, bytes_.constData() + at_, size_t(n));
    at_ += n;
    return true;
}

bool OptionsSheetReader::takeString(QString& to, qsizetype most)
{
    quint32 n = 0;
    if (!take(&n, 4) || qsizetype(n) > most || bytes_.size() - at_ < qsizetype(n)) return !(bad_ = true);
    to = QString::fromUtf8(bytes_.constData() + at_, qsizetype(n));
    at_ += n;
    return true;
}

OptionsSheetReader::Item OptionsSheetReader::next()
{
    if (bad_) return Item::Bad;
    if (cellsLeft_ > 0) {
        OptionsSheetCell c;
        quint32 row = 0, column = 0;
        quint8 rowspan = 0, colspan = 0, flags = 0, align = 0, valign = 0;
        if (!take(&row, 4) || !take(&column, 4) || !take(&rowspan, 1) || !take(&colspan, 1) || !take(&flags, 1) ||
            !take(&align, 1) || !take(&valign, 1) || !takeString(c.background, kMostColourBytes) ||
            !takeString(c.colour, kMostColourBytes) || !takeString(c.text, kMostCellBytes))
            return Item::Bad;
        // Within the sheet, after the cell before, and within the tree's bounds.
        const bool before = !firstCell_ && (qint64(row) < cell_.row ||
                                            (qint64(row) == cell_.row && qint64(column) <= cell_.column));
        if (row >= quint32(sheet_.rows) || column >= quint32(sheet_.columns) || rowspan < 1 || colspan < 1 ||
            rowspan > kMostSpan || colspan > kMostSpan || row + rowspan > quint32(sheet_.rows) ||
            column + colspan > quint32(sheet_.columns) || align > quint8(OptionsAlign::Justify) ||
            valign > quint8(OptionsVAlign::Bottom) || before) {
            bad_ = true;
            return Item::Bad;
        }
        c.row = int(row);
        c.column = int(column);
        c.rowspan = rowspan;
        c.colspan = colspan;
        c.header = flags & 1;
        c.bold = flags & 2;
        c.italic = flags & 4;
        c.align = OptionsAlign(align);
        c.valign = OptionsVAlign(valign);
        c.lines = int(c.text.count(u'\n')) + 1;
        cell_ = std::move(c);
        firstCell_ = false;
        --cellsLeft_;
        return Item::Cell;
    }
    if (sheetsLeft_ == 0) return at_ == bytes_.size() ? Item::End : (bad_ = true, Item::Bad);
    OptionsSheet s;
    quint8 lines = 0, align = 0;
    quint32 rows = 0, columns = 0, cells = 0;
    qint8 border = 0, padding = 0, spacing = 0;
    if (!take(&lines, 1) || !take(&rows, 4) || !take(&columns, 4) || !takeString(s.background, kMostColourBytes) ||
        !take(&align, 1) || !take(&border, 1) || !take(&padding, 1) || !take(&spacing, 1) || !take(&cells, 4))
        return Item::Bad;
    const quint32 mostRows = lines ? quint32(kMostElements) : quint32(kMostTableCells);
    if (lines > 1 || rows > mostRows || columns > quint32(kMostColumns) || (lines && columns != 1) ||
        align > quint8(OptionsAlign::Justify) || cells > rows * std::max<quint32>(columns, 1) ||
        qsizetype(cells) + cellsRead_ > kMostTableCells + kMostElements) {
        bad_ = true;
        return Item::Bad;
    }
    s.lines = lines;
    s.rows = int(rows);
    s.columns = int(columns);
    s.align = OptionsAlign(align);
    s.border = border;
    s.padding = padding;
    s.spacing = spacing;
    sheet_ = std::move(s);
    firstCell_ = true;
    sheetsLeft_--;
    cellsLeft_ = cells;
    cellsRead_ += cells;
    cell_ = OptionsSheetCell{};
    cell_.row = -1;
    return Item::Sheet;
}

bool ReadOptionsSheets(const QByteArray& bytes, MarkupExcess* excess, std::vector<OptionsSheet>* sheets)
{
    OptionsSheetReader reader(bytes);
    sheets->clear();
    for (;;) {
        switch (reader.next()) {
        case OptionsSheetReader::Item::Sheet:
            sheets->push_back(reader.sheet());
            break;
        case OptionsSheetReader::Item::Cell:
            sheets->back().cells.push_back(reader.cell());
            break;
        case OptionsSheetReader::Item::End:
            *excess = reader.excess();
            return true;
        case OptionsSheetReader::Item::Bad:
            sheets->clear();
            return false;
        }
    }
}

} // namespace rk
