#include "tradelatch/RealtimeStore.h"
#include "platform/Database.h"
#include "platform/Events.h"
#include "platform/Format.h"
#include "platform/Settings.h"
#include "pollwright/Global.h"
#include "pollwright/basQuoteLine.h"
#include "pollwright/basStore.h"
#include "pollwright/frmNotify.h"
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <array>
#include <cmath>
#include <optional>

namespace tradelatch {

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int twoDigitYear(int y) { return y >= 0 && y < 100 ? plat::fullYear(y, 2) : y; }

int monthByName(const QString& name)
{
    for (int i = 0; i < 12; ++i)
        if (name.compare(QLatin1String(kMonths[i]), Qt::CaseInsensitive) == 0) return i + 1;
    return 0;
}

// A date of three parts: month/day/year of numbers, or day/month-name/year; "/" or "-".
std::optional<QDate> readDate(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,4})([/-])([0-9A-Za-z]{1,9})\\2(\\d{1,4})$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QString a = m.captured(1), b = m.captured(3);
    const int year = twoDigitYear(m.captured(4).toInt());
    QDate d;
    bool numeric = false;
    const int bn = b.toInt(&numeric);
    if (numeric) d = QDate(year, a.toInt(), bn);           // month first
    else if (const int mo = monthByName(b)) d = QDate(year, mo, a.toInt());
    if (!d.isValid()) return std::nullopt;
    return d;
}

// A time: h:mm[:ss] with an optional AM or PM, with or without a blank before it.
std::optional<QTime> readTime(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\s*(AM|PM|A\\.M\\.|P\\.M\\.)?$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    int h = m.captured(1).toInt();
    const int mi = m.captured(2).toInt();
    const int s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    const QString ampm = m.captured(4).toUpper().remove(QLatin1Char('.'));
    if (!ampm.isEmpty()) {
        if (h < 1 || h > 12) return std::nullopt;
        if (ampm == QLatin1String("AM") && h == 12) h = 0;
        if (ampm == QLatin1String("PM") && h != 12) h += 12;
    }
    const QTime t(h, mi, s);
    if (!t.isValid()) return std::nullopt;
    return t;
}

void removeFirst(QString& t, const QString& what, int extra = 0)
{
    const qsizetype at = t.indexOf(what);
    if (at >= 0) t.remove(at, what.size() + extra);
}

// How the leading date of a quote time was rewritten.
enum class DateRewrite {
    Done,          // T holds the date as dd/mmm/yyyy (or its parts joined, when no month)
    NoSeparator,   // no "-" or "/": the date cannot be read at all
    OutOfRange,    // a part no date can have (or that the number reading cannot hold)
};

// A date part as the lenient reading gives it, when a date can have it: a whole
// number from 0 to `max`. A part the reading cannot hold (given as 0: "1e400") is
// out of range as well.
std::optional<int> datePart(const QString& text, int max)
{
    const double v = plat::val(text);
    if (v == 0)
        for (const QChar c : text)
            if (c >= u'1' && c <= u'9') return std::nullopt;
    if (!(v >= 0 && v <= max) || v != std::floor(v)) return std::nullopt;
    return int(v);
}

// Rewrites the leading date of T (month, day, year) as dd/mmm/yyyy.
DateRewrite rewriteDate(QString& t, bool swapHalves)
{
    if (swapHalves) {
        const qsizetype blank = t.indexOf(QLatin1Char(' '));
        t = t.mid(blank + 1) + QLatin1Char(' ') + t.left(blank);
    }
    QChar sep;
    if (t.contains(QLatin1Char('-'))) sep = QLatin1Char('-');
    else if (t.contains(QLatin1Char('/'))) sep = QLatin1Char('/');
    else return DateRewrite::NoSeparator;
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    const QString date = blank < 0 ? t : t.left(blank);
    const QString rest = blank < 0 ? QString() : t.mid(blank + 1);
    const QStringList parts = date.split(sep);
    // Each part is range-checked before it becomes a whole number, as the delayed
    // quotes' dates are: a part outside every date's range makes the time unreadable.
    auto part = [&](int i, int max) { return i < parts.size() ? datePart(parts[i], max) : std::optional<int>(0); };
    const auto m = part(0, 31), d = part(1, 31), yr = part(2, 9999);
    if (!m || !d || !yr) return DateRewrite::OutOfRange;
    const int month = *m, day = *d, year = *yr;
    if (month >= 1 && month <= 12) {
        const int y = year < 100 ? twoDigitYear(year) : year;
        t = QStringLiteral("%1/%2/%3 %4")
                .arg(day, 2, 10, QLatin1Char('0'))
                .arg(QLatin1String(kMonths[month - 1]))
                .arg(y, 4, 10, QLatin1Char('0'))
                .arg(rest);
    } else {
        t = QStringLiteral("%1/%2/%3 %4").arg(day).arg(month).arg(year).arg(rest);
    }
    return DateRewrite::Done;
}

