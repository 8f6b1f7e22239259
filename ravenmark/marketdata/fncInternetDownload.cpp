/*
 * Downloads one trading day's end-of-day quotes for the checked markets into a daily quote file.
 * The helpers above it keep the market boxes within one group, pick the region and its service
 * details, build the symbol query, request forms and request batches, clean answers and read the
 * trading date. DownloadEndOfDayQuotes ties them together in order: it reads the symbols, fetches
 * a probe to learn the date, optionally asks for confirmation, then fetches each batch with
 * retries and appends it to the file. The cancel flag gCancelRequested, gQuoteFileStem,
 * gBatchCount and the downloadTiming() value are state it shares with the rest of the program.
 */
#include "ravenmark/marketdata/fncInternetDownload.h"
#include "ravenmark/shell/Global.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/Events.h"
#include "platform/Format.h"
#include "platform/Prompter.h"
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace rk {

// London and the two Australasian boxes have their own groups; every other box, including
// out-of-range values, falls to 'A'.
char MarketGroup(int box)
{
    switch (box) {
    case boxLondon: return 'B';
    case boxASX:
    case boxNZ: return 'C';
    default: return 'A';
    }
}

// Out-of-range boxes are ignored. Turning a box off touches only that box. Turning London on while
// NYSE is on clears NYSE, but leaves London's own group as it was.
void SetMarketBox(MarketBoxes& boxes, int box, bool on)
{
    if (box < 0 || box >= kMarketBoxCount) return;
    boxes[size_t(box)] = on;
    if (!on) return;
    for (int other = 0; other < kMarketBoxCount; ++other)
        if (MarketGroup(other) != MarketGroup(box)) boxes[size_t(other)] = false;
}

QString MarketChoiceText(const MarketBoxes& boxes)
{
    QString s;
    // One character per box in enum order, so the text is always kMarketBoxCount long.
    for (bool on : boxes) s += on ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

MarketBoxes MarketChoiceFromText(const QString& text)
{
    MarketBoxes boxes{};
    // Characters past the box count are ignored, and anything but '1' leaves its box off. Because
    // each box goes through SetMarketBox, a later position clears earlier boxes of another group.
    for (int i = 0; i < kMarketBoxCount && i < text.size(); ++i)
        if (text[i] == QLatin1Char('1')) SetMarketBox(boxes, i, true);
    return boxes;
}

bool AnyMarket(const MarketBoxes& boxes)
{
    for (bool on : boxes)
        if (on) return true;
    return false;
}

// London is checked first, so boxes set directly with mixed groups still give a single region.
QuoteRegion RegionOf(const MarketBoxes& boxes)
{
    if (boxes[boxLondon]) return QuoteRegion::London;
    if (boxes[boxASX] || boxes[boxNZ]) return QuoteRegion::Australasia;
    return QuoteRegion::USCanada;
}

QString RegionServiceKey(QuoteRegion r)
{
    switch (r) {
    case QuoteRegion::London: return QStringLiteral("QuoteUK");
    case QuoteRegion::Australasia: return QStringLiteral("QuoteAU");
    default: return QStringLiteral("QuoteUS");
    }
}

QString RegionProbeSymbol(QuoteRegion r)
{
    switch (r) {
    case QuoteRegion::London: return QStringLiteral("UKX.L");
    case QuoteRegion::Australasia: return QStringLiteral("^AORD");
    default: return QStringLiteral("^DJI");
    }
}

// The two tails differ only by the leading "&m=l"; both ask for the same field list.
QString RegionQueryTail(QuoteRegion r)
{
    return r == QuoteRegion::London ? QStringLiteral("&m=l&f=sl1d1t1c1ohgv&e=.csv") : QStringLiteral("&f=sl1d1t1c1ohgv&e=.csv");
}

QString RegionFileExtension(QuoteRegion r) { return r == QuoteRegion::London ? QStringLiteral(".lon") : QStringLiteral(".txt"); }

QString SymbolQuery(const MarketBoxes& boxes)
{
    // The clauses in their fixed order; only fixed texts.
    struct Clause { MarketBox box; const char* text; };
    // The clause order is the order of the generated SQL, not the enum order; each text ends in "
    // or " so clauses can simply be appended.
    static const Clause clauses[] = {
        {boxSP500, "Index_symbol = 'SP500' or "},
        {boxAmex, "Market_symbol = 'AMEX' or "},
        {boxNASDAQ, "Market_symbol = 'NASDAQ' or "},
        {boxNYSE, "Market_symbol = 'NYSE' or "},
        {boxMutualFunds, "Market_symbol = 'MUTUAL' or "},
        {boxOTC, "Market_symbol = 'OTC' or "},
        {boxCDNX, "Market_symbol = 'MONTREAL' or Market_symbol = 'VANCOUVER' or "},
        {boxToronto, "Market_symbol = 'TORONTO' or "},
        {boxLondon, "Market_symbol = 'LONDON' or "},
        {boxASX, "Market_symbol = 'ASX' or "},
        {boxNZ, "Market_symbol = 'NEWZEALAND' or "},
    };
    QString sql = QStringLiteral("SELECT * from Symbol WHERE ");
    bool any = false;
    for (const auto& c : clauses) {
        if (!boxes[c.box]) continue;
        sql += QLatin1String(c.text);
        any = true;
    }
    // With no box checked, "WHERE 0" selects no rows instead of leaving an incomplete statement.
    if (!any) return sql + QStringLiteral("0");
    // Removes the last " or ", for example leaving "SELECT * from Symbol WHERE Market_symbol =
    // 'NYSE'" when only NYSE is on.
    sql.chop(4);
    return sql;
}

QString RequestSymbol(const QString& ticker, const QString& marketSymbol)
{
    // The "A." test is case-insensitive and comes first, so "a.BHP" becomes "BHP.AX" even when its
    // market is OTC.
    if (ticker.startsWith(QLatin1String("A."), Qt::CaseInsensitive)) return ticker.mid(2) + QStringLiteral(".AX");
    if (marketSymbol.compare(QLatin1String("OTC"), Qt::CaseInsensitive) == 0) return ticker + QStringLiteral(".OB");
    return ticker;
}

short BatchCount(int symbols)
{
    // FE_TONEAREST: halves to even. A count past what 16 bits hold stays at their top.
    const double count = std::nearbyint(double(symbols) / kSymbolsPerRequest);
    // 300 symbols give 1.5, which becomes 2; 100 give 0.5, which becomes 0. The result is never
    // more than one below the real number of batches.
    return static_cast<short>(std::clamp(count, 0.0, 32767.0));
}

QList<QStringList> RequestBatches(const QStringList& requestSymbols)
{
    QList<QStringList> out;
    // The last list holds the remainder, so 450 symbols give lists of 200, 200 and 50. An empty
    // input gives no lists.
    for (qsizetype i = 0; i < requestSymbols.size(); i += kSymbolsPerRequest)
        out.append(requestSymbols.mid(i, kSymbolsPerRequest));
    return out;
}

QString QuoteRequestUrl(const QString& base, const QStringList& symbols, QuoteRegion r)
{
    // The symbols are joined as they are, with no encoding done here.
    return base + QStringLiteral("/d/quotes.csv?s=") + symbols.join(QLatin1Char('+')) + RegionQueryTail(r);
}

QString RemoveOtcSuffix(QString answer)
{
    // Applies to every region's answer, which turns the ".OB" request forms back into stored
    // tickers.
    answer.remove(QStringLiteral(".OB"));
    return answer;
}

QString CleanLondonAnswer(QString answer)
{
    if (answer.contains(QStringLiteral("\"SYMBOL\""))) {
        const qsizetype lf = answer.indexOf(QLatin1Char('\n'));
        // With no LF, the whole answer was the header line, so nothing is left.
        answer = lf < 0 ? QString() : answer.mid(lf + 1);
    }
    const qsizetype eq = answer.indexOf(QLatin1Char('='));
    if (eq >= 0) answer.truncate(eq);
    QString out;
    const QStringList lines = answer.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringView line(lines[i]);
        // Dropping the CR makes LF-only and CR LF answers come out alike.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        // What follows the last LF is a line only when it holds all nine fields;
        // anything shorter is the page's trailer and is dropped.
        if (i == lines.size() - 1 && line.count(QLatin1Char(',')) < 8) break;
        out += line;
        out += QStringLiteral("\r\n");
    }
    return out;
}

namespace {

// Accepts one to four digits, so the value stays at most 9999. QChar::isDigit also accepts
// non-ASCII digits, which digitValue converts.
std::optional<int> wholeNumber(QStringView s)
{
    if (s.isEmpty() || s.size() > 4) return std::nullopt;
    int n = 0;
    for (QChar c : s) {
        if (!c.isDigit()) return std::nullopt;
        n = n * 10 + c.digitValue();
    }
    return n;
}

} // namespace

std::optional<QDate> TradingDate(const QString& probeAnswer, QuoteRegion r, const QDate& today)
{
    // These zone names make London return `today` without reading any date field.
    if (r == QuoteRegion::London
        && (probeAnswer.contains(QStringLiteral(" BST")) || probeAnswer.contains(QStringLiteral(" GMT"))))
        return today;
    QString answer = probeAnswer;
    // The U.K. service may put a line naming its fields first.
    if (r == QuoteRegion::London && answer.contains(QStringLiteral("\"SYMBOL\"")))
        answer = answer.mid(answer.indexOf(QLatin1Char('\n')) + 1);
    const QStringList fields = answer.split(QLatin1Char(','));
    if (fields.size() < 4) return std::nullopt;
    QString field = fields[2];
    if (field.size() < 2) return std::nullopt;
    // Drops the first and last character of the field unchecked, the quotes around the date. For
    // example, "6/9/2000" is read as 9 June in the U.S. order; London needs "9/6/2000" for the
    // same day.
    field = field.mid(1, field.size() - 2);
    const QChar sep = field.contains(QLatin1Char('-')) ? QLatin1Char('-') : QLatin1Char('/');
    const QStringList parts = field.split(sep);
    if (parts.size() != 3) return std::nullopt;
    const auto a = wholeNumber(parts[0]), b = wholeNumber(parts[1]), y = wholeNumber(parts[2]);
    if (!a || !b || !y) return std::nullopt;
    // The two-digit or four-digit year is widened by plat::fullYear, which also gets the number of
    // digits it had.
    const int year = plat::fullYear(*y, int(parts[2].size()));
    if (year < 1000) return std::nullopt;
    const int month = r == QuoteRegion::London ? *b : *a;
    const int day = r == QuoteRegion::London ? *a : *b;
    const QDate d(year, month, day);
    if (!d.isValid()) return std::nullopt;
    return d;
}

QString QuoteFileStem(const QDate& day) { return day.toString(QStringLiteral("yyyyMMdd")); }

QString TradingDateText(const QDate& day)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The month names come from the table, not the locale; the day is padded to two digits and the
    // year to four.
    return QStringLiteral("%1 %2 %3")
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[day.month() - 1]))
        .arg(day.year(), 4, 10, QLatin1Char('0'));
}

