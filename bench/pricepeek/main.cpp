// bench_pricepeek: what the user of the quick quote waits for, each beside its floor
// measured in the same round.
//
//   "get quote"  Get Quote pressed in the window (offscreen) until the quote panel
//                has painted the answer of the loopback quote service, beside a bare
//                libcurl GET of the same address on a handle kept from request to
//                request (as the window keeps its transfer). Goal: within floor + 5 ms.
//   "hand-off"   a copy of the staged program runs; theTicker is written and a second
//                copy started with the symbol, as the main program does, until the
//                first copy's request for that symbol reaches the service, beside the
//                second process's own start-to-exit time. Goal: within floor + 150 ms.
//
//   bench_pricepeek [rounds]   (default 7 rounds; 20 quotes a round)
#include "bench/BenchApp.h"
#include "bench/BenchStats.h"
#include "pricepeek/frmPricepeek.h"
#include "platform/Forms.h"
#include "platform/Settings.h"
#include "platform/TwipsFace.h"
#include "tests/support/FakeQuoteServer.h"
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QTemporaryDir>
#include <curl/curl.h>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::FakeQuoteServer;
// The name under which AppPath, QuoteType and theTicker are written with plat::Settings and which
// the window's setup is given, so both sides read the same entries.
const QString kApp = QStringLiteral("Ravenmark");
// Each round's figure is the median of this many timed quotes.
constexpr int kQuotesPerRound = 20;

// libcurl write callback: appends each chunk to the std::string set as CURLOPT_WRITEDATA and
// returns the full byte count, since any other return makes libcurl abort the transfer.
size_t onBody(char* data, size_t size, size_t n, void* out)
{
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// Scans the server's whole request log, so a symbol asked at any earlier time still counts; hence
// the log is cleared before the hand-off and each round asks a new symbol.
bool asked(const FakeQuoteServer& s, const QString& symbol)
{
    for (const auto& r : s.requests())
        if (r.symbols.contains(symbol)) return true;
    return false;
}

// ms and floorMs are paired by index, one entry per round, and need equal length; the excess is
// taken per round before its median (12 ms beside 4 ms gives ratio 3, over 8).
void report(const char* what, const std::vector<double>& ms, const std::vector<double>& floorMs)
{
    std::vector<double> ratio, over;
    for (size_t i = 0; i < ms.size(); ++i) {
        ratio.push_back(ms[i] / floorMs[i]);
        over.push_back(ms[i] - floorMs[i]);
    }
    std::printf("%-10s median %.2f ms beside floor %.2f ms: over the floor by %.2f ms (min %.2f); ratio min %.2f, "
                "median %.2f\n",
                what, bench::median(ms), bench::median(floorMs), bench::median(over), bench::minimum(over),
                bench::minimum(ratio), bench::median(ratio));
}

} // namespace

