#pragma once
// Yielding to the window system during long work, the busy cursor, and work done
// away from the window's thread.
class QThreadPool;

namespace plat {

// Processes pending window events once (timers included).
void doEvents();

class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The threads that do a window's long work away from it (reading a large page into a
// document, for one). The application object tells the jobs to stop and waits for the
// ones still running before it goes, so that none outlives the parts of Qt it uses. A job hands its result back
// to the window's thread by an event posted to the application object (which then
// checks that the window is still there); it never touches a window.
QThreadPool& backgroundJobs();
// True once the application object has begun to go: a job looks at it between its
// steps and ends there, so the program's end waits for one step at most.
bool backgroundJobsStopping();
void setBackgroundJobsStopping(bool stopping);

} // namespace plat
