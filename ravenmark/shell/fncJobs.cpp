/*
 * Keeps one list of the running jobs for the whole program. Each RunningJob adds itself when it is
 * built and removes itself when it is destroyed, so the list matches the RunningJob objects alive
 * at that moment. The queries and StopRunningJobs read that list. ProgramEnding asks the main
 * window whether its shutdown is waiting, and a job built during that wait is asked to stop at
 * once. Messages name a job by its namedAs kind, while IsJobRunning matches the kind it counts as.
 */
#include "ravenmark/shell/fncJobs.h"
#include "ravenmark/shell/frmGlimmerbay.h"
#include <QStringList>
#include <algorithm>
#include <vector>

namespace rk {

namespace {
// The running jobs, outermost first (a job may run inside the yield of another).
std::vector<const RunningJob*>& running()
{
    // A function-local static, so the list exists however early the first job starts; it holds
    // pointers only, and the objects stay owned by whoever built them.
    static std::vector<const RunningJob*> jobs;
    return jobs;
}
} // namespace

RunningJob::RunningJob(JobKind kind, std::function<void()> stop) : RunningJob(kind, std::move(stop), kind) {}

RunningJob::RunningJob(JobKind kind, std::function<void()> stop, JobKind namedAs)
    : kind_(kind), namedAs_(namedAs), stop_(std::move(stop))
{
    // The job is listed before the ending check, so a job told to stop at once still counts as
    // running until its destructor removes it, and the shutdown waits for it.
    running().push_back(this);
    if (ProgramEnding()) this->stop();
}

RunningJob::~RunningJob()
{
    auto& jobs = running();
    // Erase-remove drops this object's entry; the jobs that remain keep the order in which they
    // started.
    jobs.erase(std::remove(jobs.begin(), jobs.end(), this), jobs.end());
}

void RunningJob::stop() const
{
    // A job built without a stop function ignores the request and is simply waited out.
    if (stop_) stop_();
}

bool AnyJobRunning() { return !running().empty(); }

bool IsJobRunning(JobKind kind)
{
    const auto& jobs = running();
    return std::any_of(jobs.begin(), jobs.end(), [kind](const RunningJob* j) { return j->kind() == kind; });
}

QString JobText(JobKind kind)
{
    switch (kind) {
    case JobKind::Poll: return QStringLiteral("a quote update");
    case JobKind::Download: return QStringLiteral("a download or a load of quotes or symbols");
    case JobKind::ConfigUpdate: return QStringLiteral("the configuration update");
    case JobKind::Maintenance: return QStringLiteral("a compact or repair of the database");
    case JobKind::Analysis: return QStringLiteral("the Find the Swellix analysis");
    case JobKind::Purge: return QStringLiteral("the history purge");
    case JobKind::Transfer: return QStringLiteral("an import or export of the Imports & Exports window");
    }
    // Reached only for a value outside the listed kinds, which gets an empty name.
    return {};
}

QString RunningJobsText(int* count)
{
    QStringList names;
    for (const RunningJob* j : running()) {
        const QString name = JobText(j->namedAs());
        // Jobs that share a name give one entry: an Imports & Exports run and the Download its
        // rows move as are both named as the Transfer, so they appear once.
        if (!names.contains(name)) names << name;
    }
    if (count) *count = int(names.size());
    // With no jobs, value(0) of the empty list gives an empty string; with one job, that name
    // stands alone.
    if (names.size() <= 1) return names.value(0);
    const QString last = names.takeLast();
    // Three names x, y, z: takeLast removes z, leaving "x, y", and " and z" is added after it.
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

void StopRunningJobs()
{
    // A request only sets flags, so no job ends while the list is walked; a copy all
    // the same, as a request is the job's own code.
    const std::vector<const RunningJob*> jobs = running();
    for (const RunningJob* j : jobs) j->stop();
}

bool ProgramEnding()
{
    const frmGlimmerbay* m = frmGlimmerbay::instance();
    // False before the main window exists and again after Shutdown clears the pointer that
    // instance() returns.
    return m && m->exitPending();
}

} // namespace rk
