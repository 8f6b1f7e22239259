// A running copy of a program for the single-instance tests: holds the lock of the
// title given as its argument, answers activation requests and reports them on
// its output. It ends when killed, or by itself after a minute.
#include "platform/Instance.h"
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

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
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}
