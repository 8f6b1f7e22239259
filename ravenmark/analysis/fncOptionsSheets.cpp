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

OptionsSheet tableSheet(const OptionsNode& table)
{
    OptionsSheet sheet;
    sheet.background = table.colour;
    sheet.align = table.align;
    sheet.border = table.border;
    sheet.padding = table.padding;
    sheet.spacing = table.spacing;
    sheet.rows = int(table.children.size());
    for (int r = 0; r < sheet.rows; ++r) {
        for (const OptionsNode& node : table.children[size_t(r)].children) {
            // Placed by the tree's reader.
            OptionsSheetCell cell;
            cell.row = r;
            cell.column = node.column;
            cell.colspan = node.colspan;
            cell.rowspan = std::clamp<int>(node.rowspan, 1, sheet.rows - r);
            sheet.columns = std::max(sheet.columns, cell.column + cell.colspan);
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
            sheet.cells.push_back(std::move(cell));
        }
    }
    return sheet;
}

} // namespace

std::vector<OptionsSheet> OptionsSheetsFor(const OptionsTree& tree)
{
    std::vector<OptionsSheet> sheets;
    OptionsSheet* lines = nullptr;
    bool lineOpen = false;
    for (const OptionsNode& item : tree.body) {
        if (item.kind == Kind::Table) {
            if (!item.children.empty()) sheets.push_back(tableSheet(item));
            lines = nullptr;
            continue;
        }
        if (!lines) {
            sheets.emplace_back();
            lines = &sheets.back();
            lines->lines = true;
            lines->columns = 1;
            lineOpen = false;
        }
        if (item.kind == Kind::Break) {
            if (!lineOpen) {
                OptionsSheetCell empty;
                empty.row = lines->rows++;
                lines->cells.push_back(std::move(empty));
            }
            lineOpen = false;
            continue;
        }
        if (item.kind != Kind::Text) continue;
        if (!lineOpen) {
            OptionsSheetCell line;
            line.row = lines->rows++;
            line.bold = item.bold;
            line.italic = item.italic;
            line.colour = item.colour;
            lines->cells.push_back(std::move(line));
            lineOpen = true;
        }
        lines->cells.back().text += item.text;
    }
    return sheets;
}

namespace {

constexpr char kSheetsMagic[8] = {'R', 'K', 'S', 'H', 'E', 'E', 'T', '1'};
// A cell's text and a colour, at most (in UTF-8 bytes): a row of the page is at most
// kMostRowChars characters; a line of the page's own text at most kMostLineChars.
constexpr qsizetype kMostCellBytes = 4 * (kMostRowChars + kMostSpan * kMostColumns) + 64;
constexpr qsizetype kMostColourBytes = 32;

void put(QByteArray& out, const void* p, qsizetype n) { out.append(static_cast<const char*>(p), n); }
void putU32(QByteArray& out, quint32 v) { put(out, &v, sizeof v); }
void putU8(QByteArray& out, quint8 v) { put(out, &v, 1); }
void putString(QByteArray& out, const QString& s)
{
    // ASCII text (most of a page of quotes) goes as it is, without a copy of its own.
    const QChar* p = s.constData();
    if (std::all_of(p, p + s.size(), [](QChar c) { return c.unicode() < 0x80; })) {
        putU32(out, quint32(s.size()));
        const qsizetype at = out.size();
        out.resize(at + s.size());
        char* to = out.data() + at;
        for (qsizetype i = 0; i < s.size(); ++i) to[i] = char(p[i].unicode());
        return;
    }
    const QByteArray u = s.toUtf8();
    putU32(out, quint32(u.size()));
    out += u;
}

} // namespace

QByteArray WriteOptionsSheets(const OptionsTree& tree)
{
    QByteArray out;
    put(out, kSheetsMagic, sizeof kSheetsMagic);
    putU8(out, quint8(tree.excess));
    if (tree.excess != MarkupExcess::None) {
        putU32(out, 0);
        return out;
    }
    const std::vector<OptionsSheet> sheets = OptionsSheetsFor(tree);
    // Room for the whole, as long as the text is ASCII.
    qsizetype size = out.size() + 4;
    for (const OptionsSheet& sheet : sheets) {
        size += 32 + sheet.background.size();
        for (const OptionsSheetCell& c : sheet.cells)
            size += 25 + c.background.size() + c.colour.size() + c.text.size();
    }
    out.reserve(size);
    putU32(out, quint32(sheets.size()));
    for (const OptionsSheet& sheet : sheets) {
        putU8(out, sheet.lines ? 1 : 0);
        putU32(out, quint32(sheet.rows));
        putU32(out, quint32(sheet.columns));
        putString(out, sheet.background);
        putU8(out, quint8(sheet.align));
        putU8(out, quint8(sheet.border));
        putU8(out, quint8(sheet.padding));
        putU8(out, quint8(sheet.spacing));
        putU32(out, quint32(sheet.cells.size()));
        for (const OptionsSheetCell& c : sheet.cells) {
            putU32(out, quint32(c.row));
            putU32(out, quint32(c.column));
            putU8(out, quint8(c.rowspan));
            putU8(out, quint8(c.colspan));
            putU8(out, quint8((c.header ? 1 : 0) | (c.bold ? 2 : 0) | (c.italic ? 4 : 0)));
            putU8(out, quint8(c.align));
            putU8(out, quint8(c.valign));
            putString(out, c.background);
            putString(out, c.colour);
            putString(out, c.text);
        }
    }
    return out;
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
