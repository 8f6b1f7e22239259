// The text side of the quote component: the exchange table, the request, reply
// lines, quote times, alerts, index lines and the Australasian page.
#include "pollwright/IndexSymbols.h"
#include "pollwright/basQuoteLine.h"
#include "tests/support/YearFields.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace pollwright;

// Lets gtest stream a QString after an assertion, as the index-table test does with "<< s", by
// printing its std::string form.
static std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }
// Makes failed checks on QString values print them as quoted text.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Joins request forms with '|' so each exchange's expected list fits in one string; an empty list
// joins to "", which the cases use for "not requested here".
QString join(const QStringList& l) { return l.join('|'); }
} // namespace

TEST(ExchangeTable, EachWatchedSymbolGoesToItsExchangeInItsRequestForm)
{
    // One row per watched symbol, giving the request forms expected from each of the four
    // exchanges; "" means that exchange leaves the symbol out, and "A.XYZ.NZ" is the one symbol
    // with two forms for Australia.
    struct Case { const char* symbol; const char* us; const char* canada; const char* london; const char* australia; };
    const Case cases[] = {
        {"MSFT", "MSFT", "", "", ""},
        {"XYZ", "XYZ.OB", "", "", ""},          // listed under OTC
        {"A.BHP", "", "", "", "BHP.AX"},
        {"XYZ.NZ", "", "", "", "XYZ.NZ"},
        {"VOD.L", "", "", "VOD.L", ""},
        {"A.VOD.L", "", "", "", "VOD.L.AX"},    // an ASX symbol is never London's
        {"ABC.TO", "", "ABC.TO", "", ""},
        {"BB.M", "", "BB.M", "", ""},
        {"CC.V", "", "CC.V", "", ""},
        {"abc.to", "abc.to", "", "", ""},       // suffixes are compared with case
        {"a.BHP", "a.BHP", "", "", ""},
        {"A.XYZ.NZ", "", "", "", "XYZ.NZ.AX|A.XYZ.NZ"},
    };
    // Only "XYZ" counts as listed under OTC, so only it gains ".OB" in the U.S. request.
    auto otc = [](const QString& s) { return s == "XYZ"; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(join(requestForms("U.S.", c.symbol, otc)), c.us);
        EXPECT_EQ(join(requestForms("Canada", c.symbol, otc)), c.canada);
        EXPECT_EQ(join(requestForms("London", c.symbol, otc)), c.london);
        EXPECT_EQ(join(requestForms("Australia", c.symbol, otc)), c.australia);
        // Exchange names are matched with case, so "u.s." is no exchange and requests nothing for
        // any symbol.
        EXPECT_EQ(join(requestForms("u.s.", c.symbol, otc)), "");
    }
}

TEST(ExchangeTable, RequestAddressPerExchange)
{
    QString us;
    // Each appended symbol is followed by '+'; index symbols come after the watched ones, with '^'
    // sent as "%5E", as the expected addresses show.
    appendRequested(us, "MSFT");
    appendRequested(us, "XYZ.OB");
    appendIndexSymbols(us, "U.S.");
    EXPECT_EQ(requestUrl("http://h:1", "U.S.", us),
              "http://h:1/d/quotes.csv?s=MSFT+XYZ.OB+%5EDJI+%5EIXIC+%5ESPX&f=sl1d1t1c1ohgv&e=.csv");

    QString ca;
    appendIndexSymbols(ca, "Canada");
    EXPECT_EQ(requestUrl("http://h:1", "Canada", ca), "http://h:1/d/quotes.csv?s=%5ETSE&f=sl1d1t1c1ohgv&e=.csv");

    QString uk;
    appendRequested(uk, "VOD.L");
    appendIndexSymbols(uk, "London");
    // Only London's address carries "&m=l" before the field list.
    EXPECT_EQ(requestUrl("http://h:2", "London", uk),
              "http://h:2/d/quotes.csv?s=VOD.L+UKX.L+CAC.PA+DAX.FX&m=l&f=sl1d1t1c1ohgv&e=.csv");

    QString au;
    appendRequested(au, "BHP.AX");
    appendIndexSymbols(au, "Australia");
    // Australia adds no index symbols, so the '+' after its last symbol stays right before "&f=".
    EXPECT_EQ(requestUrl("http://h:3", "Australia", au), "http://h:3/d/quotes.csv?s=BHP.AX+&f=sl1d1t1c1ohgv&e=.csv");

    // A symbol cannot add keys or symbols to the request.
    QString odd;
    // '&', '+' and ' ' become "%26", "%2B" and "%20", so they stay inside the one symbol.
    appendRequested(odd, "A&B+C D");
    EXPECT_EQ(odd, "A%26B%2BC%20D+");

    EXPECT_EQ(exchangeServiceKey("U.S."), "QuoteUS");
    // Canada is fetched through the same service entry as the U.S.
    EXPECT_EQ(exchangeServiceKey("Canada"), "QuoteUS");
    EXPECT_EQ(exchangeServiceKey("London"), "QuoteUK");
    EXPECT_EQ(exchangeServiceKey("Australia"), "QuoteAU");
}

