// The options table's page: the service's text steps (the table cut out, its quote
// links removed, its blue replaced), the red pages, the table read into a tree by
// libxml2's HTML parser, and what the window says of a page it does not show
// (fncOptions.h).
#include "ravenmark/analysis/fncOptions.h"
#include "ravenmark/marketdata/fncTextLines.h"
#include <QLocale>
#include <QStringMatcher>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>

namespace rk {

// ---------------------------------------------------------------- the page

QString OptionsRedPage(const QString& text)
{
    return QStringLiteral("<html><body text=red><br><br><br><br><br><br><center><font color=red>") + text +
           QStringLiteral("</font></center></body></html>");
}

QString OptionsRedPageFor(OptionsOutcome outcome)
{
    switch (outcome) {
    case OptionsOutcome::SymbolNotFound: return OptionsRedPage(kSymbolNotFoundShown);
    case OptionsOutcome::NoOptions: return OptionsRedPage(kNoOptionsShown);
    case OptionsOutcome::Unreadable: return OptionsRedPage(kTableUnreadableShown);
    case OptionsOutcome::NoAnswer:
    case OptionsOutcome::Table: break;
    }
    return {};
}

namespace {

// The table between the markers, as a view of the answer.
QStringView tableIn(QStringView answer, bool* found)
{
    *found = false;
    const qsizetype start = answer.indexOf(kTableStart);
    if (start < 0) return {};
    const qsizetype from = start + kTableStart.size();
    const qsizetype end = answer.indexOf(kTableEnd, from);
    if (end < 0) return {};
    *found = true;
    return answer.mid(from, end - from);
}

// Appends s to out without its quote-link openings (RemoveQuoteLinks).
void appendWithoutQuoteLinks(QStringView s, QString& out)
{
    static const QStringMatcher opening(kQuoteLinkOpening, Qt::CaseSensitive);
    const QStringView pat = kQuoteLinkOpening;
    const qsizetype m = pat.size();
    const qsizetype base = out.size();
    // What out holds from base on is the text so far, with no opening in it; s from r
    // on follows it. Only a removal joins two texts, so an opening that begins in out
    // can only begin in its last m - 1 characters, right after a removal, and the
    // opening begins with its only "<".
    qsizetype r = 0;
    for (;;) {
        bool joined = false;
        for (qsizetype i = std::max(base, out.size() - (m - 1)); i < out.size(); ++i) {
            if (out[i] != u'<') continue;
            const qsizetype have = out.size() - i;
            const qsizetype need = m - have;
            if (s.size() - r < need) continue;
            if (QStringView(out).mid(i) != pat.left(have) || s.mid(r, need) != pat.mid(have)) continue;
            const qsizetype close = s.indexOf(u'>', r + need);
            if (close < 0) {
                out += s.mid(r);
                return;
            }
            out.truncate(i);
            r = close + 1;
            joined = true;
            break;
        }
        if (joined) continue;
        const qsizetype at = opening.indexIn(s, r);
        if (at < 0) {
            out += s.mid(r);
            return;
        }
        out += s.mid(r, at - r);
        const qsizetype close = s.indexOf(u'>', at + m);
        if (close < 0) {
            out += s.mid(at);
            return;
        }
        r = close + 1;
    }
}

} // namespace

QString CutOptionsTable(QStringView answer, bool* found) { return tableIn(answer, found).toString(); }

QString RemoveQuoteLinks(QStringView s)
{
    QString out;
    out.reserve(s.size());
    appendWithoutQuoteLinks(s, out);
    return out;
}

QString ReplaceServiceColour(QString html)
{
    // One pass leaves none: "COLOR=#4D4DFF" has its only "C" at its start and
    // "COLOR=darkblue" only at its own, so no replacement can make a new one with the
    // text before or after it, and a second pass would find nothing.
    html.replace(kServiceColour, kShownColour);
    Q_ASSERT(!html.contains(kServiceColour));
    return html;
}

OptionsOutcome OptionsAnswerOutcome(QStringView answer)
{
    if (answer.contains(kSymbolNotFound)) return OptionsOutcome::SymbolNotFound;
    if (answer.contains(kNoOptionFound)) return OptionsOutcome::NoOptions;
    if (answer.isEmpty()) return OptionsOutcome::NoAnswer;
    bool found = false;
    tableIn(answer, &found);
    return found ? OptionsOutcome::Table : OptionsOutcome::Unreadable;
}

QString OptionsTableSection(QStringView answer, bool* found)
{
    const QStringView table = tableIn(answer, found);
    if (!*found) return {};
    // The links and colours of the table alone: the page around it holds neither.
    QString text;
    text.reserve(table.size());
    appendWithoutQuoteLinks(table, text);
    return ReplaceServiceColour(std::move(text));
}

// ---------------------------------------------------------------- the tree

const char* const kOptionsColourNames[] = {
    "black", "white", "red", "green", "blue", "darkblue", "navy", "maroon", "purple", "teal", "olive", "gray",
    "grey", "silver", "yellow", "lime", "aqua", "fuchsia", "orange", "darkred", "darkgreen", nullptr};

namespace {

using Kind = OptionsNode::Kind;

// The parser's text is UTF-8; names of elements and attributes come in lower case.
QLatin1StringView latin(const xmlChar* s) { return QLatin1StringView(reinterpret_cast<const char*>(s)); }

// The blanks of markup, and the line and paragraph separators: a cell's text breaks
// its lines only where the tree says (a line break).
bool isBlankChar(char32_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == 0x2028 || c == 0x2029;
}

// Characters that are no text: control characters (the parser takes some and not
// others) and invisible format characters (the marks that turn the direction of the
// text around them or join and part it, soft hyphens, tag characters), by code point;
// and the two non-characters.
bool isLeftOutChar(char32_t c) { return IsControlOrFormat(c) || c == 0xFFFE || c == 0xFFFF; }

// The ASCII characters by what the text does with them: blanks, left out, kept.
constexpr quint8 kAsciiKept = 0, kAsciiBlank = 1, kAsciiLeftOut = 2;
const std::array<quint8, 128> kAsciiKinds = [] {
    std::array<quint8, 128> kinds{};
    for (char32_t c = 0; c < 128; ++c)
        kinds[c] = isBlankChar(c) ? kAsciiBlank : isLeftOutChar(c) ? kAsciiLeftOut : kAsciiKept;
    return kinds;
}();

QString trimmedValue(const xmlChar* value)
{
    return value ? QString::fromUtf8(reinterpret_cast<const char*>(value)).trimmed().toLower() : QString();
}

// A colour: "#rrggbb", or one of the names; empty for any other value.
QString colourValue(const xmlChar* value)
{
    if (!value) return {};
    // An ASCII value (every colour is one) is read from its bytes: its blanks around
    // it trimmed, its letters in lower case, a name given as the one string kept for it.
    static const std::vector<QString> names = [] {
        std::vector<QString> out;
        for (const char* const* n = kOptionsColourNames; *n; ++n) out.push_back(QString::fromLatin1(*n));
        return out;
    }();
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const char* begin = reinterpret_cast<const char*>(value);
    const char* end = begin + std::strlen(begin);
    if (std::all_of(begin, end, [](char c) { return (unsigned char)(c) < 0x80; })) {
        while (begin < end && isSpace(*begin)) ++begin;
        while (end > begin && isSpace(end[-1])) --end;
        char v[16];
        const qsizetype n = end - begin;
        if (n >= qsizetype(sizeof v)) return {};
        for (qsizetype i = 0; i < n; ++i) v[i] = char(std::tolower((unsigned char)(begin[i])));
        if (n == 7 && v[0] == '#')
            return std::all_of(v + 1, v + 7, [](char c) { return std::isxdigit((unsigned char)(c)); })
                       ? QString::fromLatin1(v, 7)
                       : QString();
        for (const QString& name : names)
            if (name == QLatin1StringView(v, n)) return name;
        return {};
    }
    const QString v = trimmedValue(value);
    if (v.size() == 7 && v[0] == u'#') {
        for (qsizetype i = 1; i < 7; ++i)
            if (!isxdigit(v[i].unicode() < 0x80 ? int(v[i].unicode()) : 0)) return {};
        return v;
    }
    for (const char* const* n = kOptionsColourNames; *n; ++n)
        if (v == QLatin1StringView(*n)) return v;
    return {};
}

// An ASCII value as trimmedValue makes it (its blanks around it trimmed, its letters
// in lower case), read from its bytes into `to`: its length, or -1 for a value that
// is not ASCII or does not fit.
template <size_t N>
qsizetype asciiValue(const xmlChar* value, char (&to)[N])
{
    const auto isSpace = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const unsigned char* begin = value;
    while (isSpace(*begin)) ++begin;
    qsizetype n = 0, kept = 0;
    for (const unsigned char* p = begin; *p; ++p) {
        if (*p >= 0x80 || n >= qsizetype(N)) return -1;
        to[n++] = char(*p >= 'A' && *p <= 'Z' ? *p + ('a' - 'A') : *p);
        if (!isSpace(*p)) kept = n;
    }
    return kept;
}

// A whole number from the value's leading digits, within [low, high]; `none` without
// digits.
int numberValue(const xmlChar* value, int low, int high, int none)
{
    if (!value) return none;
    char ascii[32];
    const qsizetype a = asciiValue(value, ascii);
    const QString v = a < 0 ? trimmedValue(value) : QString();
    const qsizetype size = a < 0 ? v.size() : a;
    const auto at = [&](qsizetype i) { return a < 0 ? v[i].unicode() : char16_t(ascii[i]); };
    qsizetype i = 0;
    long long n = 0;
    for (; i < size && at(i) >= u'0' && at(i) <= u'9'; ++i) n = std::min<long long>(n * 10 + (at(i) - u'0'), 1000000);
    if (i == 0) return none;
    return int(std::clamp<long long>(n, low, high));
}

OptionsAlign alignValue(const xmlChar* value)
{
    if (!value) return OptionsAlign::None;
    char ascii[16];
    const qsizetype a = asciiValue(value, ascii);
    const QString wide = a < 0 ? trimmedValue(value) : QString();
    const auto is = [&](QLatin1StringView name) { return a < 0 ? wide == name : QLatin1StringView(ascii, a) == name; };
    if (is(QLatin1StringView("left"))) return OptionsAlign::Left;
    if (is(QLatin1StringView("center"))) return OptionsAlign::Center;
    if (is(QLatin1StringView("right"))) return OptionsAlign::Right;
    if (is(QLatin1StringView("justify"))) return OptionsAlign::Justify;
    return OptionsAlign::None;
}

OptionsVAlign valignValue(const xmlChar* value)
{
    if (!value) return OptionsVAlign::None;
    char ascii[16];
    const qsizetype a = asciiValue(value, ascii);
    const QString wide = a < 0 ? trimmedValue(value) : QString();
    const auto is = [&](QLatin1StringView name) { return a < 0 ? wide == name : QLatin1StringView(ascii, a) == name; };
    if (is(QLatin1StringView("top"))) return OptionsVAlign::Top;
    if (is(QLatin1StringView("middle"))) return OptionsVAlign::Middle;
    if (is(QLatin1StringView("bottom"))) return OptionsVAlign::Bottom;
    return OptionsVAlign::None;
}

// Names compared a character at a time, without a call for a few characters.
bool sameName(QLatin1StringView a, QLatin1StringView b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.data()[i] != b.data()[i]) return false;
    return true;
}

template <size_t N>
bool isName(QLatin1StringView name, const char (&literal)[N])
{
    return sameName(name, QLatin1StringView(literal, qsizetype(N - 1)));
}

template <size_t N>
bool isOneOf(QLatin1StringView name, const QLatin1StringView (&names)[N])
{
    return std::any_of(std::begin(names), std::end(names), [&](QLatin1StringView n) { return sameName(name, n); });
}

// Left out with everything in them.
bool isDropped(QLatin1StringView name)
{
    static constexpr QLatin1StringView names[] = {
        QLatin1StringView("script"),   QLatin1StringView("style"),    QLatin1StringView("head"),
        QLatin1StringView("title"),    QLatin1StringView("noscript"), QLatin1StringView("template"),
        QLatin1StringView("iframe"),   QLatin1StringView("frameset"), QLatin1StringView("frame"),
        QLatin1StringView("noframes"), QLatin1StringView("object"),   QLatin1StringView("applet"),
        QLatin1StringView("embed"),    QLatin1StringView("svg"),      QLatin1StringView("math"),
        QLatin1StringView("select"),   QLatin1StringView("textarea"), QLatin1StringView("map")};
    return isOneOf(name, names);
}

// Elements that stand on lines of their own: a line ends before and after them.
bool isBlock(QLatin1StringView name)
{
    static constexpr QLatin1StringView names[] = {
        QLatin1StringView("p"),          QLatin1StringView("div"),        QLatin1StringView("center"),
        QLatin1StringView("h1"),         QLatin1StringView("h2"),         QLatin1StringView("h3"),
        QLatin1StringView("h4"),         QLatin1StringView("h5"),         QLatin1StringView("h6"),
        QLatin1StringView("ul"),         QLatin1StringView("ol"),         QLatin1StringView("li"),
        QLatin1StringView("dl"),         QLatin1StringView("dt"),         QLatin1StringView("dd"),
        QLatin1StringView("blockquote"), QLatin1StringView("pre"),        QLatin1StringView("hr"),
        QLatin1StringView("address"),    QLatin1StringView("caption"),    QLatin1StringView("form"),
        QLatin1StringView("fieldset"),   QLatin1StringView("legend"),     QLatin1StringView("section"),
        QLatin1StringView("article"),    QLatin1StringView("header"),     QLatin1StringView("footer"),
        QLatin1StringView("nav"),        QLatin1StringView("main"),       QLatin1StringView("aside"),
        QLatin1StringView("figure"),     QLatin1StringView("figcaption"), QLatin1StringView("details"),
        QLatin1StringView("summary"),    QLatin1StringView("menu"),       QLatin1StringView("dir"),
        QLatin1StringView("listing"),    QLatin1StringView("xmp"),        QLatin1StringView("plaintext")};
    return isOneOf(name, names);
}

struct Format {
    bool bold = false;
    bool italic = false;
    QString colour;
};

class TreeBuilder {
public:
    explicit TreeBuilder(OptionsTree& tree) : tree_(tree)
    {
        root_.kind = Kind::Cell;
        pushFrame(Frame::Root, &root_);
    }

