#pragma once
// Sheets as the options page's reader writes them (WriteOptionsSheets' format), for a
// stand-in reader that answers what a test or a benchmark says: every cell with no
// colour or alignment of its own (a heading, bold or italic as the cell says).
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
            u8(quint8((c.header ? 1 : 0) | (c.bold ? 2 : 0) | (c.italic ? 4 : 0)));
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

// A stand-in answer of 849,003 rows, within the view's bound of rows
// (OptionsPageModel::kMostRows) and of cells (the most a reader's answer holds): a
// table of 250,000 rows with a grid, one cell in each row, a blank row after it, the
// page's own text as 300,000 lines, then 299,002 empty lines. With `chars` 0, a
// quote's symbol in each row of the table (every one its own text) and 100 distinct
// lines of text; else every cell a line of `chars` characters, each its own
// (`distinct`) or all the same; every cell of the table `lines` such lines.
inline std::vector<rk::OptionsSheet> standInSheets849003(int chars = 0, bool distinct = true, int lines = 1)
{
    const auto textOf = [&](int n, const QString& plain) {
        if (chars == 0) return plain;
        QString text = distinct ? QStringLiteral("%1 ").arg(n) : QString();
        for (int k = 0; text.size() < chars; ++k) text += QChar(u'a' + (k * 7 + (distinct ? n : 0)) % 26);
        return text;
    };
    std::vector<rk::OptionsSheet> sheets(3);
    rk::OptionsSheet& table = sheets[0];
    table.rows = 250000;
    table.columns = 1;
    table.border = 1;
    table.cells.reserve(size_t(table.rows));
    for (int r = 0; r < table.rows; ++r) {
        rk::OptionsSheetCell c;
        c.row = r;
        c.text = textOf(r, QStringLiteral("IBM.X%1 C%2").arg(r).arg(100 + r % 60));
        if (lines > 1) c.text = QStringList(lines, c.text).join(u'\n');
        table.cells.push_back(std::move(c));
    }
    rk::OptionsSheet& own = sheets[1];
    own.lines = true;
    own.rows = 300000;
    own.columns = 1;
    own.cells.reserve(size_t(own.rows));
    for (int r = 0; r < own.rows; ++r) {
        rk::OptionsSheetCell c;
        c.row = r;
        c.text = textOf(table.rows + r, QStringLiteral("Delayed quote, expiry %1 of the chain").arg(r % 100));
        own.cells.push_back(std::move(c));
    }
    sheets[2].lines = true;
    sheets[2].rows = 299002;
    sheets[2].columns = 1;
    return sheets;
}

// A sheet of `rows` x `columns` cells, each `lines` lines of `chars` CJK characters,
// drawn in turn from the whole block of unified ideographs (so the font's glyphs are
// looked up for the first time through the page).
inline rk::OptionsSheet cjkSheet(int rows, int columns, int lines, int chars)
{
    rk::OptionsSheet sheet;
    sheet.rows = rows;
    sheet.columns = columns;
    char16_t next = 0x4E00;
    for (int r = 0; r < rows; ++r)
        for (int col = 0; col < columns; ++col) {
            rk::OptionsSheetCell c;
            c.row = r;
            c.column = col;
            QString text;
            for (int l = 0; l < lines; ++l) {
                if (l > 0) text += u'\n';
                for (int k = 0; k < chars; ++k) {
                    text += QChar(next);
                    next = next == 0x9FFF ? 0x4E00 : char16_t(next + 1);
                }
            }
            c.text = text;
            c.lines = lines;
            sheet.cells.push_back(std::move(c));
        }
    return sheet;
}
