#pragma once
// Where the Symbol Properties window leads: the browser's pages, the chart window or
// the chart program, the portfolio window and the new-portfolio dialog. Each target
// learns what to show from ViewMode and from the window's ticker box; a window that
// this build does not have is not opened, and the request is left as it was.
#include <QString>

class QWidget;

namespace rk {

// Unloads the window if it is open, sets ViewMode (unless `viewMode` is null) and
// loads it afresh, in its normal state, modeless. False (ViewMode untouched) when the
// program has no such window.
bool OpenWindowAfresh(const QString& name, const QString* viewMode = nullptr);

// What the historical chart button opens for a Config\ChartSource value.
enum class ChartRoute { ChartWindow, ChartProgram, Nothing };
ChartRoute HistoricalChartRoute(const QString& chartSource);

// Starts the installation's chart program with the subject as its one argument.
// When it cannot be started, says so in the main window's status bar and returns false.
bool StartChartProgram(const QString& appPath, const QString& subject);
// The status bar's words for a program that could not be started.
QString ProgramNotStartedText(const QString& program);

// A passing note in the main window's status bar (no panel of a running job is touched).
void StatusBarNote(const QString& text);

} // namespace rk
