#pragma once
// Another program holding the database file: in the engine's exclusive locking mode
// (PRAGMA locking_mode = EXCLUSIVE and a write), or exclusively as another copy's
// compact or repair holds it. No other connection can open the file meanwhile. It
// lets go from the window's events, so a test sees whether an open that meets the
// hold runs those events while it waits.
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

struct sqlite3;
namespace plat { class Database; }

namespace testsupport {

class HeldFile {
public:
    enum Kind { LockingMode, AnotherCopy };
    // Takes the hold on `dbPath` (no other connection may have the file open then);
    // lets go at the `letGoAt`th time the window's events run while an open waits
    // for the file (0: holds until it goes).
    explicit HeldFile(const QString& dbPath, int letGoAt = 0, Kind kind = LockingMode);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool holding() const;
    QString error() const { return error_; }   // why the hold could not be taken
    void letGo();
    // The times the window's events ran while an open was waiting for the file
    // (in the locking mode: its busy wait had looked at the file before; another
    // copy's hold refuses an open without a busy wait: from the hold on).
    int eventsWhileWaiting() const { return eventsWhileWaiting_; }
    // The looks of the busy waits for the file so far.
    int looks() const { return looks_; }

private:
    sqlite3* db_ = nullptr;
    std::shared_ptr<plat::Database> copy_;
    Kind kind_;
    QString error_;
    QTimer tick_;
    int letGoAt_;
    int eventsWhileWaiting_ = 0;
    int looks_ = 0;
};

} // namespace testsupport
