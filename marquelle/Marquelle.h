#pragma once
// The ticker program: its window registry, how it ends, and its end signals.
#include <functional>

namespace mq {

// Registers the ticker's window (frmTicker) with the window registry.
void RegisterWindows();

// Ends the program with an exit status: leaves the event loop when it runs, and is
// remembered for a start-up that ended before it (ProgramEnded, ExitCode). Tests
// put their own handler here (nullptr restores the default).
void SetProgramEndHandler(std::function<void(int)> handler);
void EndProgram(int code);
bool ProgramEnded();
int ExitCode();
void ResetProgramEnd();

// SIGTERM and SIGINT run `onEnd` from the event loop.
void InstallEndSignals(std::function<void()> onEnd);
// The ticker's: SIGTERM and SIGINT leave as Exit does; during the load, a message
// box it waits on is closed, which ends the load as its OK would.
void InstallTickerEndSignals();

// Tests drive the scroll and poll ticks themselves: the window's timers then
// never start (their intervals are still set and can be read).
void SetManualTicksForTesting(bool manual);
bool ManualTicks();

} // namespace mq
