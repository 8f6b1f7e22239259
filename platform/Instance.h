#pragma once
// One running copy per program and user. The first copy holds a lock and listens
// on a local socket named after the title; a later copy asks it to come to the front.
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;
class QWidget;

namespace plat {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // title: "Ravenmark", "Pricepeek" ...
    explicit SingleInstance(const QString& title, QObject* parent = nullptr);
    ~SingleInstance() override;

    // How anotherCopyRuns asks.
    enum class Probe {
        TakeWhenFree,   // a free lock (or one left by a dead holder) becomes ours
        ReadHolder,     // only reads who holds it: the lock stays as it is
    };
    // True when another live process holds the lock of this title. With ReadHolder
    // another program can ask whether a copy runs without turning that copy's
    // start away (a process that only asks never holds the lock).
    bool anotherCopyRuns(Probe probe = Probe::TakeWhenFree);
    // Asks the running copy to activate its window; true when it answered.
    bool activatePrevious(int timeoutMs = 2000);
    // Takes the lock (when free) and starts answering activation requests.
    bool listen();
    bool ownsLock() const;
    // The lock file of this title.
    QString lockFilePath() const;

signals:
    void activationRequested();

private:
    QString title_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    bool locked_ = false;
};

// Whether the process `pid` that wrote a lock still runs as the program the lock
// names (`programName`, the file name of its program as the lock records it, the
// way QLockFile judges a lock stale): the process exists and has not ended (a
// zombie its parent has not reaped yet has ended), and its program file has that
// name, so a process id reused by another program is no holder. A process whose
// program cannot be read (another user's) counts by its existence.
bool lockHolderRuns(qint64 pid, const QString& programName);

// The lock title of a program for the current user's settings: "<program>-" and the
// first 12 hex digits of the SHA-1 of the settings folder. Every program that asks
// whether `program` runs uses this one name.
QString instanceTitleFor(const QString& program);

// Brings a window to the front; a minimised window gets back the state it had
// before (maximised stays maximised).
void bringToFront(QWidget* w);

} // namespace plat
