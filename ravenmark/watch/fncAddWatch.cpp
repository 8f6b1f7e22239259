/*
 * Adds a symbol to the Watch table from whatever the active form shows. AddWatch takes the symbol
 * from a chart's title or from the selected line of a results list. AddWatchFor checks the symbol,
 * refuses one already watched, inserts a row with zeroed prices and reports the outcome in a
 * message box. After an insert the watch window's grid is refilled, but only when that window
 * exists.
 */
#include "ravenmark/watch/fncAddWatch.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/watch/fncUpdateGrid.h"
#include "ravenmark/watch/frmRK.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/Forms.h"
#include "platform/Prompter.h"
#include <QListWidget>
#include <QVariant>

namespace rk {

// The new row starts with zero prices and Watch_disabled 3, and the symbol is stored upper-cased.
// An invalid day stores today's date instead.
void InsertNewWatchRow(plat::Database& db, const QString& symbol, const QDate& day)
{
    db.execute("INSERT INTO Watch (Ticker_symbol, Watch_low, Current_price, Watch_disabled, Watch_high, Date_time, "
               "Price_change, Day_open, Day_high, Day_low, Day_volume, Watch_volume) "
               "VALUES (?, 0, 0, 3, 0, ?, 0, 0, 0, 0, 0, 999999999)",
               {symbol.toUpper(), day.isValid() ? day : plat::today()});
}

QString SymbolOfResultsItem(const QString& item)
{
    // The symbol is the text before the first tab, trimmed: "ABC \t12.50" gives "ABC". With no tab
    // the whole item is used.
    const qsizetype tab = item.indexOf('\t');
    return (tab < 0 ? item : item.left(tab)).trimmed();
}

QString SymbolOfChartTitle(const QString& title)
{
    const QString t = title.trimmed();
    // A title such as "ABC - Daily" gives "ABC"; without " - " the trimmed title is the symbol.
    const qsizetype dash = t.indexOf(" - ");
    return dash < 0 ? t : t.left(dash);
}

bool AddWatchFor(const QString& symbol)
{
    const QString title = "Chart";
    if (symbol.isEmpty()) {
        plat::msgBox("Select a symbol to add to Ravenmark.", plat::vbExclamation, title);
        return false;
    }
    // Without an open database nothing is added and no message is shown.
    if (!gDB) return false;
    try {
        auto rs = gDB->openRecordset("SELECT Ticker_symbol FROM Watch WHERE Ticker_symbol = ?",
                                     plat::RecordsetType::Snapshot, {symbol});
        const bool exists = !rs->eof();
        rs->close();
        if (exists) {
            plat::msgBox("A watch already exists for " + symbol + ".", plat::vbExclamation, title);
            return false;
        }
        InsertNewWatchRow(*gDB, symbol);
    } catch (const std::exception& e) {
        const QString why = [&] {
            // A database error reports its own description; any other exception reports its what()
            // text.
            if (const auto* d = dynamic_cast<const plat::DbError*>(&e)) return d->description;
            return QString::fromUtf8(e.what());
        }();
        plat::msgBox("The ticker " + symbol + " could not be added to the Ravenmark.\n\n" + why, plat::vbExclamation,
                     title);
        return false;
    }
    plat::msgBox("The ticker " + symbol +
                     " will be added to the Ravenmark with Alerts disabled.  You will need to go to Symbol "
                     "Properties/Alerts & Watches tab  and set the high and low watch prices and Enable the watch.",
                 plat::vbInformation, title);
    // The grid is refilled only while the watch window is open.
    if (frmRK::instance()) UpdateGrid();
    return true;
}

void AddWatch()
{
    QString symbol;
    // With no active form, or any other form, the symbol stays empty and AddWatchFor asks for a
    // selection.
    if (plat::Form* f = plat::Forms::activeForm()) {
        if (f->name() == "frmGraph") {
            if (QObject* graph = f->findChild<QObject*>("graph1"))
                symbol = SymbolOfChartTitle(graph->property("title").toString());
        } else if (f->name() == "frmOutput") {
            if (auto* list = f->findChild<QListWidget*>("lstResults"); list && list->currentItem())
                symbol = SymbolOfResultsItem(list->currentItem()->text());
        }
    }
    AddWatchFor(symbol);
}

} // namespace rk
