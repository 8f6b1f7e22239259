#include "tradelatch/BrokerConfig.h"
#include "platform/Format.h"
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cmath>
#include <limits>
#include <optional>

namespace tradelatch {

namespace {

constexpr int kLineCount = 25;

// Cuts the next line off `text` from `pos`: a line ends at CR LF or at a lone CR; a
// lone LF is part of the line. Nothing left to read gives nullopt (reading past the
// end of the file).
std::optional<QString> nextLine(const QString& text, qsizetype& pos)
{
    if (pos >= text.size()) return std::nullopt;
    qsizetype end = text.indexOf(QLatin1Char('\r'), pos);
    if (end < 0) end = text.size();
    QString line = text.mid(pos, end - pos);
    pos = end;
    if (pos < text.size()) {                       // at a CR
        ++pos;
        if (pos < text.size() && text[pos] == QLatin1Char('\n')) ++pos;
    }
    return line;
}

// The text after the first "|", or the whole line when it has none.
QString valueOf(const QString& line)
{
    const qsizetype bar = line.indexOf(QLatin1Char('|'));
    return bar < 0 ? line : line.mid(bar + 1);
}

// Whole number of 1 or more that fits an int, written as a plain number ("3",
// " 3 ", "3.0"); anything else is refused.
std::optional<int> symbolsPerRequestOf(const QString& text)
{
    const std::optional<double> n = plat::toNumber(text);
    if (!n || *n < 1 || *n > std::numeric_limits<int>::max() || std::floor(*n) != *n) return std::nullopt;
    return int(*n);
}

int offsetOf(const QString& text)
{
    const long long v = plat::roundHalfEven(plat::val(text));
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return int(v);
}

// An address a quote request or the login browser may go to: http or https with a
// host, nothing that a request line could not carry.
bool isWebAddress(const QString& text)
{
    const QString lower = text.toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://"))) return false;
    for (QChar c : text)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f) return false;
    const QUrl url(text);
    return url.isValid() && !url.host().isEmpty();
}

ConfigError fail(ConfigError e, QString* message, const QString& fileName, const QString& what)
{
    if (message) *message = fileName + QStringLiteral(": ") + what;
    return e;
}

} // namespace

ConfigError ParseBrokerConfig(const QString& fileName, const QByteArray& bytes, BrokerConfig& out, QString* message)
{
    out = BrokerConfig{};
    out.fileName = fileName;
    if (message) message->clear();

    // The files are written in the system's single-byte code page, as the broker
    // pages arrive from the transfer layer: both are read as Latin-1 so that markers
    // compare with page text byte for byte.
    const QString text = QString::fromLatin1(bytes);
    qsizetype pos = 0;
    auto pastEnd = [&](int line) {
        return fail(ConfigError::PastEndOfFile, message, fileName,
                    QStringLiteral("the file ends before line %1 of 25 (lines end with CR LF)").arg(line));
    };

    for (int i = 0; i <= 10; ++i) {
        const std::optional<QString> line = nextLine(text, pos);
        if (!line) return pastEnd(i);
        const qsizetype bar = line->indexOf(QLatin1Char('|'));
        if (bar < 0)
            return fail(ConfigError::InvalidArgument, message, fileName,
                        QStringLiteral("line %1 is not label|position|extract").arg(i));
        out.fieldLabel[i] = line->left(bar);
        const QString rest = line->mid(bar + 1);
        const qsizetype bar2 = rest.indexOf(QLatin1Char('|'));
        if (bar2 < 0) {
            out.fieldPos[i] = rest;
        } else {
            out.fieldPos[i] = rest.left(bar2);
            out.fieldExtract[i] = rest.mid(bar2 + 1);
        }
    }

    {
        const std::optional<QString> line = nextLine(text, pos);
        if (!line) return pastEnd(11);
        out.sourceLine = *line;
    }

    for (int i = 12; i < kLineCount; ++i) {
        const std::optional<QString> line = nextLine(text, pos);
        if (!line) return pastEnd(i);
        out.value[i] = valueOf(*line);
        if (i == 21) {
            const qsizetype comma = out.value[i].indexOf(QLatin1Char(','));
            out.sectionPrefix = comma < 0 ? out.value[i] : out.value[i].left(comma);
            const qsizetype lineComma = line->indexOf(QLatin1Char(','));
            out.sectionSuffix = lineComma < 0 ? QString() : line->mid(lineComma + 1);
        }
    }

    // What the lines mean, checked in line order once all 25 are in.
    if (!isWebAddress(out.value[12]))
        return fail(ConfigError::BadAddress, message, fileName,
                    QStringLiteral("line 12 (quote address) is not an http or https address: \"%1\"").arg(out.value[12]));
    const std::optional<int> perRequest = symbolsPerRequestOf(out.value[16]);
    if (!perRequest)
        return fail(ConfigError::BadSymbolsPerRequest, message, fileName,
                    QStringLiteral("line 16 (symbols per request) must be a whole number of 1 or more: \"%1\"")
                        .arg(out.value[16]));
    out.symbolsPerRequest = *perRequest;
    out.positionOffset = offsetOf(out.value[17]);
    const QString login = out.value[19];
    if (!login.isEmpty() && login != QLatin1String("Authorization Required") && !isWebAddress(login))
        return fail(ConfigError::BadAddress, message, fileName,
                    QStringLiteral("line 19 (login address) is not an http or https address: \"%1\"").arg(login));
    if (out.value[23].isEmpty())
        return fail(ConfigError::EmptyNotFoundMarker, message, fileName,
                    QStringLiteral("line 23 (not-found marker) is empty, so every page would read as not found"));
    return ConfigError::None;
}

ConfigError ReadBrokerConfig(const QString& folder, const QString& fileName, BrokerConfig& out, QString* message)
{
    QString path = folder;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    path += fileName;

    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        out = BrokerConfig{};
        out.fileName = fileName;
        return fail(ConfigError::FileNotFound, message, fileName,
                    QStringLiteral("broker file not found or not readable: %1").arg(path));
    }
    const QByteArray bytes = file.readAll();
    file.close();
    return ParseBrokerConfig(fileName, bytes, out, message);
}

} // namespace tradelatch