TEST(ExchangeTable, RequestedIndexSymbolsAreInTheIndexTable)
{
    // Australia is not in the loop because its request carries no index symbols. Each
    // '+'-separated symbol must have an index entry found by its request form.
    for (const char* e : {"U.S.", "Canada", "London"})
        for (const QString& s : exchangeIndexSymbols(e).split('+'))
            EXPECT_NE(indexByRequestSymbol(s.toStdString()), nullptr) << s;
}

TEST(Reply, RealtimeListMatchesWholeSymbols)
{
    // A symbol matches only as a whole comma-separated entry, so "BM", the tail of "IBM", is not
    // found.
    EXPECT_TRUE(inRealtimeList("2,MSFT,IBM,", "IBM"));
    EXPECT_FALSE(inRealtimeList("2,MSFT,IBM,", "BM"));
    EXPECT_FALSE(inRealtimeList("0,", "MSFT"));
}

TEST(Reply, UpperCasedAndEveryObRemoved)
{
    // Traced on the second line: "A..OBOB" loses the ".OB" at index 2, which leaves "A.OB"; that
    // new ".OB" goes too, which leaves "A".
    EXPECT_EQ(normalizeReply("\"xyz.ob\",1.5\r\n\"A..OBOB\",2\r\n"),
              "\"XYZ\",1.5\r\n\"A\",2\r\n");   // the second removal joins a new ".OB"
    // Each removal here joins a fresh ".OB": ".O.OBB.OB..OBOBX" becomes ".OB.OB..OBOBX", then
    // ".OB..OBOBX", "..OBOBX", ".OBX" and finally "X".
    EXPECT_EQ(normalizeReply(".O.OBB.OB..OBOBx"), "X");
    EXPECT_EQ(normalizeReply(".o\r.Ob\nB"), ".O\r\nB");   // a removal can join a line end
}

namespace {
// The removal as the rule states it: the leftmost ".OB" goes, and the search goes
// on from just before it, until none is left.
QString removeObOneByOne(QString s)
{
    // Uppercasing comes first, so a lower-case ".ob" is removed like ".OB".
    s = s.toUpper();
    qsizetype from = 0;
    for (qsizetype i; (i = s.indexOf(QLatin1String(".OB"), from)) >= 0;) {
        s.remove(i, 3);
        // A ".OB" formed by the removal can start at most two characters before the gap, as ".O"
        // then "B", so the search resumes at i - 2, never below 0.
        from = std::max<qsizetype>(0, i - 2);
    }
    return s;
}
} // namespace

