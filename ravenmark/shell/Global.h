#pragma once
// The main program's shared state: identity, paths, the database connection, the
// two components and the polling counters. Empty when the program starts; Main
// fills the identity, paths, database and polling values before any window opens.
#include "platform/Components.h"
#include "platform/Database.h"
#include "platform/Settings.h"
#include <QDateTime>
#include <QString>
#include <memory>

namespace rk {

// The program's own version and release date (written on the first run).
inline const QString kProgramVersion = QStringLiteral("4.41");
inline const QString kReleaseDate = QStringLiteral("6/10/2000");

// Identity, paths and components
inline QString gCommandLine;
inline QString gAppName;
inline QString gAppPath;        // installation folder, ending in "/"
inline QString gDataPath;       // gAppPath + "data/"
inline QString gSymbolsPath;    // gDataPath + "symbols/"
inline QString gVersion;
inline QString gVersionDate;
inline QString gUpdateSiteUrl;
inline QString gHelpFile;
inline short gInitialSetup = 0;
inline std::shared_ptr<plat::Database> gDB;
inline plat::ComObject QuoteRefresher;
inline plat::ComObject RealtimeQuoter;
inline short PollingActive = 0;
inline float PollFrequency = 0;
inline int PollTicks = 0;

// Selection and requests between windows
inline QString ViewMode;
inline QString SelectedSymbol;
inline QString SelectedCompany;
inline QString gHistoryDate;
inline short gReselectHistoryRow = 0;
inline short SuppressHeaderDrag = 0;
inline short LargeScreen = 0;
inline QString gPosDate, gPosShares, gPosPrice, gPosCommission;
inline short gCancelRequested = 0;
inline QString gQuoteFileStem;   // the end-of-day quote file's date stem, yyyymmdd
inline short gEditError = 0;
inline short gEditFailed = 0;
inline QDateTime AnalysisSince;
inline QDateTime AnalysisThrough;

// Settings of the chosen application name.
inline QString GetSetting(const QString& section, const QString& key)
{
    return plat::Settings::read(gAppName, section, key);
}
inline void SaveSetting(const QString& section, const QString& key, const QString& value)
{
    plat::Settings::write(gAppName, section, key, value);
}

// Returns every shared variable to its empty state (tests run Main more than once).
void ResetGlobals();

} // namespace rk