    void finish()
    {
        while (frames_.size() > 1) popFrame();
        tree_.body = std::move(root_.children);
        collapseTables(tree_.body);
        tree_.body = shapedForSteps(std::move(tree_.body));
    }

    bool halted() const { return halted_; }
    htmlParserCtxtPtr ctxt = nullptr;

    void start(const xmlChar* rawName, const xmlChar** atts)
    {
        if (halted_) return;
        const QLatin1StringView name = latin(rawName);
        Open open;
        open.frames = int(frames_.size());
        open.format = format_;
        if (opened_.size() >= size_t(kMostMarkupDepth)) {
            halt(MarkupExcess::Nesting);
            return;
        }
        if (dropping_ > 0 || isDropped(name)) {
            open.drops = true;
            ++dropping_;
            push(open);
            return;
        }
        ownFrom_ = -1;
        const Attr attr{atts};
        if (isName(name, "table")) {
            if (flat_ > 0 || !openTable(attr)) {
                // Unwrapped: it stands on lines of its own, its rows too.
                open.flatTable = true;
                ++flat_;
                endLine();
            }
        } else if (isName(name, "tr")) {
            if (flat_ > 0 || !openRow(attr)) endLine();
        } else if (isName(name, "td") || isName(name, "th")) {
            if (flat_ > 0) {
                blank();
            } else if (!openCell(attr, isName(name, "th"))) {
                if (cellLeftOut_) {
                    // Past the row's last column: left out with its content.
                    open.drops = true;
                    ++dropping_;
                    push(open);
                    return;
                }
                blank();
            }
        } else if (isName(name, "br")) {
            lineBreak();
        } else if (isName(name, "b") || isName(name, "strong")) {
            format_.bold = true;
        } else if (isName(name, "i") || isName(name, "em")) {
            format_.italic = true;
        } else if (isName(name, "font")) {
            const QString colour = colourValue(attr("color"));
            if (!colour.isEmpty()) format_.colour = colour;
        } else if (isBlock(name)) {
            endLine();
            if (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6') format_.bold = true;
            open.block = true;
        }
        // The frames this element opened end with it; those it implied before its own
        // stay (a row implied for a cell holds the cells after it too).
        if (ownFrom_ >= 0) open.frames = ownFrom_;
        push(open);
    }

    void end()
    {
        if (opened_.empty()) return;
        const Open open = opened_.back();
        opened_.pop_back();
        format_ = open.format;
        if (open.drops) {
            --dropping_;
            return;
        }
        if (open.flatTable) {
            --flat_;
            endLine();
        }
        while (int(frames_.size()) > std::max(open.frames, 1)) popFrame();
        if (open.block) endLine();
    }

    void text(const xmlChar* chars, int len)
    {
        if (halted_ || dropping_ > 0 || len <= 0) return;
        const char* bytes = reinterpret_cast<const char*>(chars);
        // ASCII text (most of a page of quotes) is read from its bytes as they are;
        // other text from its UTF-16.
        if (std::all_of(bytes, bytes + len, [](char c) { return (unsigned char)(c) < 0x80; })) {
            textOf(AsciiText{bytes, qsizetype(len)});
        } else {
            wide_ = QString::fromUtf8(bytes, len);
            textOf(WideText{reinterpret_cast<const char16_t*>(wide_.constData()), wide_.size()});
        }
    }

private:
    // A text's UTF-16 units: ASCII bytes as they are, or UTF-16.
    struct AsciiText {
        const char* bytes;
        qsizetype length;
        qsizetype size() const { return length; }
        char16_t operator[](qsizetype i) const { return char16_t((unsigned char)(bytes[i])); }
    };
    struct WideText {
        const char16_t* units;
        qsizetype length;
        qsizetype size() const { return length; }
        char16_t operator[](qsizetype i) const { return units[i]; }
    };

    template <class Text>
    void textOf(const Text& t)
    {
        Frame::Type top = frames_.back().type;
        if (top == Frame::Table || top == Frame::Row) {
            bool blanks = true;
            for (qsizetype i = 0; i < t.size() && blanks; ++i) blanks = isBlankChar(t[i]);
            if (blanks) return;
            if (!openCell(noAttr(), false)) return;
        }
        appendText(t);
    }

private:
    struct Frame {
        enum Type { Root, Table, Row, Cell } type;
        OptionsNode* node;
        // Root and Cell: the length of the word at the end of the content, and a line
        // end owed before the next content.
        qsizetype word = 0;
        bool lineOwed = false;
        // Table: the rows each column is still taken for by a cell above (this row
        // included), the next column of the row, the rows and the widest row.
        std::array<quint8, kMostColumns> taken{};
        int column = 0;
        int rows = 0;
        int width = 0;
        size_t rowCells = 0;   // the cells of the last row that had any
        // Row: what its cells take from it.
        QString colour;
        OptionsAlign align = OptionsAlign::None;
        OptionsVAlign valign = OptionsVAlign::None;
    };
    // An element's attributes, looked up by name: the value ("" for one without a
    // value), or null when the element has none of that name.
    struct Attr {
        const xmlChar** atts = nullptr;
        const xmlChar* operator()(const char* key) const
        {
            for (const xmlChar** a = atts; a && a[0]; a += 2)
                if (std::strcmp(reinterpret_cast<const char*>(a[0]), key) == 0)
                    return a[1] ? a[1] : reinterpret_cast<const xmlChar*>("");
            return nullptr;
        }
    };
    static Attr noAttr() { return {}; }

    struct Open {
        int frames = 0;       // the frames below this element's own
        Format format;        // the format outside it
        bool drops = false;   // left out with its content
        bool flatTable = false;
        bool block = false;
    };

    void push(const Open& open) { opened_.push_back(open); }

    void halt(MarkupExcess excess)
    {
        if (halted_) return;
        halted_ = true;
        tree_.excess = excess;
        if (ctxt) xmlStopParser(ctxt);
    }

    bool count()
    {
        if (++tree_.elements > kMostElements) halt(MarkupExcess::Elements);
        return !halted_;
    }

    int tableDepth() const
    {
        int depth = 0;
        for (const Frame& f : frames_) depth += f.type == Frame::Table;
        return depth;
    }

    // Appends a node to the content of the top frame, which is Root or Cell.
    OptionsNode& addContent(OptionsNode node)
    {
        Frame& f = frames_.back();
        roomForContent(f);
        f.node->children.push_back(std::move(node));
        return f.node->children.back();
    }

    // A cell's content is about to grow: a cell most often holds as many items as the
    // cell before it.
    void roomForContent(Frame& f)
    {
        if (f.type == Frame::Cell && f.node->children.empty()) f.node->children.reserve(cellItems_);
    }

    void pushFrame(Frame::Type type, OptionsNode* node)
    {
        Frame f{};
        f.type = type;
        f.node = node;
        frames_.push_back(f);
    }

    void popFrame()
    {
        const Frame::Type type = frames_.back().type;
        OptionsNode* const node = frames_.back().node;
        const qsizetype cells = qsizetype(frames_.back().rows) * frames_.back().width;
        frames_.pop_back();
        if (type == Frame::Table) {
            tree_.tableCells += cells;
            running_ -= cells;
        }
        if (type == Frame::Cell && !node->children.empty()) cellItems_ = node->children.size();
        if (type == Frame::Row) {
            // A row ends: the columns taken by cells above count one row less.
            // A row without a cell shows nothing and is left out, unless a cell above
            // spans it.
            Frame& table = frames_.back();
            bool spanned = false;
            static_assert(kMostColumns % 8 == 0);
            for (size_t w = 0; w < size_t(kMostColumns); w += 8) {
                quint64 word;
                std::memcpy(&word, table.taken.data() + w, sizeof word);
                if (word == 0) continue;
                spanned = true;
                for (size_t k = w; k < w + 8; ++k)
                    if (table.taken[k] > 0) --table.taken[k];
            }
            table.column = 0;
            if (!node->children.empty()) table.rowCells = node->children.size();
            if (!spanned && node->children.empty() && !table.node->children.empty() &&
                &table.node->children.back() == node) {
                table.node->children.pop_back();
                --table.rows;
                running_ -= table.width;
            }
        }
    }

    // A table in the content of the top frame (a table or a row gets a cell for it).
    // False when it would nest past kMostTableDepth.
    bool openTable(const Attr& attr)
    {
        if (tableDepth() >= kMostTableDepth) return false;
        Frame::Type top = frames_.back().type;
        if ((top == Frame::Table || top == Frame::Row) && !openCell(noAttr(), false)) return false;
        // A table stands on lines of its own: a line end owed is in it.
        frames_.back().lineOwed = false;
        if (!count()) return false;
        OptionsNode table;
        table.kind = Kind::Table;
        table.colour = colourValue(attr("bgcolor"));
        table.align = alignValue(attr("align"));
        if (table.align == OptionsAlign::Justify) table.align = OptionsAlign::None;
        table.border = qint8(numberValue(attr("border"), 0, 8, -1));
        table.padding = qint8(numberValue(attr("cellpadding"), 0, 16, -1));
        table.spacing = qint8(numberValue(attr("cellspacing"), 0, 16, -1));
        frames_.back().word = 0;
        ownFrom_ = int(frames_.size());
        pushFrame(Frame::Table, &addContent(std::move(table)));
        return true;
    }

    // A row in the table of the top frame: a row ends the row before it, and a row
    // outside a table gets a table. False when that table would nest too deep.
    bool openRow(const Attr& attr)
    {
        Frame::Type top = frames_.back().type;
        if (top == Frame::Row) {
            popFrame();
        } else if (top == Frame::Root || top == Frame::Cell) {
            if (!openTable(noAttr())) return false;
        }
        if (!count()) return false;
        Frame& table = frames_.back();
        OptionsNode row;
        row.kind = Kind::Row;
        table.node->children.push_back(std::move(row));
        ++table.rows;
        running_ += table.width;
        // Every row counts against the cells of its table where it is made.
        if (tree_.tableCells + running_ > kMostTableCells) {
            halt(MarkupExcess::Cells);
            return false;
        }
        ownFrom_ = int(frames_.size());
        pushFrame(Frame::Row, &table.node->children.back());
        Frame& r = frames_.back();
        r.colour = colourValue(attr("bgcolor"));
        r.align = alignValue(attr("align"));
        r.valign = valignValue(attr("valign"));
        return !halted_;
    }

    // A cell in the row of the top frame: a cell ends the cell it stands in, and a cell
    // outside a row gets a row (and a table). Placed at the first columns free of the
    // cells above, its span cut at kMostColumns. False when its table would nest too
    // deep, or when no column of the row is free for it (cellLeftOut_: it is left out).
    bool openCell(const Attr& attr, bool header)
    {
        cellLeftOut_ = false;
        Frame::Type top = frames_.back().type;
        if (top == Frame::Cell) {
            popFrame();
            top = frames_.back().type;
        }
        if (top == Frame::Root || top == Frame::Table) {
            if (!openRow(noAttr())) return false;
        }
        int colspan = 1, rowspan = 1;
        OptionsNode cell;
        cell.kind = Kind::Cell;
        cell.header = header;
        {
            const Frame& row = frames_.back();
            cell.colour = row.colour;
            cell.align = row.align;
            cell.valign = row.valign;
        }
        // The cell's attributes in one look (the first of each name counts).
        const xmlChar *colspanValue = nullptr, *rowspanValue = nullptr, *colourValueOf = nullptr,
                      *alignValueOf = nullptr, *valignValueOf = nullptr;
        for (const xmlChar** a = attr.atts; a && a[0]; a += 2) {
            const char* key = reinterpret_cast<const char*>(a[0]);
            const xmlChar** to = std::strcmp(key, "colspan") == 0   ? &colspanValue
                                 : std::strcmp(key, "rowspan") == 0 ? &rowspanValue
                                 : std::strcmp(key, "bgcolor") == 0 ? &colourValueOf
                                 : std::strcmp(key, "align") == 0   ? &alignValueOf
                                 : std::strcmp(key, "valign") == 0  ? &valignValueOf
                                                                    : nullptr;
            if (to && !*to) *to = a[1] ? a[1] : reinterpret_cast<const xmlChar*>("");
        }
        colspan = numberValue(colspanValue, 1, kMostSpan, 1);
        rowspan = numberValue(rowspanValue, 1, kMostSpan, 1);
        const QString colour = colourValue(colourValueOf);
        if (!colour.isEmpty()) cell.colour = colour;
        if (alignValueOf) cell.align = alignValue(alignValueOf);
        if (valignValueOf) cell.valign = valignValue(valignValueOf);
        // The first columns free for the whole span; else the first free column, the
        // span cut to the free columns after it; none free to the row's end: the cell
        // is left out, with what it holds.
        int at = -1;
        {
            const Frame& table = frames_[frames_.size() - 2];
            for (int c = table.column; c + colspan <= kMostColumns && at < 0; ++c) {
                bool free = true;
                for (int k = c; k < c + colspan && free; ++k) free = table.taken[size_t(k)] == 0;
                if (free) at = c;
            }
            for (int c = table.column; c < kMostColumns && at < 0; ++c)
                if (table.taken[size_t(c)] == 0) at = c;
            if (at < 0) {
                cellLeftOut_ = true;
                return false;
            }
            int room = 0;
            while (at + room < kMostColumns && room < colspan && table.taken[size_t(at + room)] == 0) ++room;
            colspan = room;
        }
        if (halted_ || !count()) return false;
        Frame& table = frames_[frames_.size() - 2];
        for (int k = at; k < at + colspan; ++k) table.taken[size_t(k)] = quint8(rowspan);
        table.column = at + colspan;
        if (table.column > table.width) {
            running_ += qsizetype(table.rows) * (table.column - table.width);
            table.width = table.column;
        }
        if (tree_.tableCells + running_ > kMostTableCells) {
            halt(MarkupExcess::Cells);
            return false;
        }
        cell.column = quint8(at);
        cell.colspan = quint8(colspan);
        cell.rowspan = quint8(rowspan);
        Frame& row = frames_.back();
        // A row most often has as many cells as the one before it.
        if (row.node->children.empty()) row.node->children.reserve(table.rowCells);
        row.node->children.push_back(std::move(cell));
        ownFrom_ = int(frames_.size());
        pushFrame(Frame::Cell, &row.node->children.back());
        return true;
    }

    // The content of the top frame (Root or Cell) is about to grow: a line end owed
    // comes first.
    void contentBegins()
    {
        Frame& f = frames_.back();
        if (!f.lineOwed) return;
        f.lineOwed = false;
        if (f.node->children.empty() || f.node->children.back().kind != Kind::Text) return;
        addBreak(f);
    }

    // A line break in the content of frame `f` (the top one), counted.
    void addBreak(Frame& f)
    {
        if (!count()) return;
        OptionsNode br;
        br.kind = Kind::Break;
        addContent(std::move(br));
        f.word = 0;
    }

    // A line ends here, if a line has begun (a block's start or end, a row of an
    // unwrapped table).
    void endLine()
    {
        Frame::Type top = frames_.back().type;
        if (top == Frame::Root || top == Frame::Cell) frames_.back().lineOwed = true;
    }

    // A line break as the page's <br> makes it.
    void lineBreak()
    {
        Frame::Type top = frames_.back().type;
        if (top != Frame::Root && top != Frame::Cell) return;
        contentBegins();
        Frame& f = frames_.back();
        if (halted_ || f.node->children.empty()) return;
        addBreak(f);
    }

    void blank()
    {
        Frame::Type top = frames_.back().type;
        if (top == Frame::Root || top == Frame::Cell) appendText(AsciiText{" ", 1});
    }

    // Text in the content of the top frame: blanks run together into one (none at the
    // content's start or after a line end or a table), characters that are no text
    // left out, words broken past kMostWordChars code points. The text kept is gathered in piece_
    // (its room kept from one text to the next), then joined to the last text of the
    // same format or made a text of its own.
    template <class Text>
    void appendText(const Text& t)
    {
        Frame& f = frames_.back();
        auto& items = f.node->children;
        const auto afterBlank = [&] {
            if (items.empty()) return true;
            const OptionsNode& last = items.back();
            return last.kind != Kind::Text || last.text.isEmpty() || last.text.back() == u' ';
        };
        // At most a blank more per kMostWordChars characters.
        const qsizetype room = t.size() + t.size() / kMostWordChars + 1;
        if (piece_.size() < room) piece_.resize(room);
        char16_t* const out = reinterpret_cast<char16_t*>(piece_.data());
        qsizetype n = 0;
        bool blankBefore = afterBlank();
        bool owedChecked = false;
        for (qsizetype i = 0; i < t.size(); ++i) {
            // By code point: a character beyond the first plane is two UTF-16 units.
            const char16_t u = t[i];
            if (u < 0x80) {
                const quint8 kind = kAsciiKinds[u];
                if (kind == kAsciiBlank) {
                    if (!blankBefore && !(n == 0 && f.lineOwed)) {
                        out[n++] = u' ';
                        blankBefore = true;
                    }
                    f.word = 0;
                    continue;
                }
                if (kind == kAsciiLeftOut) continue;
                if (!owedChecked && n == 0 && f.lineOwed) {
                    owedChecked = true;
                    contentBegins();
                    if (halted_) return;
                    blankBefore = true;
                }
                if (++f.word > kMostWordChars) {
                    out[n++] = u' ';
                    f.word = 1;
                }
                out[n++] = u;
                blankBefore = false;
                continue;
            }
            char32_t c = u;
            qsizetype units = 1;
            if (QChar::isHighSurrogate(c) && i + 1 < t.size() && QChar::isLowSurrogate(t[i + 1])) {
                c = QChar::surrogateToUcs4(u, t[i + 1]);
                units = 2;
            }
            const qsizetype at = i;
            i += units - 1;
            if (isBlankChar(c)) {
                if (!blankBefore && !(n == 0 && f.lineOwed)) {
                    out[n++] = u' ';
                    blankBefore = true;
                }
                f.word = 0;
                continue;
            }
            if (isLeftOutChar(c)) continue;
            if (!owedChecked && n == 0 && f.lineOwed) {
                owedChecked = true;
                contentBegins();
                if (halted_) return;
                blankBefore = true;
            }
            if (++f.word > kMostWordChars) {
                out[n++] = u' ';
                f.word = 1;
            }
            for (qsizetype k = 0; k < units; ++k) out[n++] = t[at + k];
            blankBefore = false;
        }
        if (n == 0) return;
        if (!items.empty()) {
            OptionsNode& last = items.back();
            if (last.kind == Kind::Text && last.bold == format_.bold && last.italic == format_.italic &&
                last.colour == format_.colour) {
                last.text.append(piece_.constData(), n);
                return;
            }
        }
        if (!count()) return;
        roomForContent(f);
        OptionsNode& node = items.emplace_back();
        node.kind = Kind::Text;
        node.text = QString(piece_.constData(), n);
        node.bold = format_.bold;
        node.italic = format_.italic;
        node.colour = format_.colour;
    }

    // Characters and nodes of a tree's items, through their tables.
    static qsizetype sizeOf(const std::vector<OptionsNode>& items)
    {
        qsizetype size = 0;
        for (const OptionsNode& item : items) size += 1 + item.text.size() + sizeOf(item.children);
        return size;
    }

    // The page's own content as the view puts it in view a piece at a time: a table of
    // the page with a row larger than kMostRowChars is unwrapped (its cells part by
    // blanks, its rows by line breaks; the tables in it come to stand on the page in
    // turn), and a line of the page longer than kMostLineChars is broken, at its last
    // blank within the bound if it has one.
    static std::vector<OptionsNode> shapedForSteps(std::vector<OptionsNode> body)
    {
        const auto isLarge = [](const OptionsNode& item) {
            return item.kind == Kind::Table && std::any_of(item.children.begin(), item.children.end(), [](const OptionsNode& row) {
                       return sizeOf(row.children) > kMostRowChars;
                   });
        };
        // The tables at the body's start that are not large stay as they are: a body of
        // nothing else is its own shape.
        size_t tables = 0;
        while (tables < body.size() && body[tables].kind == Kind::Table && !isLarge(body[tables])) ++tables;
        if (tables == body.size()) return body;
        // The items still to come: those of an unwrapped table (last first), then the
        // body's from `next` on.
        std::vector<OptionsNode> work;
        size_t next = 0;
        std::vector<OptionsNode> out;
        out.reserve(body.size());
        while (!work.empty() || next < body.size()) {
            const bool fromWork = !work.empty();
            OptionsNode& item = fromWork ? work.back() : body[next++];
            const bool large = (fromWork || next > tables) && isLarge(item);
            if (!large) {
                appendShaped(out, std::move(item));
                if (fromWork) work.pop_back();
                continue;
            }
            OptionsNode table = std::move(item);
            if (fromWork) work.pop_back();
            std::vector<OptionsNode> content;
            for (OptionsNode& row : table.children) {
                bool first = true;
                for (OptionsNode& cell : row.children) {
                    if (!first) {
                        OptionsNode blank;
                        blank.text = QStringLiteral(" ");
                        content.push_back(std::move(blank));
                    }
                    first = false;
                    for (OptionsNode& inner : cell.children) content.push_back(std::move(inner));
                }
                OptionsNode br;
                br.kind = Kind::Break;
                content.push_back(std::move(br));
            }
            for (auto it = content.rbegin(); it != content.rend(); ++it) work.push_back(std::move(*it));
        }
        while (!out.empty() && out.back().kind == Kind::Break &&
               (out.size() == 1 || out[out.size() - 2].kind != Kind::Text))
            out.pop_back();
        return out;
    }

    // The characters of the line at the end of `out`.
    static qsizetype lineAtEnd(const std::vector<OptionsNode>& out)
    {
        qsizetype chars = 0;
        for (auto it = out.rbegin(); it != out.rend() && it->kind == Kind::Text; ++it) chars += it->text.size();
        return chars;
    }

    // Appends an item of the page's own content: blanks that start a line left out,
    // texts of one format joined, a line longer than kMostLineChars broken.
    static void appendShaped(std::vector<OptionsNode>& out, OptionsNode&& item)
    {
        if (item.kind == Kind::Break) {
            if (!out.empty()) out.push_back(std::move(item));
            return;
        }
        if (item.kind != Kind::Text) {
            out.push_back(std::move(item));
            return;
        }
        const bool lineStart = out.empty() || out.back().kind != Kind::Text;
        if ((lineStart || out.back().text.endsWith(u' ')) && item.text.startsWith(u' ')) item.text.remove(0, 1);
        while (!item.text.isEmpty()) {
            const qsizetype room = kMostLineChars - lineAtEnd(out);
            if (item.text.size() <= room) {
                if (!out.empty() && out.back().kind == Kind::Text && out.back().bold == item.bold &&
                    out.back().italic == item.italic && out.back().colour == item.colour)
                    out.back().text += item.text;
                else
                    out.push_back(std::move(item));
                return;
            }
            // The line is full: break it at the last blank within it, else at the bound.
            qsizetype cut = room > 0 ? item.text.lastIndexOf(u' ', room - 1) : -1;
            qsizetype skip = 1;
            if (cut < 0) {
                cut = std::max<qsizetype>(room, 0);
                if (cut > 0 && cut < item.text.size() && QChar::isLowSurrogate(item.text[cut].unicode())) --cut;
                skip = 0;
            }
            if (cut > 0) {
                OptionsNode head = item;
                head.text = item.text.left(cut);
                if (!out.empty() && out.back().kind == Kind::Text && out.back().bold == head.bold &&
                    out.back().italic == head.italic && out.back().colour == head.colour)
                    out.back().text += head.text;
                else
                    out.push_back(std::move(head));
            }
            item.text.remove(0, cut + skip);
            OptionsNode br;
            br.kind = Kind::Break;
            out.push_back(std::move(br));
            if (item.text.startsWith(u' ')) item.text.remove(0, 1);
        }
    }

    // A table whose one cell holds nothing but a table is that table.
    static void collapseTables(std::vector<OptionsNode>& items)
    {
        for (OptionsNode& item : items) {
            if (item.kind != Kind::Table) continue;
            for (OptionsNode& row : item.children)
                for (OptionsNode& cell : row.children) collapseTables(cell.children);
            while (item.children.size() == 1 && item.children[0].children.size() == 1) {
                OptionsNode& cell = item.children[0].children[0];
                if (cell.colspan != 1 || cell.rowspan != 1 || cell.children.size() != 1 ||
                    cell.children[0].kind != Kind::Table)
                    break;
                OptionsNode inner = std::move(cell.children[0]);
                item = std::move(inner);
            }
        }
    }

    OptionsTree& tree_;
    OptionsNode root_;
    std::vector<Frame> frames_;
    std::vector<Open> opened_;
    Format format_;
    int dropping_ = 0;
    // The last cell opened was left out: no column of its row was free for it.
    bool cellLeftOut_ = false;
    int flat_ = 0;
    int ownFrom_ = 0;
    qsizetype running_ = 0;   // rows times columns of the tables still open
    bool halted_ = false;
    size_t cellItems_ = 0;   // the items of the last cell that held any
    QString wide_;    // a text that is not ASCII, as UTF-16
    QString piece_;   // the text kept of a text, gathered
};

void onStart(void* b, const xmlChar* name, const xmlChar** atts) { static_cast<TreeBuilder*>(b)->start(name, atts); }
void onEnd(void* b, const xmlChar*) { static_cast<TreeBuilder*>(b)->end(); }
void onText(void* b, const xmlChar* chars, int len) { static_cast<TreeBuilder*>(b)->text(chars, len); }
void onNothing(void*, const xmlChar*, int) {}
void onMessage(void*, const char*, ...) {}

// The parser is given the text in pieces of this many bytes: a read that goes past
// a bound ends within the piece.
constexpr qsizetype kReadPieceBytes = 64 * 1024;

} // namespace

OptionsTree ReadOptionsTree(QStringView html)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    OptionsTree tree;
    TreeBuilder builder(tree);
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = onStart;
    sax.endElement = onEnd;
    sax.characters = onText;
    sax.ignorableWhitespace = onText;
    sax.cdataBlock = onNothing;   // the text of a script or a style
    sax.warning = onMessage;
    sax.error = onMessage;
    sax.fatalError = onMessage;
    const QByteArray bytes = html.toUtf8();
    htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(&sax, &builder, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
    if (!ctxt) throw std::bad_alloc();
    htmlCtxtUseOptions(ctxt, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER |
                                 HTML_PARSE_IGNORE_ENC);
    builder.ctxt = ctxt;
    for (qsizetype at = 0;;) {
        const qsizetype n = std::min(kReadPieceBytes, bytes.size() - at);
        const bool last = at + n == bytes.size();
        htmlParseChunk(ctxt, bytes.constData() + at, int(n), last ? 1 : 0);
        at += n;
        if (last || builder.halted()) break;
    }
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
    htmlFreeParserCtxt(ctxt);
    if (tree.excess == MarkupExcess::None) builder.finish();
    return tree;
}

// ---------------------------------------------------------------- what the window says

QString OptionsExcessMessage(MarkupExcess excess)
{
    const QString head = QStringLiteral("Unable to access options quotes.  The options page that came ");
    const QString tail = QStringLiteral(", more than this window shows.");
    const QLocale english(QLocale::English);
    switch (excess) {
    case MarkupExcess::None: return {};
    case MarkupExcess::Elements:
        return head + QStringLiteral("holds more than %1 elements").arg(english.toString(kMostElements)) + tail;
    case MarkupExcess::Cells:
        return head + QStringLiteral("holds tables of more than %1 cells").arg(english.toString(kMostTableCells)) + tail;
    case MarkupExcess::Nesting:
        return head + QStringLiteral("nests its markup more than %1 deep").arg(kMostMarkupDepth) + tail;
    }
    return {};
}

QString OptionsUnreadMessage()
{
    return QStringLiteral("Unable to access options quotes.  The options page that came could not be read.");
}

QString OptionsGivenUpMessage(int seconds)
{
    return QStringLiteral("Unable to access options quotes.  The options page that came could not be laid out "
                          "within %1.")
        .arg(seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds));
}

} // namespace rk