TEST(Reply, OnePassRemovalGivesTheLeftToRightResult)
{
    // Every text of up to 7 characters over the letters that matter, and some long
    // random ones.
    const QString alphabet = QStringLiteral(".OBob\r\nx");
    std::vector<QString> texts;
    // Every text of length 0 to 6 over the eight letters is built, 1 + 8 + ... + 8^6 = 299593
    // texts in all.
    for (int len = 0; len <= 6; ++len) {
        std::vector<int> digit(size_t(len), 0);
        for (;;) {
            QString t;
            for (int d : digit) t += alphabet[d];
            texts.push_back(t);
            // Carries like an odometer: digit 0 counts fastest, and a digit that reaches 8 goes
            // back to 0 and passes the carry up.
            int k = 0;
            while (k < len && ++digit[size_t(k)] == alphabet.size()) digit[size_t(k++)] = 0;
            // The carry ran past the last digit, so every text of this length has been pushed; for
            // length 0 this happens right after the empty text.
            if (k == len) break;
        }
    }
    // A fixed seed gives the same 300 random texts on every run, so a failure can be repeated.
    quint32 seed = 12345;
    for (int n = 0; n < 300; ++n) {
        QString t;
        for (int i = 0; i < 200; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // "% 5" draws only from ".OBob", with no line ends or 'x', so the 200-character texts
            // are full of overlapping removals.
            t += alphabet[int((seed >> 16) % 5)];
        }
        texts.push_back(t);
    }
    // A first ".OB" anywhere in a long text (the text is searched in blocks), and
    // in one that is not ASCII.
    for (int at = 0; at < 200; ++at) {
        // A lower-case ".ob" at every offset from 0 to 199, followed later by a second ".OB", so
        // the first match falls at every position within the search blocks.
        texts.push_back(QString(at, u'x') + ".ob" + QString(30, u'y') + ".OB");
        // A non-ASCII letter right before ".O" and "B", two pieces that form one ".OB" only once
        // they are concatenated.
        texts.push_back(QString(at, u'x') + QStringLiteral("\u00e9.O") + "B");
    }
    // A text that ends in half a match, ".O", past the 300 characters before it.
    texts.push_back(QString(300, u'x') + ".O");
    // ASSERT stops at the first mismatch, so one wrong rule does not print hundreds of thousands
    // of failures.
    for (const QString& t : texts) ASSERT_EQ(normalizeReply(t), removeObOneByOne(t)) << t.toStdString();
}

TEST(Reply, LongReplyStopsWhenAskedTo)
{
    // Six million characters, every one of which the removal takes away.
    QString flood = QString(".OB").repeated(2000000);
    int asked = 0;
    // The callback is asked as the work goes on; it says go on twice and stop on the third ask,
    // after which the call returns false.
    EXPECT_FALSE(normalizeReplyInPlace(flood, [&] { return ++asked < 3; }));
    // No ask comes after the one that said stop.
    EXPECT_EQ(asked, 3);
    QString again = QString(".OB").repeated(2000000) + "\"IBM\",1\r\n";
    // Without a callback the whole text is processed and the call returns true; only the IBM line
    // is left.
    EXPECT_TRUE(normalizeReplyInPlace(again));
    EXPECT_EQ(again, "\"IBM\",1\r\n");
}

TEST(Reply, LinesEndInCrLfOrForLondonInLf)
{
    QString rest = "a,1\r\nb,2\nc,3\r\n";
    // Without the London flag only "\r\n" ends a line, so the bare "\n" after "b,2" stays inside
    // the next line.
    EXPECT_EQ(firstLine(rest, false), "a,1");
    dropFirstLine(rest, false);
    EXPECT_EQ(firstLine(rest, false), "b,2\nc,3");
    // With the London flag a "\n" alone ends a line, and the "\r" before it is kept, as "c,3\r"
    // shows below.
    EXPECT_EQ(firstLine(rest, true), "b,2");
    dropFirstLine(rest, true);
    EXPECT_EQ(rest, "c,3\r\n");
    EXPECT_EQ(firstLine(rest, true), "c,3\r");
    QString last = "tail";
    // A text with no line end is one whole line, and dropping it leaves the text empty.
    EXPECT_EQ(firstLine(last, false), "tail");
    dropFirstLine(last, false);
    EXPECT_TRUE(last.isEmpty());
}

TEST(Reply, LineSymbolRewritesAsxLines)
{
    QString l = "\"BHP.AX\",12.5,\"1/5/2000\",\"4:01PM\",0.1,12,13,12,1000";
    // The first field comes back without its quotes, and the ASX reply symbol "BHP.AX" is
    // rewritten in the line itself to the watch form "A.BHP".
    EXPECT_EQ(lineSymbol(l), std::optional<QString>("A.BHP"));
    EXPECT_EQ(l, "\"A.BHP\",12.5,\"1/5/2000\",\"4:01PM\",0.1,12,13,12,1000");
    QString m = "\"MSFT\",1";
    EXPECT_EQ(lineSymbol(m), std::optional<QString>("MSFT"));
    QString none = "no comma here";
    // With no comma there is no first field, so nothing is returned.
    EXPECT_FALSE(lineSymbol(none).has_value());
}

