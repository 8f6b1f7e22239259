/*
 * Builds the list of quote sources from a folder's .cfg files and works out which source or region
 * a symbol or source text belongs to. It then forms the request address for a delayed quote and
 * fills a QuotePanel's label texts from a US or UK CSV answer or from a "|"-separated held record.
 * BuildSourceList and SourceTextOf both take the source's name as the text after the first "|" of
 * the config's source line. SortSources keeps the names and files lists paired by index. The
 * parsers share cut, which walks a comma-separated answer front to back.
 */
#include "pricepeek/basPricepeek.h"
#include "platform/Codepage.h"
#include "platform/Format.h"
#include "tradelatch/BrokerConfig.h"
#include <QDir>
#include <QFile>
#include <QUrl>
#include <cmath>
#include <optional>

namespace pricepeek {

namespace {

// The byte a character has in Windows-1252; characters outside it sort after every
// byte, by their code.
unsigned cp1252Key(QChar c)
{
    const int b = plat::windows1252Byte(c);
    if (b >= 0) return unsigned(b);
    const char16_t u = c.unicode();
    if (u >= 0x80 && u <= 0x9F) return u;   // an undefined byte read as itself
    // Adding 0x100 puts every such key above the highest byte, so a character such as U+0100 (key
    // 0x200) sorts after the byte 0xFF.
    return 0x100 + u;
}

// Cuts the next field off the front of `rest`: the text before the next comma,
// without its first and last character when quoted. No comma: no field, `rest` as
// it was.
std::optional<QString> cut(QString& rest, bool quoted)
{
    const qsizetype comma = rest.indexOf(QLatin1Char(','));
    if (comma < 0) return std::nullopt;
    QString field = rest.left(comma);
    rest = rest.mid(comma + 1);
    // The characters dropped are not checked to be quotes: "\"IBM\"" gives IBM, and a quoted field
    // of one character gives an empty text.
    if (quoted) field = field.size() >= 2 ? field.mid(1, field.size() - 2) : QString();
    return field;
}

// A whole text as a number (the "as numbers" of the percent steps).
std::optional<double> number(const QString& text) { return plat::toNumber(text); }

// What a label shows for a value too large to be a number ("1e308" times 100).
const QString kNoValue = QStringLiteral("N/A");

// 100 times a price, at most 15 significant digits; nullopt for a text that is not
// a number (the label keeps its text), "N/A" for one whose hundredfold does not fit.
std::optional<QString> hundredfold(const QString& text)
{
    const auto v = number(text);
    if (!v) return std::nullopt;
    // "1.5" gives 150, while "1e307" overflows to infinity and so gives "N/A".
    double x = *v * 100;
    if (!std::isfinite(x)) return kNoValue;
    if (x == 0) x = 0;   // no "-0"
    return QString::number(x, 'g', 15);
}

// The percent of a change, "N/A" when it does not fit.
QString percentOf(double fraction) { return std::isfinite(fraction * 100) ? PercentText(fraction) : kNoValue; }

std::optional<QDateTime> dateTimeOf(const QString& text)
{
    const QString t = text.trimmed();
    if (auto d = plat::toDateTime(t)) return d;
    // Tried only when plat::toDateTime rejects the text; the first format that parses wins.
    for (const char* f : {"dd/MMM/yyyy hh:mm:ss AP", "d/MMM/yyyy h:mm:ss AP", "dd/MMM/yyyy hh:mm:ss"}) {
        const QDateTime d = QDateTime::fromString(t, QLatin1String(f));
        if (d.isValid()) return d;
    }
    return std::nullopt;
}

} // namespace

// ---- Quote sources ---------------------------------------------------------------

int CompareCp1252(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned x = cp1252Key(a[i]), y = cp1252Key(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // With equal characters up to the shorter length, the shorter text sorts first: "AB" before
    // "ABC".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

QString FromCp1252(const QByteArray& bytes) { return plat::fromWindows1252(bytes); }

void SortSources(QStringList& names, QStringList& files, int count)
{
    // Clamped to the shorter list, so the swaps below never index past either list.
    count = std::min<int>(count, int(std::min(names.size(), files.size())));
    for (int i = 0; i < count; ++i)
        for (int k = i + 1; k < count; ++k)
            if (CompareCp1252(names[i], names[k]) > 0) {
                // Swapping both lists together keeps each name beside its file.
                names.swapItemsAt(i, k);
                files.swapItemsAt(i, k);
            }
}

SourceList BuildSourceList(const QString& folder, const QString& quoteType)
{
    SourceList out;
    out.quoteType = quoteType;
    QDir dir(folder);
    const QStringList entries = dir.entryList({QStringLiteral("*.cfg")}, QDir::Files | QDir::Readable | QDir::Hidden
                                                                            | QDir::System,
                                              QDir::Name);
    // Unreadable files are not given by a Readable listing: name them too.
    const QStringList all = dir.entryList({QStringLiteral("*.cfg")}, QDir::Files | QDir::Hidden | QDir::System,
                                          QDir::Name);
    for (const QString& file : all) {
        // A name containing the digit 2 is dropped without being added to skipped.
        if (file.contains(QLatin1Char('2'))) continue;
        // In the full listing but not the readable one means the file cannot be read, so it is
        // reported as skipped.
        if (!entries.contains(file)) {
            out.skipped << file;
            continue;
        }
        tradelatch::BrokerConfig cfg;
        const tradelatch::ConfigError e = tradelatch::ReadBrokerConfig(folder, file, cfg);
        // Faults after line 11 (a marker or an address) are the broker's to report:
        // the source is still listed.
        if (e == tradelatch::ConfigError::FileNotFound || e == tradelatch::ConfigError::PastEndOfFile
            || e == tradelatch::ConfigError::InvalidArgument) {
            out.skipped << file;
            continue;
        }
        // The reader gives the file's bytes one to a character.
        const QString line = FromCp1252(cfg.sourceLine.toLatin1());
        // Only when the caller passed no quote type does the first file whose line contains "SRVD"
        // become the default; later ones are ignored because quoteType is then set.
        if (out.quoteType.isEmpty() && line.contains(QLatin1String("SRVD"))) {
            out.quoteType = file;
            out.defaultFound = true;
        }
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        // For a line "X|U.S. quotes" the name is "U.S. quotes"; a line without "|" is used whole.
        out.names << (bar < 0 ? line : line.mid(bar + 1));
        out.files << file;
    }
    // Sorted only after the loop, so quoteType names the first matching file in directory-name
    // order, not in sorted order.
    SortSources(out.names, out.files, int(out.names.size()));
    return out;
}

QString SourceTextOf(const QString& folder, const QString& file)
{
    // An empty file name gives an empty text without reading any config.
    if (file.isEmpty()) return {};
    tradelatch::BrokerConfig cfg;
    const tradelatch::ConfigError e = tradelatch::ReadBrokerConfig(folder, file, cfg);
    if (e == tradelatch::ConfigError::FileNotFound || e == tradelatch::ConfigError::PastEndOfFile
        || e == tradelatch::ConfigError::InvalidArgument)
        return {};
    const QString line = FromCp1252(cfg.sourceLine.toLatin1());
    const qsizetype bar = line.indexOf(QLatin1Char('|'));
    // Unlike the names in BuildSourceList, this text is trimmed.
    return (bar < 0 ? line : line.mid(bar + 1)).trimmed();
}

QString HandOffSource(const QString& symbol)
{
    QString source;
    if (symbol.endsWith(QLatin1String(".L"))) source = kSourceUK;
    // The checks run in order and a later match overrides an earlier one.
    if (symbol.endsWith(QLatin1String(".TO")) || symbol.endsWith(QLatin1String(".M"))
        || symbol.endsWith(QLatin1String(".V")))
        source = kSourceCanada;
    // "A.XYZ.TO" therefore gives kSourceComSec. A symbol matching none of the checks gives an
    // empty source.
    if (symbol.startsWith(QLatin1String("A."))) source = kSourceComSec;
    return source;
}

// ---- Delayed quotes --------------------------------------------------------------

Region RegionOf(const QString& sourceText)
{
    Region r = Region::None;
    // As in HandOffSource, a later match wins: text naming both "U.S." and "U.K." gives UK.
    if (sourceText.contains(QLatin1String("U.S."))) r = Region::US;
    if (sourceText.contains(QLatin1String("Canada"))) r = Region::Canada;
    if (sourceText.contains(QLatin1String("U.K."))) r = Region::UK;
    return r;
}

QString ServiceKey(Region r)
{
    switch (r) {
    case Region::US: return QStringLiteral("QuoteUS");
    case Region::Canada: return QStringLiteral("QuoteCA");
    case Region::UK: return QStringLiteral("QuoteUK");
    // Region::None gives an empty key.
    default: return {};
    }
}

QString EncodedSymbol(const QString& symbol)
{
    // The symbol is encoded as UTF-8; "~" and "^" stay as they are, so "^GSPC" is unchanged while
    // a space becomes %20.
    return QString::fromLatin1(symbol.toUtf8().toPercentEncoding("~^"));
}

QString QuoteAddress(Region r, const QString& base, const QString& symbol)
{
    QString b = base;
    while (b.endsWith(QLatin1Char('/'))) b.chop(1);
    const QString s = EncodedSymbol(symbol);
    switch (r) {
    case Region::US:
    case Region::Canada: return b + QStringLiteral("/d/quotes.csv?s=") + s + QStringLiteral("&f=sl1d1t1c1ohgv&e=.csv");
    case Region::UK: return b + QStringLiteral("/quote.csv?s=") + s + QStringLiteral("&d=s");
    // Region::None gives an empty address.
    default: return {};
    }
}

QString HostOf(const QString& base)
{
    const QUrl u(base);
    // A base that does not parse to a URL with a host is returned unchanged.
    if (u.host().isEmpty()) return base;
    // The port is added only when the URL states one, e.g. host:8080.
    return u.port() < 0 ? u.host() : u.host() + QLatin1Char(':') + QString::number(u.port());
}

// ---- The quote panel -------------------------------------------------------------

double LeadingNumber(const QString& text) { return plat::val(text); }

QString PercentText(double fraction) { return plat::formatNumber(fraction, QStringLiteral("Percent")); }

void ParseUsAnswer(QuotePanel& p, const QString& answer)
{
    QString rest = answer;
    // Fields in order; the first cut that finds no comma ends the cutting.
    [&] {
        if (!cut(rest, true)) return;
        auto f = cut(rest, false);
        if (!f) return;
        p.last = *f;
        if (!cut(rest, true)) return;
        f = cut(rest, true);
        if (!f) return;
        p.time = *f;
        f = cut(rest, false);
        if (!f) return;
        p.change = *f;
        for (QString* label : {&p.open, &p.high, &p.low}) {
            f = cut(rest, false);
            if (!f) return;
            *label = *f;
        }
    }();
    // Whatever the cuts left, all of it if they stopped early, loses its last two characters: for
    // "\"IBM\",1" the second cut fails and the volume becomes empty.
    p.volume = rest.size() >= 2 ? rest.left(rest.size() - 2) : QString();
    p.changeRed = LeadingNumber(p.change) < 0;
    // Change -1.5 over open 150 gives the fraction -0.01 for PercentText.
    if (LeadingNumber(p.open) != 0 && p.open != QLatin1String("N/A") && p.change != QLatin1String("N/A")) {
        const auto c = number(p.change), o = number(p.open);
        if (c && o && *o != 0) p.changePercent = percentOf(*c / *o);
    }
    p.percentRed = p.changeRed;
    // A US answer carries none of these values.
    p.bid = p.ask = p.ticks = QStringLiteral("N/A");
}

void ParseUkAnswer(QuotePanel& p, const QString& answer)
{
    const qsizetype lf = answer.indexOf(QLatin1Char('\n'));
    // Skips the first line and then 6 more characters, or the first 6 characters when there is no
    // newline.
    QString rest = answer.mid(lf < 0 ? 6 : lf + 1 + 6);
    [&] {
        if (!cut(rest, true)) return;
        auto f = cut(rest, true);
        if (!f) return;
        // Prices come hundredfold: "1.23" shows as 123; a field that is not a number leaves the
        // label as it was.
        if (auto v = hundredfold(*f)) p.last = *v;
        f = cut(rest, true);
        if (!f) return;
        if (auto d = dateTimeOf(*f)) p.time = plat::formatDate(d->date(), QStringLiteral("dd mmm yyyy"));
        else p.time = *f;
        f = cut(rest, true);
        if (!f) return;
        if (auto v = hundredfold(*f)) p.change = *v;
        f = cut(rest, true);
        if (!f) return;
        if (auto v = hundredfold(*f)) p.low = *v;
        f = cut(rest, true);
        if (!f) return;
        if (auto v = hundredfold(*f)) p.high = *v;
        // The field after high is cut and dropped; the volume is what follows it.
        cut(rest, true);
    }();
    // The volume is the text between the opening quote and the next quote.
    if (rest.startsWith(QLatin1Char('"'))) rest = rest.mid(1);
    const qsizetype quote = rest.indexOf(QLatin1Char('"'));
    if (quote >= 0) rest = rest.left(quote);
    p.volume = rest;
    const auto c = number(p.change), l = number(p.last);
    // The change is taken against the earlier price, last minus change: last 110 with change 10
    // gives 10/100 = 0.1. Equal values would divide by zero, so they are skipped.
    if (c && l && *l != *c) p.changePercent = percentOf(*c / (*l - *c));
    p.changeRed = p.percentRed = LeadingNumber(p.change) < 0;
}

void ShowHeldQuote(QuotePanel& p, const QString& record)
{
    const QStringList f = record.split(QLatin1Char('|'));
    // A field is taken when a "|" follows it: the last field of a short record is
    // only the ticks.
    auto field = [&](int i, QString& label) {
        // Field i counts only when another field follows it: a 5-part record yields fields up to
        // index 3.
        if (i <= f.size() - 2) label = f[i].trimmed();
    };
    // Holds for 3 or more parts; only the time of day is shown when the text parses.
    if (f.size() > 1 && f.size() - 2 >= 1) {
        const QString t = f[1].trimmed();
        if (auto d = dateTimeOf(t)) p.time = d->time().toString(QStringLiteral("HH:mm:ss"));
        else p.time = t;
    }
    field(2, p.last);
    field(3, p.change);
    // A doubled plus sign is cut down to one.
    if (p.change.startsWith(QLatin1String("++"))) p.change = p.change.mid(1);
    p.changeRed = LeadingNumber(p.change) < 0;
    field(4, p.changePercent);
    // A rise gets a leading "+" unless it already has one.
    if (!p.changeRed && !p.changePercent.startsWith(QLatin1Char('+'))) p.changePercent.prepend(QLatin1Char('+'));
    if (p.changeRed) {
        p.changePercent.prepend(QLatin1Char('-'));
        // A fall gets "-" added and a resulting "--" collapsed, so both "2%" and "-2%" end as
        // "-2%".
        if (p.changePercent.startsWith(QLatin1String("--"))) p.changePercent = p.changePercent.mid(1);
    }
    p.percentRed = p.changeRed;
    field(5, p.volume);
    field(6, p.bid);
    field(7, p.ask);
    field(8, p.high);
    field(9, p.low);
    field(10, p.open);
    if (p.open == QLatin1String("0")) p.open = QStringLiteral("N/A");
    // With 12 or more parts, parts 11 onward are joined again with "|", so a ticks text containing
    // "|" survives whole.
    p.ticks = f.size() >= 12 ? QStringList(f.mid(11)).join(QLatin1Char('|')).trimmed() : f.last().trimmed();
    if (p.ticks.isEmpty() || p.ticks == QLatin1String("0")) p.ticks = QStringLiteral("n/a");
}

} // namespace pricepeek
