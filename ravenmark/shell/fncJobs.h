#pragma once
// The long jobs of the main program that let the window system run while they work:
// a poll, the download window's Run (the end-of-day download and its load, the
// symbol update), the configuration update, compact and repair, the history purge
// and the swing-cycle analysis. Each job announces itself for as long as it runs. The shutdown asks
// every running job to stop and waits until none runs before it unloads the windows
// and closes the database; the polling timer starts no poll while a download or
// load runs.
#include <QString>
#include <functional>

namespace rk {

enum class JobKind {
    Poll,           // the refresh sequence
    Download,       // the download window's Run: end-of-day download and load, symbol update
    ConfigUpdate,   // the configuration update's check and transfers
    Maintenance,    // compact or repair of the database file
    Analysis,       // the swing-cycle analysis of the Find the Swellix window
    Purge,          // the history purge: it deletes between other programs' turns, and
                    // runs the window's events while another program holds the file
    Transfer,       // the Imports & Exports window's Run while no rows move (its file
                    // dialog, preview question and end message): polls go on; while
                    // its rows are read or written it runs as a Download as well
};

// Announces a running job for its lifetime. `stop` asks the job to end soon, as its
// own cancel does; it may be called more than once and only sets requests (it never
// waits). A job without `stop` is waited out. A job that starts while the program is
// ending is asked to stop at once.
// A job that counts as one kind may be named in messages as another (the rows of
// the Imports & Exports window move as a Download, and are named as its run).
class RunningJob {
public:
    explicit RunningJob(JobKind kind, std::function<void()> stop = {});
    RunningJob(JobKind kind, std::function<void()> stop, JobKind namedAs);
    ~RunningJob();
    RunningJob(const RunningJob&) = delete;
    RunningJob& operator=(const RunningJob&) = delete;

    JobKind kind() const { return kind_; }
    JobKind namedAs() const { return namedAs_; }
    void stop() const;

private:
    JobKind kind_;
    JobKind namedAs_;
    std::function<void()> stop_;
};

// What a job of `kind` is called in a message, with its article: "a quote update",
// "the history purge" ...
QString JobText(JobKind kind);
// The running jobs in one phrase, each name once, in the order they started ("a
// quote update", "a quote update and the history purge", "x, y and z"); empty
// when none runs. `count` receives the number of names.
QString RunningJobsText(int* count = nullptr);

bool AnyJobRunning();
bool IsJobRunning(JobKind kind);
// Asks every running job to stop.
void StopRunningJobs();
// True once the main window's shutdown waits for running jobs to end: a job then
// stops at its next check and asks nobody whether to.
bool ProgramEnding();

} // namespace rk
