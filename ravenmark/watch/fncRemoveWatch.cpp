/*
 * Removes one symbol's Watch row after a yes/no question, then keeps the realtime list and the
 * grid in step with the database. Database errors become message boxes, and every path except a
 * deleted row returns false.
 */
#include "ravenmark/watch/fncRemoveWatch.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/watch/fncRealtimeList.h"
#include "ravenmark/watch/fncUpdateGrid.h"
#include "platform/Database.h"
#include "platform/Prompter.h"

namespace rk {

namespace {

bool HasPurchases(const QString& sym)
{
    // The join with Symbol means a Portfolio row whose symbol has no Symbol row does not count as
    // a purchase; one row found is enough.
    auto rs = gDB->openRecordset("SELECT Portfolio.Ticker_symbol FROM Portfolio INNER JOIN Symbol "
                                 "ON Portfolio.Ticker_symbol = Symbol.Ticker_symbol "
                                 "WHERE Portfolio.Ticker_symbol = ?",
                                 plat::RecordsetType::Snapshot, {sym});
    const bool any = !rs->eof();
    rs->close();
    return any;
}

} // namespace

bool RemoveWatch(const QString& sym, RemoveQuestion question)
{
    if (sym.isEmpty()) {
        plat::msgBox("Select a symbol to remove from Ravenmark.", plat::vbExclamation, gAppName);
        return false;
    }
    // With no database open the call ends silently, after the empty-symbol message has had its
    // chance.
    if (!gDB) return false;
    try {
        QString ask = "Are you sure you want to remove " + sym + " from Ravenmark?";
        if (question == RemoveQuestion::NamePortfolios && HasPurchases(sym))
            ask = sym + " is in at least one Portfolio. Are you sure you want to remove it?";
        // Any answer but Yes ends the call before the Watch row is looked up.
        if (plat::msgBox(ask, plat::vbQuestion | plat::vbYesNo, gAppName) != plat::vbYes) return false;

        auto rs = gDB->openRecordset("SELECT * FROM Watch WHERE Ticker_symbol = ?", plat::RecordsetType::Dynaset,
                                     {sym});
        bool deleted = false;
        // Only the first matching row is deleted; when none matches, nothing is deleted, but the
        // grid is still refilled and false is returned.
        if (!rs->eof()) {
            rs->moveFirst();
            rs->remove();
            deleted = true;
        }
        rs->close();
        // Only a symbol that has left the watch list leaves the realtime list.
        if (deleted) DropFromRealtimeList(sym);
        UpdateGrid();
        return deleted;
    } catch (const plat::DbError& e) {
        // The delete refused because Portfolio rows still point at the symbol; the realtime list
        // and grid are left alone on every failure path.
        if (e.number == plat::dbErrRelatedRowsExist) {
            plat::msgBox("The symbol " + sym +
                             " is in your Portfolio.  You must delete the symbol from your Portfolio before "
                             "deleting from Ravenmark.",
                         plat::vbExclamation, gAppName);
        } else {
            plat::msgBox("The symbol " + sym + " could not be removed from Ravenmark.\n\n" + e.description,
                         plat::vbExclamation, gAppName);
        }
        return false;
    } catch (const std::exception& e) {
        plat::msgBox("The symbol " + sym + " could not be removed from Ravenmark.\n\n" + QString::fromUtf8(e.what()),
                     plat::vbExclamation, gAppName);
        return false;
    }
}

} // namespace rk
