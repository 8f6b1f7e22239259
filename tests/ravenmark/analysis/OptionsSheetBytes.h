#pragma once
// Sheets as the options page's reader writes them (WriteOptionsSheets' format), for a
// stand-in reader that answers what a test or a benchmark says: every cell plain, with
// no colour or format of its own.
#include "ravenmark/analysis/fncOptions.h"
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

inline QByteArray sheetBytes(const std::vector<rk::OptionsSheet>& sheets)
{
    QByteArray out("RKSHEET1");
    auto u8 = [&](quint8 v) { out.append(char(v)); };
    auto u32 = [&](quint32 v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto str = [&](const QString& s) {
        const QByteArray b = s.toUtf8();
        u32(quint32(b.size()));
        out += b;
    };
    u8(0);
    u32(quint32(sheets.size()));
    for (const rk::OptionsSheet& sh : sheets) {
        u8(sh.lines);
        u32(quint32(sh.rows));
        u32(quint32(sh.columns));
        str(sh.background);
        u8(quint8(sh.align));
        u8(quint8(sh.border));
        u8(quint8(sh.padding));
        u8(quint8(sh.spacing));
        u32(quint32(sh.cells.size()));
        for (const rk::OptionsSheetCell& c : sh.cells) {
            u32(quint32(c.row));
            u32(quint32(c.column));
            u8(quint8(c.rowspan));
            u8(quint8(c.colspan));
            u8(0);
            u8(0);
            u8(0);
            str({});
            str({});
            str(c.text);
        }
    }
    return out;
}

// A reader program in `dir` that answers `bytes` whatever it is given.
inline QString cannedReader(const QTemporaryDir& dir, const QByteArray& bytes, const QString& name = QStringLiteral("reader"))
{
    QFile answer(dir.filePath(name + ".bin"));
    answer.open(QIODevice::WriteOnly);
    answer.write(bytes);
    answer.close();
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(("#!/bin/sh\ncat >/dev/null\ncat '" + answer.fileName() + "'\n").toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}
