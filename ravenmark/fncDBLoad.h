#pragma once
// Loading the day's end-of-day quote file, written by the download, into Detail.
#include <QString>

namespace rk {

// Loads gDataPath + gQuoteFileStem + ".lon" (london) or ".txt" into Detail through
// gDB, reports in the main window's status bar, refreshes the watch grid and deletes
// the file when every line was stored. True when the load stored every line.
bool LoadQuoteFile(bool london);

} // namespace rk
