#include "ravenmark/shell/fncJobs.h"
#include "ravenmark/shell/frmGlimmerbay.h"
#include <algorithm>
#include <vector>

namespace rk {

namespace {
// The running jobs, outermost first (a job may run inside the yield of another).
std::vector<const RunningJob*>& running()
{
    static std::vector<const RunningJob*> jobs;
    return jobs;
}
} // namespace

RunningJob::RunningJob(JobKind kind, std::function<void()> stop) : kind_(kind), stop_(std::move(stop))
{
    running().push_back(this);
    if (ProgramEnding()) this->stop();
}

RunningJob::~RunningJob()
{
    auto& jobs = running();
    jobs.erase(std::remove(jobs.begin(), jobs.end(), this), jobs.end());
}

void RunningJob::stop() const
{
    if (stop_) stop_();
}

bool AnyJobRunning() { return !running().empty(); }

bool IsJobRunning(JobKind kind)
{
    const auto& jobs = running();
    return std::any_of(jobs.begin(), jobs.end(), [kind](const RunningJob* j) { return j->kind() == kind; });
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
    return m && m->exitPending();
}

} // namespace rk