TEST(NormalizeQuoteDate, Table)
{
    struct Case { const char* in; const char* symbol; std::optional<QString> out; };
    // The output is "dd/Mon/yyyy" followed by the time text as written, so "4:01P" and a double
    // space are kept. Symbols ending in ".L", matched with case, are read day first: "5/1/2000"
    // for VOD.L is 5 January, while "barc.l" is read month first. A date with no time gives "",
    // not nothing.
    const Case cases[] = {
        {"1/5/2000 4:01PM", "IBM", QString("05/Jan/2000 4:01PM")},
        {"5/1/2000 16:35", "VOD.L", QString("05/Jan/2000 16:35")},
        {"12-31-1999 4:00PM", "BCE.TO", QString("31/Dec/1999 4:00PM")},
        {"1/5/2000", "IBM", QString("")},
        {"01/05/2000 4:01PM", "IBM", QString("05/Jan/2000 4:01PM")},
        {"1/5/2000 4:01P", "IBM", QString("05/Jan/2000 4:01P")},
        {"1/5/2000  4:01PM", "IBM", QString("05/Jan/2000  4:01PM")},
        {"1/5/2000 4:01PM", "A.BHP", QString("05/Jan/2000 4:01PM")},
        {"1/5/2000 4:01PM", "ABC.TO", QString("05/Jan/2000 4:01PM")},
        {"5/1/2000 4:01PM", "BARC.L", QString("05/Jan/2000 4:01PM")},
        {"1/5/2000 4:01PM", "barc.l", QString("05/Jan/2000 4:01PM")},
        {"1/5/2000 4:01PM", "A.LLC", QString("05/Jan/2000 4:01PM")},   // ".L" inside, but not at the end
        {"6/9/00 4:01PM", "IBM", QString("09/Jun/2000 4:01PM")},
        {"6/9/99 4:01PM", "IBM", QString("09/Jun/1999 4:01PM")},
        {"N/A 4:01PM", "IBM", std::nullopt},
        {"1/5/2000 4-01PM", "IBM", std::nullopt},   // cut at "-": the date part holds none
        {"20000105 4:01PM", "IBM", std::nullopt},
        // Parts out of any date's range, among them ones an int cannot hold.
        {"1/5/99999999999 4:01PM", "IBM", std::nullopt},
        {"99999999999/5/2000 4:01PM", "IBM", std::nullopt},
        {"1/4294967301/2000 4:01PM", "IBM", std::nullopt},   // 2^32 + 5 would wrap to 5
        {"1/5/1e400 4:01PM", "IBM", std::nullopt},
        {"1e400/5/2000 4:01PM", "IBM", std::nullopt},
        {"1/5/10000 4:01PM", "IBM", std::nullopt},
        {"-1/5/2000 4:01PM", "IBM", std::nullopt},
        {"5/-1/2000 4:01PM", "VOD.L", std::nullopt},
        {"12/31/9999 4:01PM", "IBM", QString("31/Dec/9999 4:01PM")},
        {"13/5/2000 4:01PM", "IBM", std::nullopt},  // no month 13
        {"2/30/2000 4:01PM", "IBM", std::nullopt},  // no 30 February
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // Here 00 gives 2000 and 99 gives 1999 under the running clock, and the window test below
        // fixes the clock year. Year 9999 is the last one accepted, and parts that overflow an int
        // or a double fail instead of wrapping.
        EXPECT_EQ(NormalizeQuoteDate(c.in, c.symbol), c.out);
    }
}

