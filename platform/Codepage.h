#pragma once
// Windows-1252, the code page of the files and pages the programs trade with the
// outside (symbol lists, history files, quote answers, broker files): Latin-1 except
// for 0x80-0x9F, whose five unassigned bytes stand for themselves.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace plat {

QString fromWindows1252(QByteArrayView bytes);

// Characters the code page lacks become `replacement`.
QByteArray toWindows1252(QStringView text, char replacement = '?');

// The byte of `c` in the code page, or -1 when it has none.
int windows1252Byte(QChar c);

} // namespace plat