DownloadTiming& downloadTiming()
{
    // A function-local static: one value shared by every run, which SetDownloadTimingForTesting
    // overwrites.
    static DownloadTiming t;
    return t;
}

void SetDownloadTimingForTesting(const DownloadTiming& t) { downloadTiming() = t; }

bool DefaultRetryPause(int attempt)
{
    // The shift is clamped to 1..4, so attempts 1 and 2 both wait 2 s, and attempt 5 and later
    // wait 16 s.
    const int ms = 1000 << std::min(std::max(attempt - 1, 1), 4);   // 2 s, 4 s, 8 s, 16 s
    QElapsedTimer since;
    since.start();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(50);
    // A 50 ms tick checks the time and the cancel flag, so a cancel ends the wait within about one
    // tick while window events keep running.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (gCancelRequested == -1 || since.elapsed() >= ms) loop.quit();
    });
    tick.start();
    loop.exec();
    return gCancelRequested != -1;
}

std::optional<QString> HttpGetText(plat::Transfer& inet, const QString& url, QString* cause)
{
    auto failed = [&](const QString& why) -> std::optional<QString> {
        if (cause) *cause = why;
        return std::nullopt;
    };
    if (!inet.Execute(url, QStringLiteral("GET"))) return failed(inet.failureReason());
    // Polls the transfer and runs window events on each pass; a cancel aborts the transfer at
    // once.
    while (inet.StillExecuting()) {
        plat::doEvents();
        if (gCancelRequested == -1) {
            inet.Cancel();
            return failed(QStringLiteral("cancelled"));
        }
    }
    if (inet.errorNumber() != plat::xferErrNone) return failed(inet.failureReason());
    if (const int status = inet.ResponseCode(); status != 200) {
        if (status == 404 || status == 410) return failed(QStringLiteral("file not found on the server"));
        return failed(QStringLiteral("the server answered with status %1").arg(status));
    }
    QByteArray body;
    // Reads 64 KiB pieces until an empty one. Latin-1 turns each byte into one character, so
    // toLatin1 on the write side gives back the same bytes.
    for (QByteArray piece = inet.GetChunk(65536); !piece.isEmpty(); piece = inet.GetChunk(65536)) body += piece;
    return QString::fromLatin1(body);
}