TEST(QuoteTimes, TwoDigitYearsFollowTheClocksWindow)
{
    for (const testsupport::YearTable& t : testsupport::kYearTables) {
        // The clock reads the table's year only inside this scope; the table gives the year each
        // two-digit field must mean under that clock.
        const testsupport::ScopedClock clock(t.clockYear);
        for (const testsupport::YearField& y : t.fields) {
            SCOPED_TRACE(QString("%1 in %2").arg(y.field).arg(t.clockYear).toStdString());
            // Four readers must agree on the year for the same field: the direct quote-time
            // reading, the dashed shape with a spaced "PM", readDateTime with day first, and
            // NormalizeQuoteDate.
            const QString day = QString("%1-06-09").arg(y.year);
            // The usual shape, read directly, and shapes the general reading takes.
            EXPECT_EQ(quoteTime(QString("\"6/9/%1\"").arg(y.field), "\"4:01PM\"", "MSFT"), day + " 16:01:00");
            EXPECT_EQ(quoteTime(QString("\"6-9-%1\"").arg(y.field), "\"4:01 PM\"", "MSFT"), day + " 16:01:00");
            // The true argument reads day first, so "9/6" is 9 June.
            EXPECT_EQ(readDateTime(QString("9/6/%1 16:35").arg(y.field), true),
                      QDateTime(QDate(y.year, 6, 9), QTime(16, 35)));
            EXPECT_EQ(NormalizeQuoteDate(QString("6/9/%1 4:01PM").arg(y.field), "IBM"),
                      QString("09/Jun/%1 4:01PM").arg(y.year));
        }
    }
}

TEST(QuoteTimes, ReadAsStored)
{
    // Quoted date and time fields become "yyyy-MM-dd HH:mm:ss"; "12:05AM" is five minutes past
    // midnight, and "N/A" in either field gives "".
    EXPECT_EQ(quoteTime("\"6/9/2000\"", "\"4:01PM\"", "MSFT"), "2000-06-09 16:01:00");
    EXPECT_EQ(quoteTime("\"6/9/2000\"", "\"9:30AM\"", "MSFT"), "2000-06-09 09:30:00");
    EXPECT_EQ(quoteTime("\"6/9/2000\"", "\"12:05AM\"", "MSFT"), "2000-06-09 00:05:00");
    EXPECT_EQ(quoteTime("\"6/9/2000\"", "\"16:05\"", "MSFT"), "2000-06-09 16:05:00");   // 24-hour time kept whole
    EXPECT_EQ(quoteTime("\"N/A\"", "\"N/A\"", "MSFT"), "");
    EXPECT_EQ(quoteTime("\"6/9/2000\"", "\"N/A\"", "MSFT"), "");
    // London times carry no date, so the date passed in is used; 24-hour and AM/PM times are both
    // read.
    EXPECT_EQ(londonQuoteTime("16:35", QDate(2024, 3, 7)), "2024-03-07 16:35:00");
    EXPECT_EQ(londonQuoteTime("4:35PM", QDate(2024, 3, 7)), "2024-03-07 16:35:00");
    EXPECT_EQ(londonQuoteTime("N/A", QDate(2024, 3, 7)), "");
    // The shape of the Australian page's stamp: time, day, month name and year.
    EXPECT_EQ(readDateTime("4:15pm 5 Jan 2000"), QDateTime(QDate(2000, 1, 5), QTime(16, 15)));
    EXPECT_EQ(readDateTime("5/1/2000 16:35", true), QDateTime(QDate(2000, 1, 5), QTime(16, 35)));
    EXPECT_FALSE(readDateTime("N/A N/A").has_value());
}

namespace {
// Renders each field as "ordinal=text", with a 't' after the ordinal when history takes the text,
// and "-" when the field has no text.
QString fieldsText(const QList<FieldText>& fields)
{
    QStringList out;
    for (const FieldText& f : fields)
        out << QString::number(f.ordinal) + (f.historyTakesText ? "t" : "") + "=" + (f.text ? *f.text : "-");
    return out.join(' ');
}
} // namespace

TEST(QuoteLine, USLineWritesEveryColumn)
{
    const QString line = "\"MSFT\",101.5,\"6/9/2000\",\"4:01PM\",+1.25,100.25,102,99.5,1234567";
    // Columns 2 and 5 to 10 come from the line; 11, 12 and 14 are written as "0" and 13 as one
    // space, with no line value behind them.
    EXPECT_EQ(fieldsText(readQuoteLine(line, "U.S.", "MSFT", {})),
              "2=101.5 5=2000-06-09 16:01:00 6=+1.25 7=100.25 8=102 9=99.5 10=1234567 11=0 12=0 13=  14=0");
}

TEST(QuoteLine, OpenNotAvailableStopsAfterTheChange)
{
    const QString line = "\"MSFT\",101.5,\"6/9/2000\",\"4:01PM\",-0.5,N/A,102,99.5,1234567";
    // With the open at N/A only the price, time and change are written, and nothing follows column
    // 6.
    EXPECT_EQ(fieldsText(readQuoteLine(line, "U.S.", "MSFT", {})), "2=101.5 5=2000-06-09 16:01:00 6=-0.5");
}

