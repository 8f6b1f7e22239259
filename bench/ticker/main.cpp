// The ticker strip, offscreen, in two figures, each beside a floor measured in the
// same run, round by round (minimum and median of the ratios over the rounds):
//
// (a) A scroll step - the change check (PRAGMA data_version), the cut of the shown
//     98 characters, setText and a repaint of the label - at 20 and at 2,000
//     watched symbols, nothing changed between steps. Floor: a bare QLabel of the
//     same face, size and colours repainting a fixed 98-character text. Target: at
//     most 1.5x.
// (b) The step right after a poll at 2,000 symbols (every Watch row written by
//     another connection, outside the timing): the text rebuilt, cut, set and
//     painted. Floor: the engine's C API stepping the build's three statements and
//     reading every value. Target: under 5 ms.
#include "marquelle/Marquelle.h"
#include "marquelle/TickerText.h"
#include "marquelle/frmTicker.h"
#include "platform/Components.h"
#include "platform/Database.h"
#include "platform/Forms.h"
#include "platform/Settings.h"
#include "bench/BenchApp.h"
#include "bench/BenchStats.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 9;
constexpr int kSteps = 400;

using bench::median;
using bench::minimum;

void seed(plat::Database& db, int symbols)
{
    plat::Transaction t(db);
    const char* markets[] = {"NYSE", "NASDAQ", "AMEX", "OTC"};
    for (int i = 0; i < symbols; ++i) {
        const QString sym = QString("S%1X").arg(i, 5, 10, QChar('0'));
        db.execute("INSERT INTO Symbol VALUES (?, ?, ?, 'NONE')", {sym, "Company " + sym, markets[i % 4]});
        db.execute("INSERT INTO Watch (Ticker_symbol, Current_price, Price_change, Watch_low, Watch_disabled, "
                   "Watch_high, Watch_volume) VALUES (?, ?, ?, 0, 0, 999, 999999999)",
                   {sym, 10 + (i % 500) * 0.37, ((i % 7) - 3) * 0.125});
    }
    t.commit();
    db.execute("UPDATE Market SET Market_value = 10500.5, Market_change = -25.5 WHERE Market_symbol = 'NYSE'");
    db.execute("UPDATE Market SET Market_value = 2000.25, Market_change = 12 WHERE Market_symbol = 'NASDAQ'");
    db.execute("UPDATE \"Index\" SET Index_value = 1400, Index_change = 0 WHERE Index_symbol = 'SP500'");
}

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

struct Ratios {
    std::vector<double> work, floor, ratio;
    void add(double w, double f)
    {
        work.push_back(w);
        floor.push_back(f);
        ratio.push_back(f > 0 ? w / f : 0);
    }
    void print(const char* what, const char* unit, double scale) const
    {
        std::printf("%-34s %8.4f %s (floor %8.4f %s)  ratio min %.2f median %.2f\n", what, median(work) * scale, unit,
                    median(floor) * scale, unit, minimum(ratio), median(ratio));
    }
};

bool runSize(int symbols, const QString& folder)
{
    QDir().mkpath(folder + "data");
    const QString dbFile = folder + "data/Glimmerbay.db";
    QFile::remove(dbFile);
    if (!QFile::copy(GLB_PRISTINE_DB, dbFile)) return false;
    QFile::setPermissions(dbFile, QFile::ReadOwner | QFile::WriteOwner);
    auto writer = plat::Database::open(dbFile);
    seed(*writer, symbols);

    plat::Settings::write("Ravenmark", "General", "AppPath", folder);
    plat::Settings::write("Ravenmark", "General", "RKTActive", "0");
    auto* w = plat::Forms::loadAs<mq::frmTicker>("frmTicker");
    if (!w || mq::ProgramEnded()) {
        std::fprintf(stderr, "the ticker did not load\n");
        return false;
    }
    w->show();
    QLabel* label = w->label();

    // The floor's label: the strip's face, size and colours, a fixed text.
    QWidget bareWindow;
    bareWindow.setFixedSize(w->size());
    QLabel bare(&bareWindow);
    bare.setTextFormat(Qt::PlainText);
    bare.setGeometry(label->geometry());
    bare.setAutoFillBackground(true);
    bare.setPalette(label->palette());
    bare.setFont(label->font());
    bareWindow.show();
    w->Timer1_Timer();
    bare.setText(label->text());
    QApplication::processEvents();

    // (a) steps with nothing changed.
    Ratios a;
    for (int r = 0; r < kRounds; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kSteps; ++i) {
            w->Timer1_Timer();
            label->repaint();
        }
        const double work = msSince(t) / kSteps;
        t.start();
        for (int i = 0; i < kSteps; ++i) bare.repaint();
        a.add(work, msSince(t) / kSteps);
    }
    std::printf("%d symbols, text %lld characters\n", symbols, qlonglong(w->tickerText().size()));
    a.print("(a) scroll step", "ms", 1);

    // (b) the step after a poll.
    Ratios b;
    sqlite3* h = nullptr;
    sqlite3_open_v2(dbFile.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    const char* statements[] = {
        "SELECT Watch.Ticker_symbol, Watch.Current_price, Watch.Price_change FROM Watch INNER JOIN Symbol ON "
        "Watch.Ticker_symbol = Symbol.Ticker_symbol WHERE Symbol.Market_symbol <> 'MUTUAL' ORDER BY "
        "Watch.Ticker_symbol",
        "SELECT Market_symbol, Market_value, Market_change FROM Market ORDER BY Market_symbol DESC",
        "SELECT Index_symbol, Index_value, Index_change FROM \"Index\"",
    };
    for (int r = 0; r < kRounds; ++r) {
        writer->execute("UPDATE Watch SET Current_price = Current_price + 0.01, Price_change = Price_change + 0.01");
        const int before = w->textBuilds();
        QElapsedTimer t;
        t.start();
        w->Timer1_Timer();
        label->repaint();
        const double work = msSince(t);
        if (w->textBuilds() != before + 1) std::fprintf(stderr, "the step did not rebuild\n");
        t.start();
        for (const char* sql : statements) bench::readRows(h, sql);
        b.add(work, msSince(t));
    }
    sqlite3_close(h);
    b.print("(b) step after a poll (rebuild)", "ms", 1);
    std::printf("    target (a) at most 1.5x; (b) under 5 ms at 2,000 symbols\n");

    plat::Forms::unload(w);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mq::ResetProgramEnd();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settings;
    bench::useOwnSettings(settings);
    QApplication app(argc, argv);
    mq::RegisterWindows();
    mq::SetManualTicksForTesting(true);
    mq::SetProgramEndHandler([](int) {});
    plat::setComponentsFolder(GLB_STAGE_DIR "/components");
    QTemporaryDir install;
    for (int n : {20, 2000})
        if (!runSize(n, install.path() + QString("/i%1/").arg(n))) return 1;
    return 0;
}
