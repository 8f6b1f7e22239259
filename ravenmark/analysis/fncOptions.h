#pragma once
// The options chain of a symbol: the request to the options-chain service
// (services.ini key "Options"), the answer read as text, and the page the options
// window shows for it: the service's options table cut out between its markers,
// with the links to the service's quote page taken out and its blue text made dark
// blue, or a red page when the service knows no options, no symbol, or sent no
// table.
//
// Plain functions: the window (frmOptions) fetches and shows, everything else is
// here.
#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringView>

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
    PastBounds,       // the table is past a bound of the layout: the window says why and closes
};

struct OptionsPage {
    OptionsOutcome outcome = OptionsOutcome::NoAnswer;
    QString html;     // what the window shows; empty for NoAnswer and PastBounds
    QString message;  // what the window says for PastBounds
};

// The page for the service's answer.
OptionsPage OptionsPageFor(const QString& answer);
// Also the page for the service's answer, with the table's markup held to the bounds
// of the layout (PastBounds when past one).
OptionsPage OptionsPageWithinBounds(const QString& answer);

// The steps of the table page, each one linear in the length of its text:
// what stands between the first start marker and the first end marker after it
// (found false, and nothing, when either is missing);
QString CutOptionsTable(QStringView answer, bool* found);
// the text with every quote-link opening removed, from its "<A HREF=" through the
// next ">" (the link's text and its closing tag stay). Openings are taken leftmost
// first, as if each removal started the search again from the start: an opening
// that a removal joins together is removed as well. An opening without a ">" after
// it ends the removal there, leaving the rest as it is;
QString RemoveQuoteLinks(QStringView html);
// the text with every "COLOR=#4D4DFF" made "COLOR=darkblue".
QString ReplaceServiceColour(QString html);

// ---- What the options view lays out

// A page's layout cannot be interrupted within a table: its cost doubles with every
// table nested in a table, grows with the square of the longest word (text without a
// blank or a block between, across inline tags), and with the number of elements.
// The options table is flat; a page past these bounds is not laid out at all.
inline constexpr int kMostTableDepth = 4;
inline constexpr qsizetype kMostElements = 200000;
inline constexpr qsizetype kMostWordChars = 2000;

enum class MarkupExcess {
    None,
    TableDepth,   // tables nested more than kMostTableDepth deep
    Elements,     // more than kMostElements elements (start tags)
    Word,         // a word longer than kMostWordChars characters
};
// The first bound the page's markup passes, in one pass over it. Comments, and the
// inside of a tag (quoted attribute values included), are no text; an entity is one
// character.
MarkupExcess OptionsMarkupExcess(QStringView html);
// What the window says for a page past a bound (None: empty).
QString OptionsExcessMessage(MarkupExcess excess);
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
