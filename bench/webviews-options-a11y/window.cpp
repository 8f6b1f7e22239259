// By hand, with a screen reader outside (see read_and_close.py): the options view in a
// window of its own showing a page of ROWS rows of 64 one-letter cells; a timer ticks
// every 2 ms and the longest gap between ticks is kept for each phase (the reader
// reading, then the close). "shown" is written once the page is in view; a line
// "close" on the standard input closes the window as frmOptions does (the page let
// go of, the view deleted a step later), and once everything of it is freed the
// longest gaps are written and the program ends.
#include "ravenmark/analysis/OptionsRelease.h"
#include "ravenmark/analysis/OptionsView.h"
#include "ravenmark/analysis/fncOptions.h"
#include "platform/Application.h"
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    plat::Application app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100;
    rk::OptionsSheet s;
    s.rows = rows;
    s.columns = 64;
    QByteArray out("RKSHEET1");
    auto u8 = [&](quint8 v) { out.append(char(v)); };
    auto u32 = [&](quint32 v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    u8(0);
    u32(1);
    u8(0); u32(quint32(rows)); u32(64); u32(0); u8(0); u8(0xff); u8(0xff); u8(0xff);
    u32(quint32(rows * 64));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 64; ++c) {
            u32(quint32(r)); u32(quint32(c)); u8(1); u8(1); u8(0); u8(0); u8(0); u32(0); u32(0); u32(1);
            out.append('x');
        }
    QTemporaryDir dir;
    QFile answer(dir.filePath("answer.bin"));
    answer.open(QIODevice::WriteOnly);
    answer.write(out);
    answer.close();
    QFile reader(dir.filePath("reader"));
    reader.open(QIODevice::WriteOnly);
    reader.write(("#!/bin/sh\ncat >/dev/null\ncat '" + answer.fileName() + "'\n").toUtf8());
    reader.close();
    reader.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    rk::OptionsView::SetReaderForTesting(reader.fileName());
    rk::OptionsView::SetGiveUpForTesting(3600 * 1000);

    auto* view = new rk::OptionsView;
    view->setWindowTitle(QStringLiteral("Options a11y"));
    view->resize(793, 449);
    view->show();
    enum Phase { Build, Read, Close } phase = Build;
    double longest[3] = {0, 0, 0};
    bool gone = false;
    QObject::connect(view, &QObject::destroyed, [&] { gone = true; });
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest[phase] = std::max(longest[phase], double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.start();
        if (phase == Close && gone && rk::OptionsRelease::pending() == 0) {
            std::printf("longest gap: building %.1f ms, reading %.1f ms, closing and freeing %.1f ms\n", longest[Build],
                        longest[Read], longest[Close]);
            app.quit();
        }
    });
    tick.start();
    QObject::connect(view, &rk::OptionsView::pageShown, [&] {
        phase = Read;
        std::printf("shown\n");
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        if (::read(STDIN_FILENO, line, sizeof line - 1) <= 0 || phase == Close) return;
        phase = Close;
        view->dropPage();
        view->deleteLater();
    });
    view->showAnswer(QStringLiteral("<!--Start Options Table--><table><td>x</table><!--End Options Table-->"));
    return app.exec();
}
