// Times the chart viewer's Get Chart, from the click until the chart image has
// painted in the window, for a 200 KB quick-chart page and a 150 KB PNG served on
// loopback, round by round beside the floor: the same two GETs through libcurl's
// easy interface (the page, then the image address read from it) and the image's
// QImage decode. Prints min and median of the times and of the ratios.
// Target: at most 1.3x the floor.
#include "charts/fncQuickChart.h"
#include "charts/frmChart.h"
#include "platform/Forms.h"
#include "tools/quote-sim/LoopbackHttp.h"
#include "bench/BenchApp.h"
#include "bench/BenchStats.h"
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <QTimer>
#include <cmath>
#include <curl/curl.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 25;
using bench::median;
using bench::minimum;

// A PNG of about `bytes` bytes: noise compresses little, so its size follows its area.
std::string noisePng(int bytes)
{
    const int side = int(std::sqrt(bytes / 3.0));
    QImage img(side, side, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) img.setPixel(x, y, rng.generate() | 0xff000000u);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return std::string(png.constData(), size_t(png.size()));
}

// A quick-chart page of `bytes` bytes with the image address near its end.
std::string chartPage(int port, int bytes)
{
    const std::string img = "<img src=http://127.0.0.1:" + std::to_string(port)
                            + "/quickchart/chart.asp?symb=IBM&time=8&style=380 width=600 height=360>";
    std::string page = "<html><head><title>IBM</title></head><body>\n";
    int row = 0;
    while (int(page.size()) < bytes - 2000) {
        page += "<tr><td>row " + std::to_string(row++)
                + "</td><td><a href=http://127.0.0.1/news?id=" + std::to_string(row) + ">news</a></td></tr>\n";
    }
    page += img + "\n";
    while (int(page.size()) < bytes) page += "<p>footer text of the page</p>\n";
    return page + "</body></html>\n";
}

size_t collect(char* data, size_t size, size_t n, void* out)
{
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

std::string bareGet(CURL* curl, const std::string& url)
{
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(curl);
    return body;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settings;
    bench::useOwnSettings(settings);
    QApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    const std::string png = noisePng(150 * 1024);
    std::string page;
    loopback::HttpServer server([&](const loopback::HttpRequest& req, loopback::HttpResponse& res) {
        if (req.path == "/quickchart/quickchart.asp") {
            res.contentType = "text/html";
            res.body = page;
        } else {
            res.contentType = "image/png";
            res.body = png;
        }
    });
    if (!server.listen()) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }
    page = chartPage(server.port(), 200 * 1024);
    const QString base = "http://127.0.0.1:" + QString::number(server.port());

    QTemporaryDir install;
    {
        QSettings ini(install.filePath("services.ini"), QSettings::IniFormat);
        ini.setValue("Services/QuickChart", base);
    }
    QFile::copy(QStringLiteral(GLB_SOURCE_DIR_CHARTS) + "/pleasewait.html", install.filePath("pleasewait.html"));

    charts::frmChart::Options o;
    o.installFolder = install.path() + "/";
    o.startDelayMs = 1000;
    auto* w = new charts::frmChart(o);
    plat::Forms::adopt(w);
    w->Timer1->stop();
    w->show();
    w->cmbSymbol->setEditText("IBM");
    bench::PaintCounter paints;
    w->imgChart->installEventFilter(&paints);
    for (int i = 0; i < 20; ++i) app.processEvents();

    CURL* curl = curl_easy_init();
    std::printf("Charts, Get Chart to the chart shown: %zu KB page, %zu KB PNG on loopback, %d rounds, %d cores; "
                "target at most 1.3x the bare GETs and decode\n",
                page.size() / 1024, png.size() / 1024, kRounds, QThread::idealThreadCount());
    std::vector<double> times, floors, ratios;
    for (int round = 0; round < kRounds + 2; ++round) {
        // The window: the click, then until the label has painted the chart.
        const int before = paints.paints;
        QElapsedTimer t;
        t.start();
        w->cmdChart->click();
        while (paints.paints == before) app.processEvents(QEventLoop::AllEvents);
        const double ms = t.nsecsElapsed() / 1e6;
        if (w->chart().isNull()) {
            std::fprintf(stderr, "no chart shown\n");
            return 1;
        }

        // The floor: the same two GETs and the decode.
        t.restart();
        const std::string body = bareGet(curl, (charts::QuickChartRequest(base, "IBM", {}, 8)).toStdString());
        const QString address = charts::ImageAddress(QString::fromUtf8(body.data(), qsizetype(body.size())), "IBM", false);
        const std::string image = bareGet(curl, address.toStdString());
        const QImage decoded = QImage::fromData(QByteArray::fromRawData(image.data(), qsizetype(image.size())));
        const double floor = t.nsecsElapsed() / 1e6;
        if (decoded.isNull()) {
            std::fprintf(stderr, "the floor decoded no image\n");
            return 1;
        }
        if (round < 2) continue;   // warm-up
        times.push_back(ms);
        floors.push_back(floor);
        ratios.push_back(ms / floor);
    }
    curl_easy_cleanup(curl);
    std::printf("  chart min %7.3f ms, median %7.3f ms | floor min %6.3f ms, median %6.3f ms | ratio min %.2f, "
                "median %.2f\n",
                minimum(times), median(times), minimum(floors), median(floors), minimum(ratios), median(ratios));
    plat::Forms::unload(w);
    server.stop();
    return 0;
}
