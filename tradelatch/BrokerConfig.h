#pragma once
// A broker configuration file: 25 text lines describing where and how to ask one
// broker for quotes and where each quote field stands on its page. Lines end with
// CR LF or a lone CR; a lone LF does not end a line. Lines 0-10 are the field
// slots "label|position|extract", line 11 the source line (kept whole), lines
// 12-24 the settings "label|value".
#include <QString>
#include <array>

namespace tradelatch {

struct BrokerConfig {
    QString fileName;                       // e.g. "sch.cfg", as the caller named it

    // Field slots 0-10 (time, last, change, change %, volume, bid, ask, high, low,
    // open, tick).
    std::array<QString, 11> fieldLabel;
    std::array<QString, 11> fieldPos;       // the position text as written
    std::array<QString, 11> fieldExtract;   // extract commands, may hold "|"

    QString sourceLine;                     // line 11, whole
    // Lines 12-24 by line number (indexes 0-11 unused): the text after the first
    // "|", or the whole line when it has none. Line 21 holds its whole value.
    std::array<QString, 25> value;
    QString sectionPrefix;                  // line 21 up to its first comma
    QString sectionSuffix;                  // after the first comma of the whole line 21

    QString quoteAddress() const { return value[12]; }
    QString addressSuffix() const { return value[13]; }
    QString negativeMarker() const { return value[14]; }
    QString postPrefix() const { return value[15]; }
    bool isPost() const { return !value[15].isEmpty(); }
    int symbolsPerRequest = 0;              // line 16, strict whole number >= 1
    int positionOffset = 0;                 // line 17, lenient reading, empty = 0
    QString quotePageMarker() const { return value[18]; }
    QString loginAddress() const { return value[19]; }
    QString separator() const { return value[20]; }
    QString pageStartMarker() const { return value[22]; }
    QString notFoundMarker() const { return value[23]; }
};

enum class ConfigError {
    None,
    FileNotFound,          // the file is missing or unreadable
    InvalidArgument,       // a field slot line without "|"
    PastEndOfFile,         // fewer than 25 lines
    BadSymbolsPerRequest,  // line 16 not a whole number of 1 or more
    EmptyNotFoundMarker,   // line 23 empty: it would match every page
    BadAddress,            // line 12 (or 19 when it is an address) not http or https
};

// Reads folder + fileName. On an error `out` is left with what was read so far and
// `message` (when given) names the file and the fault.
ConfigError ReadBrokerConfig(const QString& folder, const QString& fileName, BrokerConfig& out,
                             QString* message = nullptr);

// The same rules applied to text already in memory (tests, fuzzing).
ConfigError ParseBrokerConfig(const QString& fileName, const QByteArray& bytes, BrokerConfig& out,
                              QString* message = nullptr);

} // namespace tradelatch