QString DownloadFailureText(const QString& message, const QString& cause)
{
    if (cause.isEmpty()) return message;
    return message + QStringLiteral("\n\nThe transfer failed: ") + cause + QLatin1Char('.');
}

namespace {

// One request with its retries: a failed, timed-out or empty answer is asked again
// after a pause, a few times. nullopt when every try failed or a cancel came;
// `cause` then says why the last try failed.
std::optional<QString> fetchWithRetries(plat::Transfer& inet, const QString& url, QString& cause)
{
    const DownloadTiming& timing = downloadTiming();
    // At least one try, even if attempts is zero or negative. With the default 4 tries and pause,
    // the pauses add up to 2 + 4 + 8 = 14 s.
    const int attempts = std::max(1, timing.attempts);
    cause.clear();
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1) {
            const bool goOn = timing.pause ? timing.pause(attempt) : DefaultRetryPause(attempt);
            if (!goOn || gCancelRequested == -1) return std::nullopt;
        }
        std::optional<QString> answer = HttpGetText(inet, url, &cause);   // every try starts empty
        // A cancel during a try wins over any answer it got.
        if (gCancelRequested == -1) return std::nullopt;
        if (answer && !answer->isEmpty()) return answer;
        // A 200 answer with no body counts as a failed try with its own cause.
        if (answer) cause = QStringLiteral("the server sent nothing");
    }
    return std::nullopt;
}

} // namespace

