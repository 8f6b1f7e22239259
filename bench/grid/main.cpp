// Times UpdateGrid over 2,000 watched U.S. symbols (query, cell texts, decoration and
// the widget fill) and, in the same run, the floor: the bare query of the same rows
// with every column read. Prints both, their medians over the runs and the ratio.
// Target: the fill under 50 ms.
#include "ravenmark/FlexGrid.h"
#include "ravenmark/Global.h"
#include "ravenmark/fncUpdateGrid.h"
#include "ravenmark/frmRK.h"
#include "platform/Database.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSymbols = 2000;
constexpr int kRuns = 25;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void seed(plat::Database& db)
{
    plat::Transaction t(db);
    const char* markets[] = {"NYSE", "NASDAQ", "AMEX", "OTC"};
    for (int i = 0; i < kSymbols; ++i) {
        const QString sym = QString("S%1X").arg(i, 4, 10, QChar('0'));
        db.execute("INSERT INTO Symbol VALUES (?, ?, ?, 'NONE')", {sym, "Company " + sym, markets[i % 4]});
        const double price = 10 + (i % 500) * 0.37;
        const double change = ((i % 7) - 3) * 0.125;
        db.execute("INSERT INTO Watch VALUES (?, 0, ?, 0, 999, '2026-12-10 15:59:00', ?, ?, ?, ?, ?, 0, 0, ' ', "
                   "'0', 0, 999999999)",
                   {sym, price, change, price - 0.5, price + 0.75, price - 0.8, double(1000 + i * 13)});
    }
    t.commit();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settingsDir;
    qputenv("XDG_CONFIG_HOME", settingsDir.path().toLocal8Bit());
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString dbPath = dir.filePath("Glimmerbay.db");
    if (!QFile::copy(GLB_PRISTINE_DB, dbPath)) {
        std::fprintf(stderr, "cannot copy %s\n", GLB_PRISTINE_DB);
        return 1;
    }
    QFile::setPermissions(dbPath, QFile::ReadOwner | QFile::WriteOwner);
    rk::gAppName = "Ravenmark";
    rk::gDB = plat::Database::open(dbPath);
    seed(*rk::gDB);
    rk::SaveSetting("Config", "View", "M");
    rk::SaveSetting("Config", "ColumnPositions", rk::DefaultColumnPositions());
    rk::SaveSetting("Config", "RealtimeSymbols", "2,S0001X,S0002X,");
    rk::SaveSetting("Config", "VaryRowColor", "1");

    auto* w = new rk::frmRK();
    w->resize(800, 600);
    w->show();
    w->chkStocks->setChecked(true);   // the U.S. view: one fill already
    const int rows = w->MSFlexGrid1->rows() - 2;

    const rk::WatchGridView view = w->gridView();
    const rk::GridQuery q = rk::BuildGridQuery(view);

    std::vector<double> fill, floor;
    QElapsedTimer t;
    for (int run = 0; run < kRuns; ++run) {
        t.start();
        auto rs = rk::gDB->openRecordset(q.sql, plat::RecordsetType::Snapshot, q.params);
        int n = 0;
        for (; !rs->eof(); rs->moveNext()) {
            for (int c = 0; c < 17; ++c) (void)rs->field(c);
            ++n;
        }
        rs->close();
        floor.push_back(t.nsecsElapsed() / 1e6);

        t.start();
        rk::UpdateGrid();
        fill.push_back(t.nsecsElapsed() / 1e6);
    }
    std::vector<double> choices;
    for (int run = 0; run < kRuns; ++run) {
        t.start();
        (void)w->gridView();
        choices.push_back(t.nsecsElapsed() / 1e6);
    }
    const double f = median(fill), b = median(floor);
    std::printf("watch grid fill, %d symbols (%d rows shown): median %.1f ms over %d runs (target < 50 ms)\n",
                kSymbols, rows, f, kRuns);
    std::printf("floor, the bare query of the same rows: median %.1f ms\n", b);
    std::printf("ratio fill / floor: %.1f\n", f / b);
    delete w;
    rk::gDB->close();
    rk::gDB.reset();
    return 0;
}
