// File > Compact database and Repair database.
#include "ravenmark/shell/frmGlimmerbay.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/fncCompact.h"
#include "ravenmark/shell/fncJobs.h"
#include "platform/Events.h"
#include "platform/Prompter.h"
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>

namespace rk {

namespace {

const QString kCompactTitle = QStringLiteral("Compact Database");
const QString kRepairTitle = QStringLiteral("Repair Database");

// Puts the reason after a blank line, or returns the message alone when the reason is empty; the
// window refusals pass the other loaded windows' names, one per line.
QString withReason(const QString& message, const QString& reason)
{
    return reason.isEmpty() ? message : message + QStringLiteral("\n\n") + reason;
}

} // namespace

// Shared by both File commands: Compact calls it directly and Repair passes it to RepairDatabase
// as its compact step. When it throws, panel 2 still shows the compacting text, so each caller
// clears it.
void frmGlimmerbay::CompactDatabaseFile()
{
    setPanelText(2, QStringLiteral("Compacting database . . ."));
    StatusBar1->repaint();
    // A rebuild that failed half-way may have left its file behind.
    const QString leftover = CompactTempFile(gDataPath);
    // Both the leftover file and its "-journal" companion are removed; a missing file is not an
    // error.
    for (const char* suffix : {"", "-journal"}) QFile::remove(leftover + QLatin1String(suffix));
    // The closed-database check comes after the cleanup, so leftovers are removed even when the
    // compact is refused.
    if (!gDB || !gDB->isOpen()) throw plat::DbError(plat::dbErrObjectClosed, QStringLiteral("The database is closed."));
    CompactInPlace(*gDB);
    setPanelText(2, QString());
    StatusBar1->repaint();
}

void frmGlimmerbay::mnuFileCompactDatabase_Click()
{
    // Any answer but Yes, including closing the box, cancels before anything is checked or
    // touched.
    if (plat::msgBox("Compacting the database may take an extended period of time. It is suggested that you back "
                     "up your system prior to compacting the database. Are you sure you want to compact the "
                     "database?",
                     plat::vbQuestion | plat::vbYesNo, kCompactTitle)
        != plat::vbYes)
        return;
    // Every other window must be unloaded first, because the file work below closes connections
    // and replaces the database under them.
    if (!OnlyMainWindowLoaded()) {
        plat::msgBox(withReason("You must close all windows in order to compact the database",
                                OtherLoadedWindows().join(QLatin1Char('\n'))),
                     plat::vbInformation, kCompactTitle);
        return;
    }
    // A running job also blocks the command. The refusal text is built from the action phrase
    // passed in.
    if (JobRunning()) {
        plat::msgBox(JobRunningRefusal(QStringLiteral("compact the database")),
                     plat::vbInformation, kCompactTitle);
        return;
    }
    // A null failure means success. Any exception sets it, and only DatabaseUnchanged also sets
    // unchanged.
    QString failure;
    QString unchanged;   // the message of a failure that left the database as it was
    {
        // The file work does not yield; an exit asked for meanwhile waits for it.
        RunningJob job(JobKind::Maintenance);
        plat::BusyCursor busy;
        try {
            // Component connections are closed before the file is compacted in place.
            CloseComponentConnections();
            CompactDatabaseFile();
        } catch (const DatabaseUnchanged& e) {
            failure = unchanged = e.description;
        } catch (const plat::DbError& e) {
            failure = e.description;
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        // A failure can leave gDB closed, so it is reopened, and the status text that
        // CompactDatabaseFile left is cleared.
        if (!failure.isNull()) {
            // The commands that follow work on an open database, whatever happened here.
            EnsureDatabaseOpen(gDB, gDataPath);
            setPanelText(2, QString());
        }
    }
    // The file-unchanged message is checked first, so it takes the place of the
    // restore-from-backup warning.
    if (!unchanged.isEmpty()) {
        plat::msgBox(unchanged, plat::vbExclamation, kCompactTitle);
        return;
    }
    if (!failure.isNull()) {
        plat::msgBox(withReason("An error occured in compacting the database.  Restore the database from backup.",
                                failure),
                     plat::vbCritical, kCompactTitle);
        return;
    }
    plat::msgBox("Database successfully compacted.", plat::vbExclamation, kCompactTitle);
}

void frmGlimmerbay::mnuFileRepairDatabase_Click()
{
    if (plat::msgBox("A database repair may take an extended period of time. It is suggested that you back up "
                     "your system prior to repairing the database. Are you sure you want to repair the database?",
                     plat::vbQuestion | plat::vbYesNo, kRepairTitle)
        != plat::vbYes)
        return;
    if (!OnlyMainWindowLoaded()) {
        plat::msgBox(withReason("You must close all windows in order to repair the database",
                                OtherLoadedWindows().join(QLatin1Char('\n'))),
                     plat::vbInformation, kRepairTitle);
        return;
    }
    if (JobRunning()) {
        plat::msgBox(JobRunningRefusal(QStringLiteral("repair the database")),
                     plat::vbInformation, kRepairTitle);
        return;
    }
    // Repair sets its own status text up front. RepairDatabase may later call CompactDatabaseFile,
    // which replaces it with the compacting text.
    setPanelText(2, QStringLiteral("Repairing database  . . . "));
    StatusBar1->repaint();
    QString failure;
    QString unchanged;   // the message of a failure that left the database as it was
    RepairOutcome outcome;
    {
        RunningJob job(JobKind::Maintenance);
        plat::BusyCursor busy;
        try {
            CloseComponentConnections();
            // The lambda lets RepairDatabase run the compact step with this window's status
            // handling. It may also replace gDB, which is why gDB is passed in.
            outcome = RepairDatabase(gDB, gDataPath, [this] { CompactDatabaseFile(); });
        } catch (const DatabaseUnchanged& e) {
            // Another program has the file, a compact the engine undid, a rebuild
            // that stopped, a rebuilt file not put in place: the file is as it was.
            failure = unchanged = e.description;
        } catch (const plat::DbError& e) {
            failure = e.description;
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        // Only a failure reopens the database; on success RepairDatabase is left to have done so.
        if (!failure.isNull()) EnsureDatabaseOpen(gDB, gDataPath);
        // Unlike Compact, Repair clears the status on every path, success included.
        setPanelText(2, QString());
        StatusBar1->repaint();
    }
    if (!unchanged.isEmpty()) {
        plat::msgBox(unchanged, plat::vbExclamation, kRepairTitle);
        return;
    }
    if (!failure.isNull()) {
        plat::msgBox(withReason("An error has occured in repairing your database.  Restore database from backup.",
                                failure),
                     plat::vbCritical, kRepairTitle);
        return;
    }
    // An undamaged file gets the plain success text. A damaged one also names the kept copy and,
    // when some tables could not be recovered, lists them joined by ", ".
    if (!outcome.damaged) {
        plat::msgBox("Database successfully repaired and compacted.", plat::vbInformation, kRepairTitle);
        return;
    }
    // Only the file name of the backup path is shown, not its folder.
    const QString kept = QStringLiteral("The damaged file was kept as %1.").arg(QFileInfo(outcome.backup).fileName());
    if (outcome.incomplete.isEmpty()) {
        plat::msgBox("Database successfully repaired and compacted.\n\n" + kept, plat::vbInformation, kRepairTitle);
        return;
    }
    plat::msgBox(QStringLiteral("The database was repaired, but not everything could be recovered: %1.  Some rows "
                                "may be missing.\n\n")
                         .arg(outcome.incomplete.join(QStringLiteral(", ")))
                     + kept,
                 plat::vbExclamation, kRepairTitle);
}

} // namespace rk