TEST(QuoteLine, ShortLineLeavesTheLaterColumns)
{
    // Missing fields still appear, without text, and the fixed columns 11 to 14 are written as for
    // a full line.
    EXPECT_EQ(fieldsText(readQuoteLine("\"MSFT\",101.5", "U.S.", "MSFT", {})),
              "2=101.5 5=- 6=- 7=- 8=- 9=- 10=- 11=0 12=0 13=  14=0");
}

TEST(QuoteLine, LondonBareTimeLineAndDateLine)
{
    // London lines mark columns 7 to 9 with 't', so history takes their text. In both lines the
    // time's date is the day passed in, even where the line holds its own date.
    const QDate today(2024, 3, 7);
    // The 8-field line: a bare time in the third field, the change right after it.
    EXPECT_EQ(fieldsText(readQuoteLine("\"VOD.L\",231.5,\"16:35\",-1.5,233,234,230,5000000\r", "London", "VOD.L",
                                       today)),
              "2=231.5 5=2024-03-07 16:35:00 6=-1.5 7t=233 8t=234 9t=230 10=5000000 11=0 12=0 13=  14=0");
    // A date in the third field: replaced by today, the fourth field is the time.
    EXPECT_EQ(fieldsText(readQuoteLine("\"VOD.L\",231.5,\"6/3/2024\",\"9:05\",+2,229,232,228,42", "London", "VOD.L",
                                       today)),
              "2=231.5 5=2024-03-07 09:05:00 6=+2 7t=229 8t=232 9t=228 10=42 11=0 12=0 13=  14=0");
}

TEST(Alerts, ConditionsOrderAndTexts)
{
    // With these values the volume alert comes first, then the low price alert, and a high alert
    // comes last.
    AlertRow r;
    r.symbol = "MSFT";
    r.watchDisabled = 0;
    r.watchLow = 100.0;
    r.watchHigh = 999.0;
    r.watchVolume = 1000000.0;
    r.currentPrice = 99.5;
    r.dayVolume = 5000000.0;
    EXPECT_EQ(alertTexts(r), QStringList({"MSFT volume is at 5000000 with a watch volume of 1000000",
                                          "MSFT is at 99.5 with a low watch price of 100"}));
    r.watchHigh = 0.0;   // a high watch of 0 holds for every positive price
    EXPECT_EQ(alertTexts(r).size(), 3);
    EXPECT_EQ(alertTexts(r)[2], "MSFT is at 99.5 with a high watch price of 0");

    // Any disabled value other than 0, a null QVariant included, silences every alert of the row.
    for (QVariant off : {QVariant(1), QVariant(3), QVariant(-1), QVariant()}) {
        r.watchDisabled = off;
        EXPECT_TRUE(alertTexts(r).isEmpty()) << off.toString().toStdString();
    }
    r.watchDisabled = 0;
    // With a low of 0, a high of 999 and a huge watch volume, a price of 99.5 raises nothing.
    r.watchLow = 0.0;
    r.watchHigh = 999.0;
    r.watchVolume = 999999999.0;
    EXPECT_TRUE(alertTexts(r).isEmpty());
    r.watchVolume = QVariant();   // empty watch volume: no volume alert
    // Even a day volume of 1e12 raises nothing once the watch volume is empty.
    r.dayVolume = 1e12;
    EXPECT_TRUE(alertTexts(r).isEmpty());
    // Volumes that differ only past single precision compare equal.
    r.watchVolume = 100000001.0;
    // Both round to 100000000 in single precision, where neighbouring values lie 8 apart, so the
    // day volume is not above the watch and nothing is raised.
    r.dayVolume = 100000002.0;
    EXPECT_TRUE(alertTexts(r).isEmpty());
    r.watchHigh = 99.5;   // at the watch price counts
    EXPECT_EQ(alertTexts(r), QStringList({"MSFT is at 99.5 with a high watch price of 99.5"}));
}

