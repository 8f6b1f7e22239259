// A small window with a desktop toolbar attached, for the runs on a real X server.
// It starts with the ticker strip's window flags, floats at (200, 300), 794 x 20,
// allows the top, the bottom and floating, and writes what happens on its
// standard output:
//   "window <id>"             once it is shown
//   "painted"                 when it first paints (it takes input from then on)
//   "placed <edge>"           after every placement
//   "press <button>" / "release <button>"   a button other than the primary one
//                             (the window's own, as the ticker's menu)
// A line "exit" on its standard input, or SIGTERM, detaches the bar and ends it.
//   --autohide-bottom   docks at the bottom with AutoHide on, from the start
//   --fullscreen        no bar: a full-screen window of another program
//   --sizable           the user may size the bar at its borders
//   --native-first      the window has its native window before the bar is attached
#include "marquelle/AppBar.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWindow>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int gSignalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(gSignalPipe[1], &c, 1);
}

void say(const QString& line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

class Strip : public QWidget {
public:
    Strip()
    {
        setWindowTitle(QStringLiteral("AppBar Test Bar"));
        // The flags the ticker's strip starts with, before the bar takes them over
        // (a stay-on-top hint the bar's flags drop: the X window is replaced at its
        // next show).
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(QStringLiteral("IBM 105.25  +0.5   MSFT 12.  +0   . . . DOW 10000  +12"), this);
        label->setStyleSheet(QStringLiteral("background: black; color: #00c000;"));
        layout->addWidget(label);
        label->installEventFilter(this);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QWidget::paintEvent(e);
        if (!painted_) say(QStringLiteral("painted"));
        painted_ = true;
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() != Qt::LeftButton)
                say(QStringLiteral("%1 %2").arg(e->type() == QEvent::MouseButtonPress ? "press" : "release")
                        .arg(me->button() == Qt::RightButton ? "right" : "other"));
        }
        return false;
    }

private:
    bool painted_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool autoHideBottom = app.arguments().contains(QStringLiteral("--autohide-bottom"));
    if (app.arguments().contains(QStringLiteral("--fullscreen"))) {
        QWidget full;
        full.setWindowTitle(QStringLiteral("Full Screen"));
        full.showFullScreen();
        say(QStringLiteral("window %1").arg(full.winId()));
        std::signal(SIGTERM, [](int) { std::_Exit(0); });
        return app.exec();
    }

    Strip strip;
    strip.setGeometry(200, 300, 794, 20);
    mq::TAppBar bar;
    QObject::connect(&bar, &mq::TAppBar::placed, [&] { say(QStringLiteral("placed %1").arg(bar.Edge())); });
    bar.setSizable(app.arguments().contains(QStringLiteral("--sizable")));
    if (app.arguments().contains(QStringLiteral("--native-first"))) strip.winId();
    bar.Extends(&strip);
    bar.setAllowedEdges(bar.AllowedEdges() & ~mq::abaLeft & ~mq::abaRight);
    strip.show();
    if (autoHideBottom) {
        bar.setAutoHide(true);
        bar.SetAppBarState(mq::abeBottom);
    }
    // The X window shown (the widget's own id may name one the platform replaced).
    say(QStringLiteral("window %1").arg(strip.windowHandle()->winId()));

    auto end = [&] {
        bar.Detach();
        app.quit();
    };
    ::pipe(gSignalPipe);
    QSocketNotifier onTerm(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&onTerm, &QSocketNotifier::activated, end);
    std::signal(SIGTERM, onSignal);
    QSocketNotifier onInput(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&onInput, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const auto n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0 || QByteArray(line).trimmed() == "exit") {
            onInput.setEnabled(false);
            end();
        }
    });
    return app.exec();
}
