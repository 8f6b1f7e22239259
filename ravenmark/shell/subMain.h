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
// nullptr means no other copy can run (tests). While another live copy holds the
// lock, this start asks it to come to the front and ends, whether or not it answers,
// before showing any window and without writing anything.
StartOutcome Main(const QString& commandLine, plat::SingleInstance* instance);

// The single-instance title of the main program for the settings store in use: one
// copy per settings folder, since two copies would share one set of flags and one
// database.
QString InstanceTitle();

// Ending by signal. SIGTERM and SIGINT set the end request (safe in a signal
// handler) and wake the event loop. During the start-up, Main sees the request
// between its steps and inside the purges (an interrupted purge is rolled back
// whole) and ends; a modal window of the start-up is closed. After the start-up,
// `afterStartup` runs from the event loop (the main window's shutdown).
void InstallEndSignals(std::function<void()> afterStartup);
void RequestEnd() noexcept;
bool EndRequested();
void ClearEndRequest();   // tests

// Empty when the settings of the chosen application name (and the "Glimmerbay"
// branch the choice reads) can be read; otherwise the message the start-up shows.
QString SettingsProblem(const QString& appName);
// The database file is checked at start-up with plat::Database::fileProblem.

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
// Each is one statement: an end request (EndRequested) interrupts it, the engine
// rolls it back whole and DbError is thrown.
int PurgeIntradayHistory(plat::Database& db, const QDate& cutoff);
int PurgeEndOfDayHistory(plat::Database& db, const QDate& cutoff);

// Polling frequency from General\WatchFrequency: its numeric value, 0 when empty, not a
// number or outside 1-1440 minutes (a huge or negative interval reads as no number).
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