// Alert numbers are the value to 15 significant digits, exponent in capitals; whole
// cents take a shorter road, which must give the same text everywhere.
TEST(Alerts, NumberTextIsFifteenSignificantDigits)
{
    // In general form with 15 digits, an exponent of 15 or more, or below -4, switches to exponent
    // notation with at least two exponent digits: 1e11 prints in full, but 1e15 is "1E+15" and
    // 0.00001 is "1E-05".
    const std::pair<double, const char*> table[] = {
        {0, "0"}, {99.5, "99.5"}, {12.05, "12.05"}, {-3.1, "-3.1"}, {0.01, "0.01"},
        {52345678, "52345678"}, {999999999, "999999999"}, {99999999999.99, "99999999999.99"},
        {1e11, "100000000000"}, {1e15, "1E+15"}, {0.00001, "1E-05"}, {0.125, "0.125"}, {1.0 / 3, "0.333333333333333"},
        {123456789012.34, "123456789012.34"}, {1e300, "1E+300"}};
    for (const auto& [v, text] : table) EXPECT_EQ(numberText(v), QString(text)) << v;
    // The reference text: 15 significant digits in general form, with the exponent letter made
    // upper case.
    auto general = [](double v) { return QString::number(v, 'g', 15).replace('e', 'E'); };
    // Cent counts at the edges of the shorter road, each tried as exact cents, negated, nudged by
    // 1e-9 and moved to the next double up, so values off the cent must still match the general
    // text.
    for (long long c : {0ll, 1ll, 5ll, 10ll, 99ll, 100ll, 101ll, 9999999999999ll, 10000000000000ll, 10000000000001ll}) {
        for (const double v : {double(c) / 100, -double(c) / 100, double(c) / 100 + 1e-9, std::nextafter(double(c) / 100, 1e300)})
            EXPECT_EQ(numberText(v), general(v)) << v;
    }
    for (int i = 0; i < 200000; ++i) {
        // 7919 has no factor 2 or 5, so it shares none with 20000000 and the 200000 values all
        // differ, ranging from -50000 to 149999.99.
        const double v = double((i * 7919ll) % 20000000) / 100 - 50000;   // whole cents around zero
        ASSERT_EQ(numberText(v), general(v)) << v;
    }
}

TEST(IndexLines, RecognisedLinesAndTheirFields)
{
    const QDate today(2024, 3, 7);
    QString rest = "^DJI,10500.5,1/5/2000,4:01PM,-25.5,10520,10600,10400,0\r\n"
                   "XYZ,1,2,3\r\n"
                   "^SPX,1400.25,1/5/2000,4:01PM,+2.5,N/A,1,2,3\r\n"
                   "UKX.L,6300.1,16:35,+12.5,6290,6320,6280,0\r\n"
                   "CAC 40,5000,5/1/2000,17:30,-3,4990,1,2,3\r\n"
                   "\r\n";
    // Each call takes one line off the front of rest and reads it.
    auto l = takeIndexLine(rest, today);
    ASSERT_TRUE(l && l->index);
    EXPECT_EQ(l->index->rowCode, "NYSE");
    EXPECT_EQ(l->value, QString("10500.5"));
    EXPECT_EQ(l->time, QString("2000-01-05 16:01:00"));
    EXPECT_EQ(l->change, QString("-25.5"));
    EXPECT_EQ(l->open, QString("10520"));

    l = takeIndexLine(rest, today);
    ASSERT_TRUE(l);
    // An unknown symbol still gives a line, with no index and its symbol kept.
    EXPECT_EQ(l->index, nullptr);
    EXPECT_EQ(l->symbol, "XYZ");

    l = takeIndexLine(rest, today);
    ASSERT_TRUE(l && l->index);
    EXPECT_EQ(l->index->table, "Index");
    EXPECT_FALSE(l->open.has_value());   // N/A reads as 0

    l = takeIndexLine(rest, today);
    ASSERT_TRUE(l && l->index);
    EXPECT_EQ(l->index->historySymbol, "UKX.L");
    // A bare London time takes its date from the day passed in.
    EXPECT_EQ(l->time, QString("2024-03-07 16:35:00"));
    EXPECT_EQ(l->change, QString("+12.5"));
    EXPECT_FALSE(l->open.has_value());   // European rows never write the open

    l = takeIndexLine(rest, today);
    ASSERT_TRUE(l && l->index);
    EXPECT_EQ(l->index->rowCode, "PARIS");
    // "5/1/2000" on the Paris row is read day first, as 5 January.
    EXPECT_EQ(l->time, QString("2000-01-05 17:30:00"));
    EXPECT_EQ(l->change, QString("-3"));

    EXPECT_FALSE(takeIndexLine(rest, today).has_value());   // no comma left
    // The blank last line is taken off as well.
    EXPECT_TRUE(rest.isEmpty());
}

