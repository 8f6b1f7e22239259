#pragma once
// What the quote component does with texts, without a database or a window:
// which watched symbols an exchange's pass asks for and how the request reads,
// how the reply is cut into lines, what one quote line writes into which column,
// quote times, alert texts, index lines and the Australasian index page.
#include "pollwright/IndexSymbols.h"
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <utility>

namespace pollwright {

// ---- The exchange table --------------------------------------------------------------

// "U.S.", "Canada", "London", "Australia" (exact, case-sensitive).
bool isKnownExchange(const QString& theExchange);
bool isLondon(const QString& theExchange);

// The forms in which a watched symbol is asked for by the pass of theExchange
// (none when that pass does not ask for it). isOtc tells whether the Symbol table
// lists the symbol under the market "OTC"; it is asked only for U.S. candidates.
QStringList requestForms(const QString& theExchange, const QString& symbol,
                         const std::function<bool(const QString&)>& isOtc);

// Appends each of those forms to the symbol list, as appendRequested does.
void appendRequestForms(QString& symbolList, const QString& theExchange, const QString& symbol,
                        const std::function<bool(const QString&)>& isOtc);

// The index symbols of the exchange as they end the symbol list ("^DJI+^IXIC+^SPX" ...).
QString exchangeIndexSymbols(const QString& theExchange);
// The services.ini key of the exchange's quote service ("QuoteUS", "QuoteUK", "QuoteAU").
QString exchangeServiceKey(const QString& theExchange);
// The request suffix ("&f=sl1d1t1c1ohgv&e=.csv", with "&m=l" first for London).
QString exchangeSuffix(const QString& theExchange);

// A symbol as it goes into the request: percent-encoded, so that "^", "&", "+" or
// a blank in a symbol cannot change the request.
QString encodeSymbol(const QString& symbol);
// Appends one requested symbol followed by "+".
void appendRequested(QString& symbolList, const QString& requestForm);
// Appends the exchange's index symbols (no "+" after the last).
void appendIndexSymbols(QString& symbolList, const QString& theExchange);
// endpoint + "/d/quotes.csv?s=" + symbolList + suffix
QString requestUrl(const QString& endpoint, const QString& theExchange, const QString& symbolList);

// True when "," + symbol + "," occurs in the realtime list ("2,MSFT,IBM,").
bool inRealtimeList(const QString& realtimeList, const QString& symbol);

// ---- The reply -------------------------------------------------------------------------

// Upper case, then every ".OB" removed, one at a time from the left (so that one
// formed by a removal goes too). yield runs now and then on a long reply.
QString normalizeReply(const QString& reply, const std::function<void()>& yield = {});
// The same in place, in one pass over the reply (time linear in its size; the
// result is the one the left-to-right removal gives). keepGoing is asked now and
// then on a long reply; when it says false the work stops, reply is left half
// done and the answer is false.
bool normalizeReplyInPlace(QString& reply, const std::function<bool()>& keepGoing = {});

// The first line of rest without its line end: up to CR LF, for London up to LF;
// the whole rest when there is no such line end.
QString firstLine(const QString& rest, bool london);
// Removes the first line and its line end (all of rest when there is none).
void dropFirstLine(QString& rest, bool london);
// The line that begins at pos, by the same rule; next is where the following line
// begins (reply.size() when there is none).
QString lineAt(const QString& reply, qsizetype pos, bool london, qsizetype& next);
// The same line as a view into reply.
QStringView lineViewAt(QStringView reply, qsizetype pos, bool london, qsizetype& next);

// The symbol of a quote line: the first field without its quotes. A line that
// contains ".AX" is first rewritten to the "A." form ("BHP.AX",... -> "A.BHP",...).
// nullopt when the line has no comma.
std::optional<QString> lineSymbol(QString& line);
// The same on a view: a line that is rewritten is written into `rewritten` and line
// then views that; the symbol views the line.
std::optional<QStringView> lineSymbol(QStringView& line, QString& rewritten);

// ---- One quote line ----------------------------------------------------------------

// One column write of a quote. text is the field's text; nullopt when the line
// has no such field (the column keeps its value). historyTakesText: the history
// row gets the text itself rather than what the Watch column holds after the write.
struct FieldText {
    int ordinal = 0;
    std::optional<QString> text;
    bool historyTakesText = false;
};

// The columns a quote line writes, in writing order. Date_time (ordinal 5) comes
// as ISO text, or as an empty text when the quote time cannot be read.
// rowSymbol is the Watch row's symbol; today is the date London quotes are stamped with.
QList<FieldText> readQuoteLine(const QString& line, const QString& theExchange, const QString& rowSymbol,
                               const QDate& today);

// The same reading without copying the texts, for the pass's loop over thousands of
// lines: the texts are views into the line, or into the struct's own buffers (the
// quote time; a London line without its double quotes). They stay valid while the
// line lives unchanged and until the struct is read into again, so it is not copied.
struct QuoteFields {
    struct Field {
        int ordinal = 0;
        std::optional<QStringView> text;   // nullopt: the line has no such field
        bool historyTakesText = false;
    };
    QuoteFields() = default;
    QuoteFields(const QuoteFields&) = delete;
    QuoteFields& operator=(const QuoteFields&) = delete;