int main(int argc, char** argv)
{
    // A non-numeric or zero argument makes atoi return 0, which is raised to 1 round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QTemporaryDir settings;
    bench::useOwnSettings(settings);
    QApplication app(argc, argv);
    plat::applyTwipsFace(app);

    QTemporaryDir install;
    const QString folder = install.path() + "/";
    for (const char* f : {"hoo.cfg", "hca.cfg", "huk.cfg"})
        QFile::copy(QString(GLB_SOURCE_DIR "/pricepeek/sources/") + f, folder + f);
    FakeQuoteServer srv;
    {
        // Scoped so the QSettings object writes services.ini when it is destroyed, before the
        // window is built; all three regions point at the loopback server.
        QSettings ini(folder + "services.ini", QSettings::IniFormat);
        for (const char* k : {"QuoteUS", "QuoteCA", "QuoteUK"}) ini.setValue(QString("Services/") + k, srv.url());
    }
    plat::Settings::write(kApp, "General", "AppPath", folder);
    plat::Settings::write(kApp, "Config", "QuoteType", "hoo.cfg");
    srv.setLine("IBM", FakeQuoteServer::quoteLine("IBM", "112.50", "6/9/2000", "4:01PM", "-1.25", "113.00", "114.00",
                                                  "112.00", "700"));

    std::printf("bench_pricepeek: %d rounds, %u cores\n", rounds, std::thread::hardware_concurrency());

    // ---- Get Quote ------------------------------------------------------------------
    pricepeek::PricepeekSetup s;
    s.appName = kApp;
    s.appPath = folder;
    s.handOffIntervalMs = 0;
    auto* w = new pricepeek::frmPricepeek(s);
    plat::Forms::adopt(w);
    w->show();
    // Counts paint events on the quote label, so a timing ends at the first paint after the click.
    bench::PaintCounter paints;
    w->lblQuote->installEventFilter(&paints);
    // Lets the window show and lay out before anything is timed.
    for (int i = 0; i < 20; ++i) app.processEvents();

    // The same address the window asks for IBM, so both sides of a round fetch the same answer.
    const std::string url = pricepeek::QuoteAddress(pricepeek::Region::US, srv.url(), "IBM").toStdString();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals, as the process also runs Qt's event loop.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);

    std::vector<double> quoteMs, quoteFloor;
    for (int r = 0; r < rounds + 1; ++r) {   // round 0 warms up
        std::vector<double> one, bare;
        for (int q = 0; q < kQuotesPerRound; ++q) {
            QElapsedTimer t;
            body.clear();
            t.start();
            if (curl_easy_perform(curl) != CURLE_OK || body.empty()) {
                std::fprintf(stderr, "the floor's GET failed\n");
                return 1;
            }
            bare.push_back(t.nsecsElapsed() / 1e6);

            w->txtTicker->clear();   // empties the panel
            w->txtTicker->setText("IBM");
            // Pending paints from the text change are handled here, so the baseline taken next
            // excludes them.
            for (int i = 0; i < 5; ++i) app.processEvents();
            const int before = paints.paints;
            t.restart();
            w->cmdPricepeek->click();
            while (paints.paints == before && t.elapsed() < 10000) app.processEvents();
            one.push_back(t.nsecsElapsed() / 1e6);
            // Both the text and a new paint are required, so a label that changed without painting
            // fails.
            if (w->lblQuote->text() != "112.50" || paints.paints == before) {
                std::fprintf(stderr, "the panel shows no quote\n");
                return 1;
            }
        }
        // The warm-up round's medians are dropped.
        if (r == 0) continue;
        quoteMs.push_back(bench::median(one));
        quoteFloor.push_back(bench::median(bare));
    }
    report("get quote", quoteMs, quoteFloor);
    plat::Forms::unload(w);
    app.processEvents();

    // ---- Hand-off -------------------------------------------------------------------
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The staged copies read their settings from this folder and run without a display.
    env.insert("XDG_CONFIG_HOME", settings.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Requests from the Get Quote part would otherwise satisfy asked for IBM at once.
    srv.clearLog();
    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(GLB_STAGE_DIR "/pricepeek", {"IBM"});
    QElapsedTimer wait;
    wait.start();
    while (!asked(srv, "IBM") && wait.elapsed() < 30000) QThread::msleep(1);
    if (!asked(srv, "IBM")) {
        std::fprintf(stderr, "the first copy did not start\n");
        return 1;
    }
    std::vector<double> handMs, handFloor;
    // Gives H0, H1, … so no round can be satisfied by an earlier round's request.
    int n = 0;
    for (int r = 0; r < rounds + 1; ++r) {
        const QString sym = QString("H%1").arg(n++);
        QElapsedTimer t;
        // Started before the settings write, so the total covers the write, the second copy's run
        // and the first copy's request.
        t.start();
        plat::Settings::write(kApp, "General", "theTicker", sym);
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(GLB_STAGE_DIR "/pricepeek", {sym});
        // The floor runs from the second process having started to its exit, excluding the launch
        // itself.
        second.waitForStarted();
        QElapsedTimer own;
        own.start();
        second.waitForFinished(30000);
        const double ownMs = own.nsecsElapsed() / 1e6;
        while (!asked(srv, sym) && t.elapsed() < 30000) QThread::usleep(200);
        const double total = t.nsecsElapsed() / 1e6;
        if (!asked(srv, sym)) {
            std::fprintf(stderr, "the first copy was not handed %s\n", qPrintable(sym));
            return 1;
        }
        if (r == 0) continue;
        handMs.push_back(total);
        handFloor.push_back(ownMs);
    }
    report("hand-off", handMs, handFloor);
    // The first copy does not exit on its own in this run, so it is ended here.
    first.terminate();
    first.waitForFinished(10000);
    curl_easy_cleanup(curl);
    return 0;
}
