#include "tradelatch/RealtimeList.h"
#include "platform/Events.h"
#include "platform/Format.h"

namespace tradelatch {

namespace {
const QString kAsx = QStringLiteral("A.");
const QString kComSec = QStringLiteral("com.cfg");
} // namespace

QString SingleModeSymbol(const QString& symbol, const QString& cfgFile)
{
    if (cfgFile == kComSec && symbol.startsWith(kAsx)) return symbol.mid(2);
    return symbol;
}

SymbolList BuildRealtimeSymbolList(const QString& setting, const QString& cfgFile)
{
    SymbolList out;
    const qsizetype firstComma = setting.indexOf(QLatin1Char(','));
    if (firstComma < 0) {
        out.error = ListError::NoComma;
        return out;
    }
    const auto count = plat::toNumber(setting.left(firstComma));
    if (!count || *count == 0) return out;

    const bool comSec = cfgFile == kComSec;
    // Every slot the items fill, empty ones included: the list ends at the first
    // empty slot, but an item after the last slot is still an error.
    QStringList filled;
    qsizetype pos = firstComma + 1;   // the text after the comma just passed
    for (;;) {
        const qsizetype next = setting.indexOf(QLatin1Char(','), pos);
        if (next < 0) break;
        plat::doEvents();
        if (filled.size() >= kSymbolSlots) {
            out.error = ListError::TooMany;
            return out;
        }
        QString item = setting.mid(pos, next - pos);
        pos = next + 1;
        const bool asx = item.startsWith(kAsx);
        if (comSec) {
            if (!asx) continue;
            item = item.mid(2);
        } else if (asx) {
            continue;
        }
        filled << item;
    }
    for (const QString& s : std::as_const(filled)) {
        if (s.isEmpty()) break;
        out.symbols << s;
    }
    return out;
}

QList<QStringList> GroupRequests(const QStringList& symbols, int perRequest)
{
    QList<QStringList> out;
    if (perRequest < 1) return out;
    for (qsizetype i = 0; i < symbols.size(); i += perRequest) out << symbols.mid(i, perRequest);
    return out;
}

} // namespace tradelatch
