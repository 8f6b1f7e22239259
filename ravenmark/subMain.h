#pragma once
// The start-up of the main program.
#include <QDate>
#include <QString>
#include <functional>

namespace plat { class SingleInstance; class Database; }

namespace rk {

enum class StartOutcome {
    Running,   // the main window is up; the program lives on in its windows
    Ended,     // start-up ended the program (another copy, declined agreement, "-d", failure)
};

// Runs the start-up. `instance` tells whether another copy runs and reaches it;
// nullptr means no other copy can run (tests).
StartOutcome Main(const QString& commandLine, plat::SingleInstance* instance);

// Exit code to use when Main ended the program.
int MainExitCode();

// Crash check on General\GLBActive: what the start-up does with the flag.
struct CrashCheck {
    bool endWithMessage = false;   // "may have abnormally terminated" and end
    QStringList writes;            // values written to GLBActive, in order
};
CrashCheck CrashCheckFor(bool anotherCopyRuns, const QString& glbActive);

// The day before which intraday rows are purged: today minus `days`, then one more
// day on Sunday and two more on Monday, Tuesday and Wednesday.
QDate IntradayCutoff(const QDate& today, int days);
// The day before which end-of-day rows are purged: today minus `days` minus 1.
QDate EndOfDayCutoff(const QDate& today, int days);

// The start-up purges: delete the rows before the cutoff day; return the rows deleted.
int PurgeIntradayHistory(plat::Database& db, const QDate& cutoff);
int PurgeEndOfDayHistory(plat::Database& db, const QDate& cutoff);

// Polling frequency from General\WatchFrequency: its numeric value, 0 when empty or not a number.
float PollFrequencyFrom(const QString& watchFrequency);

// The crash-check message.
inline const char* kAbnormalEndMessage =
    "Ravenmark may have abnormally terminated in a prior session.  You may try again in a few minutes "
    "or you may need to restart your computer.";

// The folder an empty General\AppPath becomes (default: the folder of the program file).
void SetProgramFolderForTesting(const QString& folder);

// Called where the program ends at once (tests replace it).
void SetProgramEndHandler(std::function<void(int)> handler);
void EndProgram(int code);

} // namespace rk