DownloadResult DownloadEndOfDayQuotes(const DownloadJob& job)
{
    DownloadResult result;
    // Clears any earlier cancel so it cannot stop this run. job.inet and job.db are dereferenced
    // without checks and must be set.
    gCancelRequested = 0;
    plat::Transfer& inet = *job.inet;
    auto busy = [&](const QString& text) { if (job.busyText) job.busyText(text); };
    auto progress = [&](int value, int max) { if (job.progress) job.progress(value, max); };
    QFile file;
    // Every return goes through here: it closes the file, cancels the transfer, clears the busy
    // text, shows the message if there is one and records the outcome.
    auto end = [&](DownloadOutcome outcome, const QString& message = {}) {
        if (file.isOpen()) file.close();
        inet.Cancel();
        busy(QString());
        if (!message.isEmpty()) plat::msgBox(message, plat::vbCritical | plat::vbOKOnly, gAppName);
        result.outcome = outcome;
        return result;
    };

    // The selection, with each row's request form.
    QStringList symbols;
    try {
        auto rs = job.db->openRecordset(SymbolQuery(job.boxes), plat::RecordsetType::Snapshot);
        for (rs->moveFirst(); !rs->eof(); rs->moveNext())
            symbols.append(RequestSymbol(rs->field("Ticker_symbol").toString(), rs->field("Market_symbol").toString()));
    } catch (const plat::DbError& e) {
        return end(DownloadOutcome::DatabaseFailed,
                   QStringLiteral("The symbols of the chosen markets could not be read (error %1: %2).  "
                                  "Nothing was downloaded.").arg(e.number).arg(e.description));
    }
    result.symbols = int(symbols.size());
    plat::doEvents();

    // The probe tells the trading date.
    const QuoteRegion region = RegionOf(job.boxes);
    const QString probeUrl = QuoteRequestUrl(job.serviceUrl, {RegionProbeSymbol(region)}, region);
    QString cause;
    const std::optional<QString> probe = fetchWithRetries(inet, probeUrl, cause);
    // A cancel is checked before the failure, so a cancelled probe ends without any message.
    if (gCancelRequested == -1) return end(DownloadOutcome::Cancelled);
    if (!probe) return end(DownloadOutcome::NoConnection, DownloadFailureText(QString::fromLatin1(kNoServerMessage), cause));
    const std::optional<QDate> day = TradingDate(*probe, region, plat::today());
    if (!day) {
        // Only the first line, cut to 200 characters, goes into the message.
        const QString firstLine = probe->section(QLatin1Char('\n'), 0, 0).trimmed().left(200);
        return end(DownloadOutcome::UnreadableDate,
                   QStringLiteral("The quote service's answer holds no readable trading date (\"%1\").  "
                                  "Nothing was downloaded.").arg(firstLine));
    }
    if (job.askConfirmation) {
        const int answer = plat::msgBox(QStringLiteral("You are about to download quotes for ") + TradingDateText(*day)
                                            + QStringLiteral(".  Continue?"),
                                        plat::vbQuestion | plat::vbYesNo, QStringLiteral("Download"));
        // Any answer but Yes declines, and neither the stem nor the file is touched.
        if (answer != plat::vbYes) return end(DownloadOutcome::Declined);
    }
    gQuoteFileStem = QuoteFileStem(*day);
    // For example dataPath + "20000609.txt", or ".lon" for London.
    result.filePath = job.dataPath + gQuoteFileStem + RegionFileExtension(region);
    file.setFileName(result.filePath);
    auto openFile = [&] {
        // Each run starts the day's file empty.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    };
    auto fileFailed = [&] {
        return end(DownloadOutcome::FileFailed,
                   QStringLiteral("The quote file %1 cannot be written: %2").arg(result.filePath, file.errorString()));
    };
    // London's file is emptied before any request, so it exists even if no batch gets written.
    // Other regions open the file only once the first answer arrives, so a failed first request
    // leaves an existing file as it was.
    if (region == QuoteRegion::London && !openFile()) return fileFailed();

    busy(QStringLiteral("Downloading from internet"));
    gBatchCount = BatchCount(result.symbols);
    // The +1 keeps max at least the number of batches, since BatchCount is at most one below it.
    // With 450 symbols, max is 3 and there are three requests.
    const int max = gBatchCount + 1;
    int value = 0;
    progress(value, max);

    for (const QStringList& batch : RequestBatches(symbols)) {
        std::optional<QString> answer = fetchWithRetries(inet, QuoteRequestUrl(job.serviceUrl, batch, region), cause);
        if (gCancelRequested == -1) return end(DownloadOutcome::Cancelled);
        if (answer) *answer = RemoveOtcSuffix(*answer);
        // Removing ".OB" can leave an answer empty; it then fails like an empty reply.
        if (answer && answer->isEmpty()) cause = QStringLiteral("the server sent nothing");
        if (!answer || answer->isEmpty())
            return end(DownloadOutcome::RequestFailed,
                       DownloadFailureText(QString::fromLatin1(kRequestFailedMessage), cause));
        if (!file.isOpen() && !openFile()) return fileFailed();
        QString text = region == QuoteRegion::London ? CleanLondonAnswer(*answer) : *answer;
        // Each batch ends in exactly one CR LF, so consecutive batches join line to line. For
        // example, both "x\r\n" and "x" are written as "x\r\n".
        if (text.endsWith(QStringLiteral("\r\n"))) text.chop(2);
        const QByteArray bytes = text.toLatin1() + "\r\n";
        // Flushing after each batch keeps the batches already written on disk if a later request
        // fails.
        if (file.write(bytes) != bytes.size() || !file.flush()) return fileFailed();
        ++result.requests;
        progress(++value, max);
        plat::doEvents();
        if (gCancelRequested == -1) return end(DownloadOutcome::Cancelled);
    }
    // Fills the bar even when fewer than max steps were counted.
    progress(max, max);
    return end(DownloadOutcome::Complete);
}

} // namespace rk
