#pragma once
// The options chain of a symbol: the request to the options-chain service
// (services.ini key "Options"), the answer read as text, and the page the options
// window shows for it: the service's options table cut out between its markers,
// with the links to the service's quote page taken out and its blue text made dark
// blue, read into a tree and shown as sheets built from the tree; or a red page when
// the service knows no options, no symbol, or sent no table.
//
// Plain functions: the window (frmOptions) fetches and shows, everything else is
// here.
#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringView>
#include <vector>

namespace rk {

// ---- The request

// The services.ini key of the options-chain service.
inline const QString kOptionsServiceKey = QStringLiteral("Options");

// A value as it goes into an address's path or query: UTF-8, every byte
// percent-encoded except ASCII letters, digits and . - _ ~ : ^ (so "&", "/", "?",
// "#", "%" and blanks in a symbol cannot change the address).
QString AddressValue(QStringView value);

// The options page's address for a symbol: the service's base address (scheme,
// host, port, optional path; a trailing "/" is ignored) followed by
// "/QuoteTable.asp?TICKER=", the symbol and "&ALL=0".
QString OptionsRequestUrl(const QString& baseUrl, const QString& symbol);

struct OptionsRequest {
    QString url;     // empty when there is no address
    QString error;   // what to tell the user instead of a request
};
// The request of an installation (its folder ends in "/"): "Options" of its
// services.ini; without that key, no address and the message
// "No address is set for Options in services.ini.".
OptionsRequest OptionsRequestFor(const QString& installFolder, const QString& symbol);

// ---- The answer

// The answer's text: decoded by the charset its Content-Type header names, else by
// a charset a <meta> tag near its start names, else as Windows-1252 (ISO-8859-1
// and ASCII are read as Windows-1252 too, as browsers read them).
QString DecodeOptionsAnswer(const QByteArray& body, const QString& contentType = {});
// Windows-1252 bytes as text (the five unused bytes stay the control characters of
// the same number).
QString FromWindows1252(const QByteArray& bytes);

// ---- The page shown

// Texts the service's page holds, and what is shown for them.
inline const QString kNoOptionFound = QStringLiteral("No option found for the symbol");
inline const QString kSymbolNotFound = QStringLiteral("Symbol not found");
inline const QString kTableStart = QStringLiteral("<!--Start Options Table-->");
inline const QString kTableEnd = QStringLiteral("<!--End Options Table-->");
inline const QString kQuoteLinkOpening = QStringLiteral("<A HREF=\"SimpleQuote.asp?ticker=");
inline const QString kServiceColour = QStringLiteral("COLOR=#4D4DFF");
inline const QString kShownColour = QStringLiteral("COLOR=darkblue");

inline const QString kNoOptionsShown = QStringLiteral("No options found for this symbol!");
inline const QString kSymbolNotFoundShown = QStringLiteral("Symbol not found!");
inline const QString kTableUnreadableShown = QStringLiteral("The options table could not be read!");
inline const QString kNoAnswerMessage =
    QStringLiteral("Unable to access options quotes.  The site may be having problems or there could be "
                   "problems with your internet connection.");
// An answer larger than the options window takes (2 MB) is refused as no answer.
inline const QString kTooLargeMessage =
    QStringLiteral("Unable to access options quotes.  The options page that came is larger than 2 MB, more "
                   "than this window shows.");

// The red page of a text: six line breaks, then the text centred, in red. The body
// says text=red for a browser that reads it; the text also stands in a red <font>,
// which the window's text view draws (it ignores the body's text colour).
QString OptionsRedPage(const QString& text);

enum class OptionsOutcome {
    NoAnswer,         // the answer is empty: the window says kNoAnswerMessage and closes
    Table,            // the options table
    NoOptions,        // the red "No options found for this symbol!"
    SymbolNotFound,   // the red "Symbol not found!" (wins over NoOptions)
    Unreadable,       // a marker is missing: the red "The options table could not be read!"
};

// What the answer is by its texts alone, without reading its markup: the red pages'
// texts, the empty answer, the markers. Table when the table is there to be read.
OptionsOutcome OptionsAnswerOutcome(QStringView answer);

// The red page of an outcome: NoOptions, SymbolNotFound and Unreadable have one;
// empty for the others.
QString OptionsRedPageFor(OptionsOutcome outcome);

// The steps of the table page on the service's text, each one linear in the length
// of its text: what stands between the first start marker and the first end marker
// after it (found false, and nothing, when either is missing);
QString CutOptionsTable(QStringView answer, bool* found);
// the text with every quote-link opening removed, from its "<A HREF=" through the
// next ">" (the link's text and its closing tag stay). Openings are taken leftmost
// first, as if each removal started the search again from the start: an opening
// that a removal joins together is removed as well. An opening without a ">" after
// it ends the removal there, leaving the rest as it is;
QString RemoveQuoteLinks(QStringView html);
// the text with every "COLOR=#4D4DFF" made "COLOR=darkblue".
QString ReplaceServiceColour(QString html);

// ---- The table read into a tree
//
// The table's text (after the steps above) is read by libxml2's HTML parser into a
// tree of what a table of quotes needs: tables, rows, cells, text (bold, italic, a
// colour), line breaks; tables, rows and cells keep a background colour, cells their
// alignment and spans, tables their border, padding, spacing and alignment. Colours
// are #RRGGBB or a name of kOptionsColourNames; every other value is left out.
// Everything else is unwrapped, its text kept (links, fonts' faces and sizes, spans,
// paragraphs, which end a line), or left out whole (script, style, head, comments,
// forms' lists and text boxes, frames, objects). Control characters and invisible
// format characters (IsControlOrFormat: direction marks, zero-width characters, soft
// hyphens, tag characters) are left out of the text, and line and paragraph
// separators read as blanks. What the window shows is built from the tree alone
// (OptionsSheetsFor).
//
// A cell keeps its place in its table as the reader placed it: its row is the row it
// stands in, its column the first of the columns free of the cells above (rowspans)
// and of the cells before it in its row.
//
// Bounds that hold on the tree, and so on every sheet:
// - tables nest at most kMostTableDepth deep; a table deeper is unwrapped (its cells
//   part by blanks, its rows by line breaks), and a table whose one cell holds
//   nothing but another table is that table;
// - a span is at most kMostSpan; a row is at most kMostColumns columns wide: a cell
//   spanning past its last column is cut to it, and a cell with no column of its row
//   free for it is left out with what it holds;
// - a word is at most kMostWordChars characters, counted in code points (a character
//   beyond the first plane, two UTF-16 units, is one): a longer one is broken by a
//   blank, never within a character;
// - blanks run together into one, as the layout shows them;
// - a cell of a sheet holds at most a row's text: a table of the page (not within
//   another) with a row larger than kMostRowChars (characters and elements) is
//   unwrapped, and a line of the page longer than kMostLineChars is broken;
// - a row without a cell is left out (unless a cell above spans it), and every row
//   counts against kMostTableCells where it is made.
// A page past one of these is refused, not shown (MarkupExcess):
// - more than kMostElements tables, rows, cells, texts and line breaks;
// - tables whose rows times columns come to more than kMostTableCells;
// - markup nested more than kMostMarkupDepth deep (no page of quotes is).
inline constexpr int kMostTableDepth = 4;
inline constexpr int kMostSpan = 16;
inline constexpr int kMostColumns = 64;
inline constexpr qsizetype kMostWordChars = 2000;
inline constexpr qsizetype kMostElements = 300000;
inline constexpr qsizetype kMostTableCells = 250000;
inline constexpr int kMostMarkupDepth = 256;
inline constexpr qsizetype kMostRowChars = 16000;
inline constexpr qsizetype kMostLineChars = 8000;
// The colour names taken, in lower case.
extern const char* const kOptionsColourNames[];

enum class MarkupExcess {
    None,
    Elements,   // more than kMostElements elements
    Cells,      // tables of more than kMostTableCells cells
    Nesting,    // markup nested more than kMostMarkupDepth deep
};

enum class OptionsAlign : quint8 { None, Left, Center, Right, Justify };
enum class OptionsVAlign : quint8 { None, Top, Middle, Bottom };

struct OptionsNode {
    enum class Kind : quint8 { Text, Break, Table, Row, Cell };
    // (The strings and the children first, the small fields packed after them.)
    QString text;              // Text: no two blanks together
    QString colour;            // Text: its colour; Table, Row, Cell: the background
    std::vector<OptionsNode> children;   // Table: rows; Row: cells; Cell: its content
    Kind kind = Kind::Text;
    bool bold = false;         // Text
    bool italic = false;       // Text
    bool header = false;       // Cell: a heading cell
    OptionsAlign align = OptionsAlign::None;     // Table, Cell
    OptionsVAlign valign = OptionsVAlign::None;  // Cell
    quint8 colspan = 1, rowspan = 1;             // Cell
    quint8 column = 0;                           // Cell: its first column
    qint8 border = -1, padding = -1, spacing = -1;   // Table: -1 when not given
};

struct OptionsTree {
    std::vector<OptionsNode> body;
    MarkupExcess excess = MarkupExcess::None;
    qsizetype elements = 0;
    qsizetype tableCells = 0;
};

// Reads markup into the tree (a page past a bound: its excess, and no body).
OptionsTree ReadOptionsTree(QStringView html);

// ---- The page as the window shows it: sheets
//
// The window shows the tree as sheets: a grid per table of the page (not within
// another), and a sheet of lines for the page's own text between them. A cell keeps
// its spans, colours, bold, italic and alignment; what it holds is plain text in
// lines: a line break ends a line, and a table within the cell gives a line per row,
// its cells parted by tabs (a table within that one by blanks). A line of the page's
// own text takes the format of its first text.
struct OptionsSheetCell {
    int row = 0, column = 0;
    int rowspan = 1, colspan = 1;
    QString text;
    int lines = 1;   // the lines of text
    bool header = false, bold = false, italic = false;
    QString background, colour;   // as the tree's colours; empty: none of its own
    OptionsAlign align = OptionsAlign::None;
    OptionsVAlign valign = OptionsVAlign::None;
};
struct OptionsSheet {
    bool lines = false;   // the page's own text: one column, a row per line, no grid
    int rows = 0, columns = 0;
    QString background;
    OptionsAlign align = OptionsAlign::None;
    qint8 border = -1, padding = -1, spacing = -1;
    std::vector<OptionsSheetCell> cells;   // by row, then by column
};
std::vector<OptionsSheet> OptionsSheetsFor(const OptionsTree& tree);

// The sheets of a tree (or its excess) as bytes, as the page's reader hands them to
// the window from its own process (OptionsParseMain), and read back one item at a
// time. Reading checks every count and length against the bounds of the tree: bytes
// that are not sheets within them are Bad.
QByteArray WriteOptionsSheets(const OptionsTree& tree);
class OptionsSheetReader {
public:
    explicit OptionsSheetReader(QByteArray bytes);
    enum class Item { Sheet, Cell, End, Bad };
    // The head of the bytes: false when they are no sheets (then Bad).
    bool ok() const { return !bad_; }
    MarkupExcess excess() const { return excess_; }
    // The next item: the head of a sheet (sheet(), its cells still to come) or a cell
    // of the sheet (cell()).
    Item next();
    const OptionsSheet& sheet() const { return sheet_; }
    const OptionsSheetCell& cell() const { return cell_; }
    // The bytes read so far, and all of them.
    qsizetype position() const { return at_; }
    qsizetype size() const { return bytes_.size(); }
    // The fewest bytes a cell takes (its place, spans, flags and three lengths).
    static constexpr qsizetype kLeastCellBytes = 25;

private:
    bool take(void* to, qsizetype n);
    bool takeString(QString& to, qsizetype most);
    QByteArray bytes_;
    qsizetype at_ = 0;
    bool bad_ = false;
    MarkupExcess excess_ = MarkupExcess::None;
    quint32 sheetsLeft_ = 0, cellsLeft_ = 0;
    qsizetype cellsRead_ = 0;
    bool firstCell_ = true;
    OptionsSheet sheet_;
    OptionsSheetCell cell_;
};
// All the sheets of the bytes at once (tests, the benchmark): false when Bad.
bool ReadOptionsSheets(const QByteArray& bytes, MarkupExcess* excess, std::vector<OptionsSheet>* sheets);

// The section the page's reader reads: the table cut out of the answer, its quote
// links removed and its blue replaced (empty, and found false, without the markers).
QString OptionsTableSection(QStringView answer, bool* found);

// What the window says for a page past a bound (None: empty).
QString OptionsExcessMessage(MarkupExcess excess);
// What the window says for a page whose reader ended without the page (it crashed,
// went past its limits of time or memory, or gave what is not a page).
QString OptionsUnreadMessage();
// What the window says for a page that could not be laid out in `seconds` seconds.
QString OptionsGivenUpMessage(int seconds);

// ---- The window's size

struct OptionsLayout {
    QSize window;    // twips
    QSize browser;   // twips, at the window's top left
};
// By the screen's size in twips: a 640 x 480 screen (9600 x 7200 twips) gets the
// small layout, every other screen the large one.
OptionsLayout OptionsLayoutFor(QSize screenTwips);

} // namespace rk