std::optional<double> number(const QString& text) { return pollwright::fieldNumber(text); }

std::optional<double> numberOf(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok) return std::nullopt;
    return d;
}

} // namespace

QDateTime NormaliseQuoteTime(const QString& cfgFile, const QString& time, const QDate& today)
{
    QString t = time.toUpper().trimmed();
    if (t.startsWith(QLatin1String("AS OF"))) t = t.mid(5);
    if (t.startsWith(QLatin1String("AT CLOSE"))) {
        t = t.mid(8).trimmed();
        const qsizetype blank = t.indexOf(QLatin1Char(' '));
        t = QStringLiteral("00:00 ") + (blank < 0 ? t : t.mid(blank + 1));
    }
    bool unreadable = false;
    if (!cfgFile.startsWith(QLatin1String("et")) && cfgFile != QLatin1String("com.cfg") && t.contains(QLatin1Char(' '))) {
        const DateRewrite r = rewriteDate(t, cfgFile == QLatin1String("sch.cfg"));
        if (r == DateRewrite::OutOfRange) return QDateTime();
        unreadable = r == DateRewrite::NoSeparator;
    }
    removeFirst(t, QStringLiteral("EDT"));
    removeFirst(t, QStringLiteral("EST"));
    removeFirst(t, QStringLiteral("SYDNEY TIME"), 1);
    for (const char* day : {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"})
        removeFirst(t, QString::fromLatin1(day));
    t = t.simplified();

    const QDateTime fallback(today, QTime(16, 0));
    if (unreadable || t.isEmpty()) return fallback;
    if (const auto tm = readTime(t)) return QDateTime(today, *tm);
    if (const auto d = readDate(t)) return QDateTime(*d, QTime(0, 0));
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    if (blank > 0) {
        const auto d = readDate(t.left(blank));
        const auto tm = readTime(t.mid(blank + 1));
        if (d && tm) return QDateTime(*d, *tm);
    }
    return fallback;
}

QString HoldTimeText(const QDateTime& t)
{
    if (!t.isValid()) return QString();
    const QDate d = t.date();
    const QTime tm = t.time();
    const int h12 = (tm.hour() + 11) % 12 + 1;
    return QStringLiteral("%1/%2/%3 %4:%5:%6 %7")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(kMonths[d.month() - 1]))
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(h12, 2, 10, QLatin1Char('0'))
        .arg(tm.minute(), 2, 10, QLatin1Char('0'))
        .arg(tm.second(), 2, 10, QLatin1Char('0'))
        .arg(tm.hour() < 12 ? QLatin1String("AM") : QLatin1String("PM"));
}

QString PercentForStore(const QString& change, const QString& percent)
{
    QString bare = percent.trimmed();
    if (bare.endsWith(QLatin1Char('%'))) bare.chop(1);
    bool hasMinus = false;
    if (bare.startsWith(QLatin1Char('+')) || bare.startsWith(QLatin1Char('-'))) {
        hasMinus = bare.startsWith(QLatin1Char('-'));
        bare = bare.mid(1);
    }
    const auto magnitude = number(bare);
    if (!magnitude || bare.trimmed().startsWith(QLatin1Char('-')) || bare.trimmed().startsWith(QLatin1Char('+')))
        return QStringLiteral("0");
    double v = hasMinus ? -*magnitude : *magnitude;
    const auto c = number(change);
    if (c && *c < 0 && v > 0) v = -v;
    return pollwright::numberText(v);
}

StoreResult StoreRealtimeQuote(const StoreContext& ctx, const QString& record)
{
    const QString upper = record.toUpper();
    QStringList parts = upper.split(QLatin1Char('|'));
    while (parts.size() < 12) parts << QStringLiteral("0");
    QString symbol = parts[0];
    // An unreadable time (invalid) is handed back as 16:00 of today and leaves the
    // Watch row's time as it was.
    const QDateTime when = NormaliseQuoteTime(ctx.cfgFile, parts[1].trimmed(), ctx.today);
    // Slots 1 to 10.
    std::array<QString, 11> slot;
    for (int i = 1; i <= 10; ++i) slot[size_t(i)] = parts[i + 1];

    if (!ctx.quoteSymbol.isEmpty()) {
        QStringList hold{symbol, HoldTimeText(when.isValid() ? when : QDateTime(ctx.today, QTime(16, 0)))};
        for (int i = 1; i <= 10; ++i) hold << slot[size_t(i)];
        plat::Settings::write(ctx.appName, QStringLiteral("General"), QStringLiteral("Hold"),
                              hold.join(QLatin1Char('|')));
        return StoreResult::Stored;
    }

    if (ctx.cfgFile == QLatin1String("com.cfg")) symbol = QStringLiteral("A.") + symbol;
    // The windows' turn after an attempt that found the file held; false when this
    // process asked to cancel meanwhile.
    auto afterBusy = [&ctx] {
        if (ctx.onBusy) ctx.onBusy();
        plat::doEvents();
        return plat::Settings::processXferCtrl(ctx.appName) != QLatin1String("1");
    };
    // While another copy holds the file exclusively (its compact or repair), or
    // another program holds it in the engine's exclusive locking mode, the file
    // cannot be opened: the quote is kept as for a busy file, each attempt waiting
    // as long as a busy write's, the windows' turn between them.
    std::shared_ptr<plat::Database> db;
    for (;;) {
        try {
            db = plat::Database::open(ctx.appPath + QStringLiteral("data/Glimmerbay.db"), false, ctx.busyMs);
            break;
        } catch (const std::exception& e) {
            if (!plat::isBusy(e)) return StoreResult::NotStored;
        }
        if (ctx.busyMs > 0) QThread::msleep(ulong(ctx.busyMs));
        if (!afterBusy()) return StoreResult::Cancelled;
    }

    // The columns whose values the database takes; a refused value leaves the
    // Watch column as it was and the history column empty.
    static const char* const kNumberColumns[] = {nullptr,     "Current_price", "Price_change", nullptr,
                                                 "Day_volume", "Bid_price",     "Ask_price",    "Day_high",
                                                 "Day_low",    "Day_open",      nullptr};
    QStringList columns;
    QVariantList values;
    if (when.isValid()) {
        columns << QStringLiteral("Date_time");
        values << plat::isoDateTime(QDateTime(when.date(), QTime(when.time().hour(), when.time().minute())));
    }
    for (int i = 1; i <= 9; ++i) {
        if (!kNumberColumns[i]) continue;
        if (const auto n = number(slot[size_t(i)])) {
            columns << QLatin1String(kNumberColumns[i]);
            values << *n;
        }
    }
    columns << QStringLiteral("Change_percent") << QStringLiteral("Tick_indicator");
    values << PercentForStore(slot[2], slot[3]) << slot[10];

    QStringList marks;
    for (qsizetype i = 0; i <= columns.size(); ++i) marks << QStringLiteral("?");
    const QString insert = QStringLiteral("INSERT INTO WatchHistory (Ticker_symbol, %1) VALUES (%2)")
                               .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    QStringList sets;
    for (const QString& c : std::as_const(columns)) sets << c + QStringLiteral(" = ?");
    const QString update =
        QStringLiteral("UPDATE Watch SET %1 WHERE Ticker_symbol = ?").arg(sets.join(QStringLiteral(", ")));

    // The quote and its history row in one transaction. While another program
    // holds the file, each attempt waits a short while and the windows get their
    // turn between attempts, so the quote is kept rather than dropped.
    db->setBusyTimeout(ctx.busyMs);
    bool watchUpdated = false;
    for (;;) {
        try {
            plat::Transaction tx(*db);
            db->execute(insert, QVariantList{symbol} + values);
            watchUpdated = db->execute(update, values + QVariantList{symbol}) > 0;
            tx.commit();
            break;
        } catch (const std::exception& e) {
            if (!plat::isBusy(e)) return StoreResult::NotStored;
        }
        if (!afterBusy()) return StoreResult::Cancelled;
    }
    db->setBusyTimeout(plat::Database::kBusyTimeoutMs);
    if (!watchUpdated) return StoreResult::Stored;

    // Alerts: only for a quote with a price.
    const auto price = number(slot[1]);
    if (!price || *price == 0) return StoreResult::Stored;
    QStringList alerts;
    try {
        auto rs = db->openRecordset(
            QStringLiteral("SELECT Ticker_symbol, Current_price, Watch_low, Watch_high, Watch_disabled FROM Watch "
                           "WHERE Ticker_symbol = ?"),
            plat::RecordsetType::Snapshot, {symbol});
        if (rs->eof()) return StoreResult::Stored;
        const QString name = rs->field(0).toString();
        const auto current = numberOf(rs->field(1));
        const auto low = numberOf(rs->field(2));
        const auto high = numberOf(rs->field(3));
        const auto disabled = numberOf(rs->field(4));
        if (!current || !disabled || *disabled != 0) return StoreResult::Stored;
        if (low && float(*low) >= float(*current))
            alerts << name + QStringLiteral(" is at ") + pollwright::numberText(*current)
                          + QStringLiteral(" with a low watch price of ") + pollwright::numberText(*low);
        if (high && float(*high) <= float(*current))
            alerts << name + QStringLiteral(" is at ") + pollwright::numberText(*current)
                          + QStringLiteral(" with a high watch price of ") + pollwright::numberText(*high);
    } catch (const std::exception&) {
        return StoreResult::Stored;
    }
    // The alert window reads the symbol's flag through the store's connection.
    pollwright::gDB = db;
    for (const QString& text : std::as_const(alerts)) {
        if (ctx.alertSink) ctx.alertSink(text);
        else pollwright::showAlert(text);
    }
    pollwright::gDB.reset();
    try {
        db->close();
    } catch (const std::exception&) {
    }
    return StoreResult::Stored;
}

} // namespace tradelatch
