// (c) The staged ticker on a live X display at the Fast speed (75 ms), beside a
// bare label program with the same timer (bench_ticker_bare), both running at the
// same time: CPU from /proc (every thread's run time, /proc/<pid>/task/*/schedstat)
// over rounds of 10 s, in percent of one core, and the intervals between ticks
// (each program writes its ticks' times). Prints per round the CPU of both and
// their ratio, and the tick intervals' median and 95th percentile; then the minimum
// and median of the CPU ratios. Targets: the ticker under 2% of a core and at most
// 2x the bare label; the 95th percentile within 1.3x of 75 ms.
//
// Then one more round of 10 s during the ticker's own poll (its first, one minute
// after start, with a frequency of 0), against a slow loopback quote service in
// this process that holds every answer for 4 s: the ticks must go on at their pace
// while Pollwright waits.
//
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/ticker/bench_ticker_live
//
// The ticker is switched to Fast through its menu (xdotool: a right click on the
// strip, then the keys to Scroll Speed > Fast). It runs on a copy of the pristine
// database with 20 watched symbols, polling on with a frequency of 0 (a poll check
// every minute), with its own settings folder and the slow service below.
#include "platform/Database.h"
#include "bench/BenchStats.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kRounds = 3;
constexpr int kRoundMs = 10000;

// Nanoseconds every thread of the process has run.
double cpuNs(qint64 pid)
{
    double ns = 0;
    const QDir tasks(QString("/proc/%1/task").arg(pid));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t) + "/schedstat");
        if (f.open(QIODevice::ReadOnly)) ns += QString::fromLatin1(f.readAll()).split(' ').value(0).toDouble();
    }
    return ns;
}

struct Child {
    QProcess p;
    std::vector<qint64> ticks;   // microseconds
    QByteArray pending;
    void read()
    {
        pending += p.readAllStandardError();
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl).trimmed();
            pending.remove(0, nl + 1);
            const int at = line.indexOf("tick ");
            if (at >= 0) ticks.push_back(line.mid(at + 5).toLongLong());
        }
    }
};

// The slow quote service: every request answered after kDelayMs, one N/A line per
// symbol asked for.
class SlowService {
public:
    static constexpr int kDelayMs = 4000;
    SlowService()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~SlowService()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    int requests() const { return requests_; }
    qint64 firstRequestUs() const { return first_; }

private:
    void serve()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            QByteArray req;
            char buf[4096];
            while (!req.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, int(n));
            }
            if (requests_++ == 0)
                first_ = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
            for (int waited = 0; waited < kDelayMs && !stop_; waited += 50)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const QByteArray target = req.split(' ').value(1);
            QByteArray body;
            const QString list = QUrlQuery(QUrl(QString::fromLatin1(target)).query()).queryItemValue("s", QUrl::FullyDecoded);
            for (const QString& sym : list.split('+', Qt::SkipEmptyParts))
                body += "\"" + sym.toLatin1() + "\",N/A,\"N/A\",\"N/A\",N/A,N/A,N/A,N/A,N/A\r\n";
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                    QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
            ::send(c, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
            ::send(c, body.constData(), size_t(body.size()), MSG_NOSIGNAL);
            ::close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::atomic<qint64> first_{0};
    std::thread thread_;
};

bool run(const QString& program, QStringList args, Child& c, const QProcessEnvironment& env)
{
    c.p.setProcessEnvironment(env);
    c.p.start(program, args);
    return c.p.waitForStarted(10000);
}

int xdotool(const QStringList& args)
{
    return QProcess::execute("xdotool", args);
}

void percentiles(std::vector<qint64> t, qint64 from, qint64 to, double& p50, double& p95, int& n)
{
    std::vector<double> iv;
    for (size_t i = 1; i < t.size(); ++i)
        if (t[i - 1] >= from && t[i] <= to) iv.push_back(double(t[i] - t[i - 1]) / 1000.0);
    n = int(iv.size());
    std::sort(iv.begin(), iv.end());
    p50 = iv.empty() ? 0 : iv[iv.size() / 2];
    p95 = iv.empty() ? 0 : iv[std::min(iv.size() - 1, size_t(double(iv.size()) * 0.95))];
}

qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X display: xvfb-run -a -s \"-screen 0 1280x1024x24\" %s\n", argv[0]);
        return 2;
    }
    QTemporaryDir settings;
    QTemporaryDir install;
    QDir().mkpath(install.path() + "/data/symbols");
    const QString dbFile = install.path() + "/data/Glimmerbay.db";
    if (!QFile::copy(GLB_PRISTINE_DB, dbFile)) return 1;
    QFile::setPermissions(dbFile, QFile::ReadOwner | QFile::WriteOwner);
    SlowService service;
    {
        QFile ini(install.path() + "/services.ini");
        if (!ini.open(QIODevice::WriteOnly)) return 1;
        const QByteArray url = "http://127.0.0.1:" + QByteArray::number(service.port());
        ini.write("[Services]\nQuoteUS=" + url + "\nQuoteUK=" + url + "\nQuoteAU=" + url + "\n");
    }
    {
        auto db = plat::Database::open(dbFile);
        for (int i = 0; i < 20; ++i) {
            const QString sym = QString("S%1X").arg(i, 5, 10, QChar('0'));
            db->execute("INSERT INTO Symbol VALUES (?, ?, 'NYSE', 'NONE')", {sym, "Company " + sym});
            db->execute("INSERT INTO Watch (Ticker_symbol, Current_price, Price_change, Watch_low, Watch_disabled, "
                        "Watch_high, Watch_volume) VALUES (?, 123.45, 0.25, 0, 0, 999, 999999999)",
                        {sym});
        }
    }
    QDir().mkpath(settings.path() + "/ravenmark");
    {
        QFile ini(settings.path() + "/ravenmark/Ravenmark.ini");
        if (!ini.open(QIODevice::WriteOnly)) return 1;
        ini.write(QString("[General]\nAppPath=%1/\nWatchActive=1\nWatchFrequency=0\nRKTActive=0\n")
                      .arg(install.path())
                      .toUtf8());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", settings.path());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_LOGGING_RULES", "ravenmark.ticker.debug=true");
    env.insert("QT_MESSAGE_PATTERN", "%{message}");

    Child ticker, bare;
    if (!run(GLB_STAGE_DIR "/marquelle", {}, ticker, env) || !run(GLB_BARE_LABEL, {}, bare, env)) {
        std::fprintf(stderr, "cannot start the programs\n");
        return 1;
    }
    auto pump = [&](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            ticker.p.waitForReadyRead(20);
            ticker.read();
            bare.p.waitForReadyRead(1);
            bare.read();
        }
    };
    pump(1500);
    // Scroll Speed > Fast through the strip's menu.
    if (xdotool({"search", "--sync", "--onlyvisible", "--name", "^Ravenmark Ticker$", "mousemove", "--window", "%1",
                 "100", "8", "click", "3"}) != 0) {
        std::fprintf(stderr, "the strip was not found\n");
        return 1;
    }
    pump(400);
    xdotool({"key", "--delay", "80", "Down", "Down", "Down", "Down", "Right", "Down", "Down", "Return"});
    xdotool({"mousemove", "600", "900"});
    pump(1500);

    std::vector<double> ratios;
    for (int r = 0; r < kRounds; ++r) {
        const double t0 = cpuNs(ticker.p.processId()), b0 = cpuNs(bare.p.processId());
        const qint64 from = nowUs();
        QElapsedTimer wall;
        wall.start();
        pump(kRoundMs);
        const double secs = double(wall.nsecsElapsed()) / 1e9;
        const qint64 to = nowUs();
        const double tc = (cpuNs(ticker.p.processId()) - t0) / 1e9 / secs * 100;
        const double bc = (cpuNs(bare.p.processId()) - b0) / 1e9 / secs * 100;
        double tp50, tp95, bp50, bp95;
        int tn, bn;
        percentiles(ticker.ticks, from, to, tp50, tp95, tn);
        percentiles(bare.ticks, from, to, bp50, bp95, bn);
        ratios.push_back(bc > 0 ? tc / bc : 0);
        std::printf("round %d: CPU ticker %.2f%% bare %.2f%% (ratio %.2f); intervals ticker median %.1f ms p95 %.1f ms "
                    "(%d) bare median %.1f ms p95 %.1f ms (%d)\n",
                    r + 1, tc, bc, ratios.back(), tp50, tp95, tn, bp50, bp95, bn);
        std::fflush(stdout);
    }
    // During the first poll.
    QElapsedTimer waiting;
    waiting.start();
    while (service.requests() == 0 && waiting.elapsed() < 90000) pump(100);
    if (service.requests() == 0) {
        std::printf("no poll came\n");
    } else {
        const double t0 = cpuNs(ticker.p.processId()), b0 = cpuNs(bare.p.processId());
        const qint64 from = nowUs();
        QElapsedTimer wall;
        wall.start();
        pump(kRoundMs);
        const double secs = double(wall.nsecsElapsed()) / 1e9;
        const qint64 to = nowUs();
        const double tc = (cpuNs(ticker.p.processId()) - t0) / 1e9 / secs * 100;
        const double bc = (cpuNs(bare.p.processId()) - b0) / 1e9 / secs * 100;
        double tp50, tp95, bp50, bp95;
        int tn, bn;
        percentiles(ticker.ticks, from, to, tp50, tp95, tn);
        percentiles(bare.ticks, from, to, bp50, bp95, bn);
        std::printf("during a poll (%d requests held %d ms each so far): CPU ticker %.2f%% bare %.2f%%; intervals "
                    "ticker median %.1f ms p95 %.1f ms (%d) bare median %.1f ms p95 %.1f ms (%d)\n",
                    service.requests(), SlowService::kDelayMs, tc, bc, tp50, tp95, tn, bp50, bp95, bn);
    }
    std::printf("CPU ratio min %.2f median %.2f; targets: ticker under 2%% of a core, at most 2x, p95 within 1.3x of "
                "75 ms (97.5 ms)\n",
                bench::minimum(ratios), bench::median(ratios));
    ticker.p.terminate();
    bare.p.terminate();
    ticker.p.waitForFinished(5000);
    bare.p.waitForFinished(5000);
    return 0;
}
