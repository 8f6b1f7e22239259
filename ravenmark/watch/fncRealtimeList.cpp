/*
 * Keeps the realtime list as one settings string and converts it to a count plus a list of symbols
 * and back. The Add and Drop helpers read the stored text, change the parsed copy and write it
 * back only when it changed, so a call that changes nothing leaves the setting untouched.
 */
#include "ravenmark/watch/fncRealtimeList.h"
#include "ravenmark/shell/Global.h"

namespace rk {

RealtimeList RealtimeList::parse(const QString& text)
{
    RealtimeList l;
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0) return l;
    bool ok = false;
    // The count is taken as written, not recounted from the elements, so "3,IBM," keeps count 3;
    // text before the comma that is not a number gives 0.
    const int n = text.left(comma).trimmed().toInt(&ok);
    l.count = ok ? n : 0;
    const QStringList parts = text.mid(comma + 1).split(u',');
    for (const QString& p : parts)
        if (!p.isEmpty()) l.symbols << p;
    return l;
}

QString RealtimeList::text() const
{
    QString t = QString::number(count) + u',';
    for (const QString& s : symbols) t += s + u',';
    return t;
}

bool RealtimeList::add(const QString& sym)
{
    const QString s = sym.trimmed().toUpper();
    // A symbol holding a comma is refused because it would split into two elements the next time
    // the list is parsed.
    if (s.isEmpty() || s.contains(u',') || symbols.contains(s)) return false;
    symbols << s;
    count += 1;
    return true;
}

bool RealtimeList::drop(const QString& sym)
{
    // Compared as given, not upper-cased as add does, so a lower-case sym matches nothing stored
    // by add.
    const qsizetype removed = symbols.removeAll(sym);
    // The count falls by the number removed, so a count that already disagreed with the elements
    // stays off by the same amount.
    count -= int(removed);
    return removed > 0;
}

RealtimeList ReadRealtimeList() { return RealtimeList::parse(GetSetting("Config", "RealtimeSymbols")); }

void WriteRealtimeList(const RealtimeList& list) { SaveSetting("Config", "RealtimeSymbols", list.text()); }

bool AddToRealtimeList(const QString& sym)
{
    RealtimeList l = ReadRealtimeList();
    if (!l.add(sym)) return false;
    WriteRealtimeList(l);
    return true;
}

bool DropFromRealtimeList(const QString& sym)
{
    RealtimeList l = ReadRealtimeList();
    if (!l.drop(sym)) return false;
    WriteRealtimeList(l);
    return true;
}

bool IsRealtimeSymbol(const QString& sym) { return ReadRealtimeList().contains(sym); }

} // namespace rk