    std::span<const Field> fields() const { return {field_.data(), size_t(count_)}; }
    void clear() { count_ = 0; }
    void add(int ordinal, std::optional<QStringView> text, bool historyTakesText = false)
    {
        Q_ASSERT(count_ < int(field_.size()));
        field_[size_t(count_++)] = Field{ordinal, text, historyTakesText};
    }

    QString time;       // the text the Date_time field views
    QString unquoted;   // a London line without its double quotes
    // The date and time fields time was read from, and whether day first.
    struct TimeFrom {
        QString date, time;
        bool dayFirst = false;
    };
    std::optional<TimeFrom> timeFrom;
private:
    std::array<Field, 14> field_;
    int count_ = 0;
};
void readQuoteFields(QStringView line, const QString& theExchange, QStringView rowSymbol, const QDate& today,
                     QuoteFields& out);

// ---- Quote times -------------------------------------------------------------------------

// "1/5/2000 4:01PM" -> "05/Jan/2000 4:01PM". The numeric date is month first,
// day first for a symbol ending in ".L". Empty text when dateTime holds no blank;
// nullopt when the date part lacks two separators or is no calendar date.
std::optional<QString> NormalizeQuoteDate(const QString& dateTime, const QString& quoteSymbol);

// "4:01PM", "4:01P", "16:35", "4:15pm", "9:30:05 AM" ...
std::optional<QTime> readTimeOfDay(const QString& text);
std::optional<QTime> readTimeOfDay(QStringView text);
// A date with an optional time: "05/Jan/2000 4:01P", "1/5/2000 4:01PM", "4:15pm 5 Jan 2000",
// "2000-01-05 16:01:00". Numeric dates are month first unless dayFirst.
std::optional<QDateTime> readDateTime(const QString& text, bool dayFirst = false);
// The same, as a date and a time of day (no time zone involved).
std::optional<std::pair<QDate, QTime>> readDateAndTime(const QString& text, bool dayFirst = false);
// "YYYY-MM-DD HH:MM:SS", the form dates are stored in; empty when invalid.
QString isoText(const QDate& d, const QTime& t);

// The Date_time of a U.S., Canadian or Australian quote from its date and time
// fields (quotes still on): ISO text, empty when it cannot be read.
QString quoteTime(const QString& dateField, const QString& timeField, const QString& rowSymbol);
// The same, written into out (whose buffer is reused from line to line).
void quoteTime(QStringView dateField, QStringView timeField, QStringView rowSymbol, QString& out);
// The Date_time of a London quote: today at the time text; empty when unreadable.
QString londonQuoteTime(const QString& timeText, const QDate& today);

// ---- Alerts ----------------------------------------------------------------------------

// A Watch row as saved; values are invalid when NULL.
struct AlertRow {
    QString symbol;
    QVariant watchLow, currentPrice, watchDisabled, watchHigh, dayVolume, watchVolume;
};
// The alert texts that hold, in order: volume, low, high.
QStringList alertTexts(const AlertRow& row);
// A number in its default text form: plain decimal digits, up to 15 significant.
QString numberText(double v);

// ---- Index lines -------------------------------------------------------------------------

// One line of the index part of the reply, read from the front of the rest.
struct IndexLine {
    QString symbol;                    // text before the first comma
    const IndexSymbol* index = nullptr;   // nullptr: not a recognised index line
    std::optional<QString> value;      // text for column 2
    std::optional<QString> change;     // text for column 3
    std::optional<QString> open;       // text for column 4 (North American, when it reads as non-zero)
    // Column 5: ISO text to write; nullopt keeps the column; timeUnreadable: a time
    // was due but its text is no date and time (the column refuses it).
    std::optional<QString> time;
    bool timeUnreadable = false;
    bool missingFields = false;        // the line ends before the change field
};

// Takes the next line off the rest (double quotes already removed). nullopt when
// the rest holds no comma: the rest is then dropped.
std::optional<IndexLine> takeIndexLine(QString& rest, const QDate& today);

// Reads the index lines of a text one after another, by the rule of takeIndexLine,
// without cutting the text: in time linear in its size however many lines it holds.
class IndexLineReader {
public:
    explicit IndexLineReader(QStringView text) : text_(text) {}
    std::optional<IndexLine> next(const QDate& today);
    qsizetype position() const { return pos_; }

private:
    qsizetype nextOf(qsizetype& cached, QStringView what);
    QStringView text_;
    qsizetype pos_ = 0;
    // The next comma, CR LF and LF at or after pos_ (-1: not searched yet; the
    // text's size: none left).
    qsizetype comma_ = -1, crlf_ = -1, lf_ = -1;
};

// ---- The Australasian index page ---------------------------------------------------------

struct AustralianIndexes {
    QString stamp;         // "4:15pm 5 Jan 2000"
    QString value[3];      // ^AORD, NZ Top 40, Hang Seng, as on the page
    QString change[3];
};
// Cuts the stamp and the three indices out of the page; nullopt when a marker is missing.
std::optional<AustralianIndexes> readAustralianPage(const QString& page, int year);

} // namespace pollwright
