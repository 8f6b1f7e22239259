// A running copy of a program for the single-instance tests: holds the lock of the
// title given as its argument, answers activation requests and reports them on
// its output. It ends when killed, or by itself after a minute.
//   InstanceHolder <title> [--deaf]
// With --deaf it holds the lock and listens but runs no event loop (as a copy busy
// in its start-up), so activation requests go unanswered, until a line arrives on
// its input; then it reports "released" and answers as usual.
#include "platform/Instance.h"
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    // The programs name themselves other than their program file.
    QCoreApplication::setApplicationName("Ravenmark");
    plat::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    if (!instance.listen()) return 3;
    QObject::connect(&instance, &plat::SingleInstance::activationRequested, [] {
        std::fputs("activated\n", stdout);
        std::fflush(stdout);
    });
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    if (argc > 2 && std::strcmp(argv[2], "--deaf") == 0) {
        char line[64];
        if (!std::fgets(line, sizeof line, stdin)) return 0;
        std::fputs("released\n", stdout);
        std::fflush(stdout);
    }
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}