TEST(IndexLines, NorthAmericanTimeThatDoesNotReadKeepsTheColumn)
{
    // Time fields of "N/A" leave the time unset without marking it unreadable, and an open of 0 is
    // left unset just as N/A is.
    QString rest = "^TSE,9000,N/A,N/A,+5,0,0,0,0\r\n";
    const auto l = takeIndexLine(rest, QDate(2024, 1, 1));
    ASSERT_TRUE(l && l->index);
    EXPECT_FALSE(l->time.has_value());
    EXPECT_FALSE(l->timeUnreadable);
    EXPECT_FALSE(l->open.has_value());
}

TEST(AustralianPage, StampValuesAndChanges)
{
    // The stamp sits in the first <small>; each of the markers ^AORD, NZ Top 40 and Hang Seng is
    // followed by a value in <b> and a change inside <small>, with or without a <font> tag.
    const QString page =
        "<html><body><p>Markets <small> 5 Jan 4:15pm AEST</small></p><table>"
        "<tr><td><a href=\"/q?s=^AORD\">^AORD</a></td><td><b>3,152.40</b></td>"
        "<td><small><font color=#ff0000>-12.30 (-0.39%)</font></small></td></tr>"
        "<tr><td>NZ Top 40</td><td><b>2104.55</b></td><td><small>+3.10 (+0.15%)</small></td></tr>"
        "<tr><td>Hang Seng</td><td><b>17369.63</b></td><td><small><font color=#008000>+105.21 (0.61%)</font>"
        "</small></td></tr></table></body></html>";
    const auto p = readAustralianPage(page, 2000);
    ASSERT_TRUE(p);
    // The stamp is the time, then the day and month, then the year passed in.
    EXPECT_EQ(p->stamp, "4:15pm 5 Jan 2000");
    EXPECT_EQ(p->value[0], "3,152.40");
    // The change is cut before its "(", so it keeps a trailing space, and the <font> tag around it
    // is left out.
    EXPECT_EQ(p->change[0], "-12.30 ");
    EXPECT_EQ(p->value[1], "2104.55");
    EXPECT_EQ(p->change[1], "+3.10 ");
    EXPECT_EQ(p->value[2], "17369.63");
    EXPECT_EQ(p->change[2], "+105.21 ");
}

TEST(AustralianPage, DaylightTimeStampAndMissingMarkers)
{
    // Bare markers with only the markup the reader needs after each one.
    const QString tail = "<b>1</b><small>+1 (1%)</small> NZ Top 40 <b>2</b><small>+2 (1%)</small>"
                         " Hang Seng <b>3</b><small>-3 (1%)</small>";
    auto p = readAustralianPage("<small> 28 Dec 10:20am AEDT</small> ^AORD " + tail, 2024);
    ASSERT_TRUE(p);
    // AEDT is accepted like AEST.
    EXPECT_EQ(p->stamp, "10:20am 28 Dec 2024");
    // An "AEST" anywhere later wins over an earlier "AEDT".
    p = readAustralianPage("<small> 28 Dec 10:20am AEDT</small> ^AORD " + tail + " AEST", 2024);
    ASSERT_TRUE(p);
    // The stamp then runs from the time up to the later "AEST" and carries the AEDT and markup in
    // between.
    EXPECT_TRUE(p->stamp.startsWith("10:20am AEDT</small> ^AORD")) << p->stamp;

    EXPECT_FALSE(readAustralianPage("<small> 28 Dec 10:20am</small> ^AORD " + tail, 2024));       // no zone
    EXPECT_FALSE(readAustralianPage("<small> 28 Dec 10:20am AEDT ^AORD <b>1</b>", 2024));         // cut short
    EXPECT_FALSE(readAustralianPage("<small> Dec AEDT</small> ^AORD " + tail, 2024));             // two words
    EXPECT_FALSE(readAustralianPage("", 2024));
}
