#pragma once
// The symbols one call quotes, and how they are grouped into requests.
#include <QString>
#include <QStringList>

namespace tradelatch {

// The list holds at most this many symbols.
constexpr int kSymbolSlots = 200;

enum class ListError {
    None,
    NoComma,    // the stored list holds no comma at all (missing or empty setting)
    TooMany,    // an item comes after the last of the slots
};

struct SymbolList {
    QStringList symbols;   // in order, up to the first empty slot
    ListError error = ListError::None;
};

// List mode: the symbols of Config\RealtimeSymbols ("count," then each symbol followed
// by a comma) that belong to the broker file `cfgFile`. With "com.cfg" only the ASX
// items ("A." prefix), without their prefix; with any other file every other item.
// An item counts only when a comma follows it; a count of 0 (or no number) before
// the first comma gives an empty list; an empty item ends the list.
SymbolList BuildRealtimeSymbolList(const QString& setting, const QString& cfgFile);

// Single mode: the one symbol, without its "A." under "com.cfg".
QString SingleModeSymbol(const QString& symbol, const QString& cfgFile);

// The symbols in groups of up to perRequest (at least 1), in order.
QList<QStringList> GroupRequests(const QStringList& symbols, int perRequest);

} // namespace tradelatch
